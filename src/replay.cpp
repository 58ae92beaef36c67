/*
 * Turns a recorded match into JSON text and stores it through a temporary file and a rename. Most
 * of the record goes through JsonWriter calls, while commands, frames and checksums reserve raw
 * room, fill it through a moving char cursor and commit it. The room functions must count at least
 * the bytes that the put functions write, since the cursor carries no end. A value without a name
 * marks the writer as failed, and serialize_replay_record reports that at the end. write_file
 * serializes before it opens the temporary file, so a refused record leaves the target as it was.
 */
#include "replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <new>
#include <system_error>
#include <variant>

#include "float_text.h"
#include "json.h"

namespace quillmar {

namespace fs = std::filesystem;

ReplayRecord new_replay_record(uint64_t seed, TerrainConfig terrain_cfg, ScenarioConfig scenario_cfg,
                               std::vector<int32_t> base_income, std::vector<int32_t> extra_starting_resources,
                               std::vector<PlayerBuffs> starting_buffs, uint64_t num_map_players,
                               std::vector<uint64_t> player_session_indices,
                               std::map<std::string, std::string> metadata, std::vector<ReplayFrame> frames,
                               std::vector<std::pair<uint32_t, uint64_t>> checksums) {
    ReplayRecord r;
    // The parameters are the function's own objects, so moving out of them never touches a
    // caller's variable. A caller that moves its frames in hands over the whole recording without
    // copying the command lists.
    r.seed = seed;
    r.terrain_cfg = std::move(terrain_cfg);
    r.scenario_cfg = scenario_cfg;
    r.base_income = std::move(base_income);
    r.extra_starting_resources = std::move(extra_starting_resources);
    r.starting_buffs = std::move(starting_buffs);
    r.num_map_players = num_map_players;
    r.player_session_indices = std::move(player_session_indices);
    r.metadata = std::move(metadata);
    r.frames = std::move(frames);
    r.checksums = std::move(checksums);
    return r;
}

namespace {

using namespace std::string_view_literals;

// The position in each of these tables is the enumerator's numeric value, so the order must follow
// the enum's declaration. An enumerator inserted in the middle without its name here would shift
// the names after it, and files would carry wrong names without any refusal.
constexpr std::array kUpgradeNames{"SpawnRate"sv, "WeaponDamage"sv, "Armor"sv,
                                   "MoveSpeed"sv, "MiningRate"sv,   "HealingAura"sv};
constexpr std::array kStanceNames{"Attack"sv, "Defensive"sv};
constexpr std::array kSpacingNames{"Normal"sv, "Tactical"sv};
constexpr std::array kWinConditionNames{"DestroyMilitaryBuildings"sv, "EliminateAllUnits"sv, "Never"sv};
constexpr std::array kStarTierNames{"Weak"sv, "Medium"sv, "Strong"sv};

// A value outside the table has no name: null, and the text is refused.
template <size_t N>
void name_at(JsonWriter& w, const std::array<std::string_view, N>& names, size_t i) {
    if (i < N) {
        w.text(names[i]);
    } else {
        w.fail();
        w.null();
    }
}

template <typename E, size_t N>
void enum_name(JsonWriter& w, const std::array<std::string_view, N>& names, E v) {
    // The cast comes before the range test, so a negative value would wrap to a huge index and be
    // refused like any other value past the table.
    name_at(w, names, static_cast<size_t>(v));
}

// Commands are written whole, one capacity check per frame or command:
// fixed key texts with their punctuation, values straight after them. The
// longest command without its unit list ("AttackMoveGroup" with its keys
// and both floats) is under 200 bytes; each listed id adds at most 11.
constexpr size_t kCommandRoom = 256;
constexpr size_t kIdRoom = 11;
// An id of 4 bytes has at most 10 digits (4294967295), plus its comma. With 8-byte ids a number
// could take 20 digits and put_ids would run past the room that command_room reserves, so a wider
// type must stop the build.
static_assert(sizeof(EntityId) == 4, "an id and its comma take at most 11 bytes");
// "{"tick":", the tick, ","commands":[" and "]}".
constexpr size_t kFrameRoom = 64;

using json_detail::put;
using json_detail::put_bool;
using json_detail::write_integer;

// `"name"` from the table, or null (and the text is refused) for a value
// outside it.
template <typename E, size_t N>
char* put_name(char* p, const std::array<std::string_view, N>& names, E v, bool& ok) {
    const auto i = static_cast<size_t>(v);
    if (i >= N) {
        // ok is only ever cleared by the writing functions, never set back to true, so one bad
        // name early in a frame still refuses the text after later commands went well.
        ok = false;
        return put(p, "null");
    }
    *p++ = '"';
    std::memcpy(p, names[i].data(), names[i].size());
    p += names[i].size();
    *p++ = '"';
    return p;
}

// Writes the same shape as serialize_vec2, but at a raw cursor. The two must change together, or a
// vector inside a command would differ from one written on its own.
char* put_vec2(char* p, Vec2 v) {
    p = write_float_text(put(p, "{\"x\":"), v.x);
    p = write_float_text(put(p, ",\"y\":"), v.y);
    *p++ = '}';
    return p;
}

char* put_ids(char* p, const std::vector<EntityId>& ids) {
    *p++ = '[';
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) *p++ = ',';
        // The braces in uint64_t{...} reject narrowing at compile time: a signed id type would
        // fail to build instead of printing a negative id as a huge number.
        p = write_integer(p, uint64_t{ids[i]});
    }
    *p++ = ']';
    return p;
}

// Each variant's name key and fields in declaration order, up to the close
// of its field object.
char* fields(char* p, const MoveUnit& c, bool&) {
    // The field object is left open here and in the other overloads; put_command adds the closing
    // brace. The unnamed bool keeps one signature for the whole set, so variant_fields can call
    // them alike even when a command has no name to check.
    p = write_integer(put(p, "\"MoveUnit\":{\"unit_id\":"), uint64_t{c.unit_id});
    return put_vec2(put(p, ",\"target\":"), c.target);
}
char* fields(char* p, const AttackMove& c, bool&) {
    p = write_integer(put(p, "\"AttackMove\":{\"unit_id\":"), uint64_t{c.unit_id});
    return put_vec2(put(p, ",\"target\":"), c.target);
}
char* fields(char* p, const AttackUnit& c, bool&) {
    p = write_integer(put(p, "\"AttackUnit\":{\"unit_id\":"), uint64_t{c.unit_id});
    return write_integer(put(p, ",\"target_id\":"), uint64_t{c.target_id});
}
char* fields(char* p, const HaltUnit& c, bool&) {
    return write_integer(put(p, "\"HaltUnit\":{\"unit_id\":"), uint64_t{c.unit_id});
}
char* fields(char* p, const ToggleSpawn& c, bool&) {
    p = write_integer(put(p, "\"ToggleSpawn\":{\"building_id\":"), uint64_t{c.building_id});
    return put_bool(put(p, ",\"on\":"), c.on);
}
char* fields(char* p, const Upgrade& c, bool& ok) {
    p = write_integer(put(p, "\"Upgrade\":{\"building_id\":"), uint64_t{c.building_id});
    return put_name(put(p, ",\"upgrade\":"), kUpgradeNames, c.upgrade, ok);
}
char* fields(char* p, const Patrol& c, bool&) {
    p = write_integer(put(p, "\"Patrol\":{\"unit_id\":"), uint64_t{c.unit_id});
    return put_vec2(put(p, ",\"target\":"), c.target);
}
char* fields(char* p, const AttackMoveGroup& c, bool&) {
    // The only part of a command whose length has no fixed bound is this id list. command_room
    // therefore counts it separately for the three group commands.
    p = put_ids(put(p, "\"AttackMoveGroup\":{\"unit_ids\":"), c.unit_ids);
    return put_vec2(put(p, ",\"target\":"), c.target);
}
char* fields(char* p, const MoveGroup& c, bool&) {
    p = put_ids(put(p, "\"MoveGroup\":{\"unit_ids\":"), c.unit_ids);
    return put_vec2(put(p, ",\"target\":"), c.target);
}
char* fields(char* p, const HaltGroup& c, bool&) { return put_ids(put(p, "\"HaltGroup\":{\"unit_ids\":"), c.unit_ids); }
char* fields(char* p, const SetStance& c, bool& ok) {
    p = write_integer(put(p, "\"SetStance\":{\"unit_id\":"), uint64_t{c.unit_id});
    return put_name(put(p, ",\"stance\":"), kStanceNames, c.stance, ok);
}
char* fields(char* p, const SetSpacing& c, bool& ok) {
    p = write_integer(put(p, "\"SetSpacing\":{\"unit_id\":"), uint64_t{c.unit_id});
    return put_name(put(p, ",\"spacing\":"), kSpacingNames, c.spacing, ok);
}
char* fields(char* p, const EliminatePlayer& c, bool&) {
    // This player is the command's own field, apart from the issuing player in the outer object:
    // {"player":0,"command":{"EliminatePlayer":{"player":1}}}.
    return write_integer(put(p, "\"EliminatePlayer\":{\"player\":"), uint64_t{c.player});
}

// A switch over the tag, each case inlined, in place of std::visit's table
// of calls.
template <size_t I = 0>
char* variant_fields(char* p, const Command& c, bool& ok) {
    // The constexpr test ends the recursion one past the last alternative, where std::get_if<I>
    // would not compile. A new alternative in Command needs its own fields overload for this to
    // build.
    if constexpr (I < std::variant_size_v<Command>) {
        if (c.index() == I) return fields(p, *std::get_if<I>(&c), ok);
        return variant_fields<I + 1>(p, c, ok);
    } else {
        return p;
    }
}

size_t command_room(const Command& c) {
    // Stays null for commands of bounded size. A new command that carries an id list must be added
    // to these tests, or its ids would be written into room that was never reserved.
    const std::vector<EntityId>* ids = nullptr;
    if (const auto* g = std::get_if<AttackMoveGroup>(&c)) ids = &g->unit_ids;
    if (const auto* g = std::get_if<MoveGroup>(&c)) ids = &g->unit_ids;
    if (const auto* g = std::get_if<HaltGroup>(&c)) ids = &g->unit_ids;
    return kCommandRoom + (ids ? ids->size() * kIdRoom : 0);
}

size_t commands_room(std::span<const PlayerCommand> commands) {
    // Two bytes for the brackets, and one more per command for a comma; the first command has
    // none, so the sum errs on the large side. One MoveGroup with 3 units gives 2 + 256 + 3 * 11 +
    // 1 = 292.
    size_t room = 2;
    for (const PlayerCommand& pc : commands) room += command_room(pc.command) + 1;
    return room;
}

char* put_command(char* p, const PlayerCommand& pc, bool& ok) {
    p = write_integer(put(p, "{\"player\":"), uint64_t{pc.player});
    p = put(p, ",\"command\":{");
    // A valueless variant matches no index, so variant_fields would write nothing and the brace
    // added after it would unbalance the text. Skipping both leaves "command":{} and the text
    // stays well formed though refused.
    if (pc.command.valueless_by_exception()) {
        ok = false;  // left so by a failed assignment: an empty command object
    } else {
        // This brace closes the field object; the two written below close the command object and
        // the outer one. A HaltUnit of unit 7 from player 0 becomes
        // {"player":0,"command":{"HaltUnit":{"unit_id":7}}}.
        p = put(variant_fields(p, pc.command, ok), "}");
    }
    return put(p, "}}");
}

char* put_commands(char* p, std::span<const PlayerCommand> commands, bool& ok) {
    *p++ = '[';
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i != 0) *p++ = ',';
        p = put_command(p, commands[i], ok);
    }
    *p++ = ']';
    return p;
}

// Closes a one-pass write: the cursor moves on, a refused value refuses the
// text. Called once the write is done (not with the write as an argument:
// `ok` could be read before it runs).
void commit(JsonWriter& w, char* p, bool ok) {
    w.commit_raw(p);
    if (!ok) w.fail();
}

void serialize_frame(JsonWriter& w, const ReplayFrame& f) {
    bool ok = true;
    // One reservation covers the frame and all its commands. p points into that room, so nothing
    // else may be called on the writer until commit. The fixed part fits easily: 8 bytes of
    // opening text, at most 20 digits, 12 bytes for the commands key and 1 brace make 41 of the
    // 64.
    char* p = w.raw(kFrameRoom + commands_room(f.commands));
    p = write_integer(put(p, "{\"tick\":"), uint64_t{f.tick});
    p = put_commands(put(p, ",\"commands\":"), f.commands, ok);
    p = put(p, "}");
    commit(w, p, ok);
}

void serialize_checksum(JsonWriter& w, const std::pair<uint32_t, uint64_t>& c) {
    // Two integers at their longest, plus the two brackets and the comma. A pair (600, 42) is
    // written as [600,42].
    char* p = w.raw(2 * json_detail::kMaxIntegerText + 3);
    p = write_integer(put(p, "["), uint64_t{c.first});
    p = write_integer(put(p, ","), c.second);
    w.commit_raw(put(p, "]"));
}

template <typename T>
void optional_u64(JsonWriter& w, std::string_view key, const std::optional<T>& v) {
    // The key is written even when there is no value, so the set of keys in the object is the same
    // for every configuration, and null stays distinct from an explicit 0.
    w.key(key);
    if (v) {
        w.u64(*v);
    } else {
        w.null();
    }
}

}  // namespace

void serialize_vec2(JsonWriter& w, Vec2 v) {
    w.begin_object();
    w.key("x"); w.f32(v.x);
    w.key("y"); w.f32(v.y);
    w.end_object();
}

void serialize_upgrade_kind(JsonWriter& w, UpgradeKind k) { enum_name(w, kUpgradeNames, k); }
void serialize_win_condition(JsonWriter& w, WinCondition c) { enum_name(w, kWinConditionNames, c); }

void serialize_unit_ids(JsonWriter& w, std::span<const EntityId> ids) { w.array(ids, json_u64); }

void serialize_player_command(JsonWriter& w, const PlayerCommand& command) {
    bool ok = true;
    char* p = w.raw(command_room(command.command));
    p = put_command(p, command, ok);
    commit(w, p, ok);
}

void serialize_player_commands(JsonWriter& w, std::string_view key, std::span<const PlayerCommand> commands) {
    // The key has to go out before raw is called, because the array text must follow it directly.
    w.key(key);
    bool ok = true;
    char* p = w.raw(commands_room(commands));
    p = put_commands(p, commands, ok);
    commit(w, p, ok);
}

void serialize_scenario_config(JsonWriter& w, const ScenarioConfig& c) {
    w.begin_object();
    w.key("win_condition");
    serialize_win_condition(w, c.win_condition);
    w.key("starting_resources");
    if (c.starting_resources) {
        // Written signed, which is why optional_u64 is not used here: a negative amount keeps its
        // sign.
        w.i64(*c.starting_resources);
    } else {
        w.null();
    }
    w.key("starting_units_per_player"); w.u64(c.starting_units_per_player);
    w.end_object();
}

void serialize_star_count_config(JsonWriter& w, const std::optional<std::vector<std::pair<StarTier, uint32_t>>>& c) {
    // An absent list becomes null and a present but empty one becomes [], so a reader can tell the
    // two apart. A list holding Weak with count 3 becomes [["Weak",3]].
    if (!c) {
        w.null();
        return;
    }
    w.begin_array();
    for (const auto& [tier, count] : *c) {
        w.begin_array();
        enum_name(w, kStarTierNames, tier);
        w.u64(count);
        w.end_array();
    }
    w.end_array();
}

void serialize_terrain_config(JsonWriter& w, const TerrainConfig& c) {
    w.begin_object();
    w.key("hill_scatter"); w.u64(c.hill_scatter);
    w.key("hill_passes"); w.u64(c.hill_passes);
    w.key("hill_born_frac"); w.f32(c.hill_born_frac);
    w.key("hill_survive_frac"); w.f32(c.hill_survive_frac);
    w.key("hill_min_blob"); w.u64(c.hill_min_blob);
    w.key("mountain_scatter"); w.u64(c.mountain_scatter);
    w.key("mountain_passes"); w.u64(c.mountain_passes);
    w.key("mountain_born_frac"); w.f32(c.mountain_born_frac);
    w.key("mountain_survive_frac"); w.f32(c.mountain_survive_frac);
    w.key("mountain_min_blob"); w.u64(c.mountain_min_blob);
    w.key("kernel_radius"); w.u64(c.kernel_radius);
    optional_u64(w, "hill_coverage_pct", c.hill_coverage_pct);
    optional_u64(w, "mountain_coverage_pct", c.mountain_coverage_pct);
    w.key("flat_terrain"); w.boolean(c.flat_terrain);
    optional_u64(w, "resource_node_count", c.resource_node_count);
    w.key("star_count_config");
    serialize_star_count_config(w, c.star_count_config);
    w.key("symmetric_two_player"); w.boolean(c.symmetric_two_player);
    w.end_object();
}

void serialize_player_buffs(JsonWriter& w, const PlayerBuffs& b) {
    // Keys appear in the order of these calls, so moving a line changes the bytes of the file even
    // when the values are equal. Each array takes its length from the container and its element
    // form from the function passed along.
    w.begin_object();
    w.key("extra_projectiles"); w.u64(b.extra_projectiles);
    w.key("ballistics"); w.boolean(b.ballistics);
    w.key("damage_mult"); w.array(b.damage_mult, json_f32);
    w.key("speed_mult"); w.array(b.speed_mult, json_f32);
    w.key("armor"); w.array(b.armor, json_i64);
    w.key("spawn_rate_mult"); w.array(b.spawn_rate_mult, json_f32);
    w.key("hp_mult"); w.array(b.hp_mult, json_f32);
    w.key("collected_items"); w.array(b.collected_items, json_str);
    w.key("circle_range_mult"); w.f32(b.circle_range_mult);
    w.key("circle_fire_speed_mult"); w.f32(b.circle_fire_speed_mult);
    w.key("splash_damage"); w.boolean(b.splash_damage);
    w.key("cleave"); w.array(b.cleave, json_bool);
    w.key("resource_rate_mult"); w.f32(b.resource_rate_mult);
    w.key("health_regen"); w.i64(b.health_regen);
    w.key("vision_mult"); w.f32(b.vision_mult);
    w.key("pending_hematite"); w.i64(b.pending_hematite);
    w.end_object();
}

bool serialize_replay_record(const ReplayRecord& r, std::string& out) {
    JsonWriter w(out);
    w.begin_object();
    w.key("seed"); w.u64(r.seed);
    w.key("terrain_cfg");
    serialize_terrain_config(w, r.terrain_cfg);
    w.key("scenario_cfg");
    serialize_scenario_config(w, r.scenario_cfg);
    w.key("base_income"); w.array(r.base_income, json_i64);
    w.key("extra_starting_resources"); w.array(r.extra_starting_resources, json_i64);
    w.key("starting_buffs"); w.array(r.starting_buffs, serialize_player_buffs);
    w.key("num_map_players"); w.u64(r.num_map_players);
    w.key("player_session_indices"); w.array(r.player_session_indices, json_u64);
    w.key("metadata");
    w.begin_object();
    for (const auto& [k, v] : r.metadata) {
        // These keys come from the record instead of being literals in the code, so they go
        // through text_key, as the values go through text.
        w.text_key(k);
        w.text(v);
    }
    w.end_object();
    w.key("frames");
    w.array(r.frames, serialize_frame);
    w.key("checksums");
    w.array(r.checksums, serialize_checksum);
    w.end_object();
    w.finish();
    // Asked only once everything is written: any piece above may have refused, and none of them
    // stops the others.
    return w.ok();
}

namespace {

using Kind = ReplayWriteResult::Kind;

ReplayWriteResult failure(Kind kind, std::string_view what, const fs::path& p, int err) {
    std::string msg(what);
    msg += ' ';
    msg += p.string();
    // Zero means that no system call failed, so the message ends at the path. With EACCES it would
    // read like "cannot write a.json: Permission denied".
    if (err != 0) {
        msg += ": ";
        msg += std::generic_category().message(err);
    }
    return ReplayWriteResult{kind, std::move(msg)};
}

// The failure of the system call just made: errno is read before anything
// else can change it.
ReplayWriteResult io_error(const char* what, const fs::path& p) {
    // Callers return this result directly, so it is built before the destructor of their TempFile
    // runs; its close and unlink cannot disturb the errno read here.
    const int err = errno;
    return failure(Kind::Io, what, p, err);
}

// The temporary file beside the target: closed and removed on every path
// that does not end in the rename.
struct TempFile {
    fs::path path;
    int fd = -1;
    ~TempFile() {
        // The two fields are tested separately because they end separately: write_file gives up
        // the descriptor before the rename and the path after it. A failed rename thus still
        // removes the file without closing it again.
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

void append_hex(std::string& s, uint64_t v) {
    // 64 bits take at most 16 hex digits, so the conversion cannot run out of room. No terminator
    // is written; the returned pointer marks the end.
    char buf[16];
    s.append(buf, std::to_chars(buf, buf + sizeof buf, v, 16).ptr);
}

// ".<start of the name>.<pid>-<clock>-<attempt>.tmp", short enough for any
// file system's name limit.
fs::path temp_name(const fs::path& dir, const fs::path& name, unsigned attempt) {
    // At this cut the longest name is 1 + 48 + 1 + 16 + 1 + 16 + 1 + 8 + 4 = 96 bytes, with a
    // 32-bit attempt. The process id separates processes, and the attempt number separates the
    // tries of one call even if the clock has not moved.
    constexpr size_t kNamePart = 48;
    std::string s = ".";
    s += name.string().substr(0, kNamePart);
    s += '.';
    append_hex(s, static_cast<uint64_t>(::getpid()));
    s += '-';
    append_hex(s, static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    s += '-';
    append_hex(s, attempt);
    s += ".tmp";
    return dir / s;
}

// The file that a write in place would reach: links in the last component
// followed (a loop is left for the access test to report).
fs::path through_links(const fs::path& path) {
    constexpr int kMaxHops = 40;
    fs::path p = path;
    std::error_code ec;
    for (int hop = 0; hop < kMaxHops && fs::is_symlink(fs::symlink_status(p, ec)); ++hop) {
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative link counts from the directory that holds it, not from the current one:
        // saves/last.json pointing to m1.json leads to saves/m1.json. A path that does not exist
        // is no link, so the loop ends there and a dangling link yields the file to be created.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

ReplayWriteResult write_file(const ReplayRecord& record, const fs::path& path) {
    if (path.empty()) return ReplayWriteResult{Kind::Io, "empty replay path"};
    // A path such as "saves/" ends in a separator and has no last component to write to.
    if (!path.has_filename()) return failure(Kind::Io, "replay path names no file:", path, 0);
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return failure(Kind::Io, "cannot create directory", parent, ec.value());
    }

    std::string text;
    if (!serialize_replay_record(record, text)) {
        return failure(Kind::Serialization, "replay holds a text that is not valid UTF-8 or a value without a name; not written:",
                       path, 0);
    }

    // The rename replaces a link, not the file it names; go to that file.
    const fs::path target = through_links(path);
    if (!target.has_filename()) return failure(Kind::Io, "replay path names no file:", target, 0);
    // The rename would replace a file that the caller may not write; refuse
    // it as writing it in place would.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        return io_error("cannot write", target);
    }

    // A fresh file of our own, never an existing one.
    TempFile tmp;
    // Taken from the resolved target, not from the given path, as a link may lead to another file
    // system and rename cannot cross from one to another.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    constexpr unsigned kAttempts = 64;
    for (unsigned attempt = 0; attempt < kAttempts && tmp.fd < 0; ++attempt) {
        const fs::path candidate = temp_name(dir, target.filename(), attempt);
        // O_EXCL makes creation fail with EEXIST if the name is taken, and only that error leads
        // to another attempt. The mode 0666 is reduced by the process umask.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tmp.path = candidate;
            tmp.fd = fd;
        } else if (errno != EEXIST) {
            return io_error("cannot create a file in", dir);
        }
    }
    if (tmp.fd < 0) return failure(Kind::Io, "no free temporary name in", dir, EEXIST);
    // A file replaced keeps its permissions, as a write in place leaves them.
    struct stat old {};
    // For a new file stat fails and the mode from open stands. The mask keeps only the nine
    // permission bits, so set-user-ID and similar bits are not carried over.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(tmp.fd, old.st_mode & 0777) != 0) {
        return io_error("cannot set the mode of", tmp.path);
    }

    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        constexpr size_t kChunk = size_t{1} << 30;
        // write may take fewer bytes than asked, so the loop advances by what was accepted.
        // Capping a request at 1 GiB keeps the count well within the signed result; a text of 2.5
        // GiB needs at least three calls.
        const ssize_t n = ::write(tmp.fd, p, left < kChunk ? left : kChunk);
        if (n < 0) {
            // Interrupted before any byte was taken: p and left are unchanged and the same request
            // is repeated.
            if (errno == EINTR) continue;
            return io_error("cannot write", tmp.path);
        }
        // Without this, a write that accepts nothing and reports no error would keep the loop
        // running forever.
        if (n == 0) return failure(Kind::Io, "cannot write", tmp.path, EIO);
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The content must reach the disk before the rename; otherwise a crash could leave the target
    // name on a file whose data was never stored.
    if (::fsync(tmp.fd) != 0) return io_error("cannot sync", tmp.path);
    const int fd = tmp.fd;
    // Ownership is given up before the close, because the descriptor may be released even when
    // close reports an error. A second close in the destructor could then hit a descriptor that
    // another thread has just opened.
    tmp.fd = -1;
    if (::close(fd) != 0) return io_error("cannot close", tmp.path);
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) return io_error("cannot replace", target);
    // From here the temporary name no longer exists, and an empty path tells the destructor to
    // remove nothing.
    tmp.path.clear();

    // The rename itself reaches the disk with the directory; the file is in
    // place already, so a failure here changes nothing.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return ReplayWriteResult{};
}

}  // namespace

ReplayWriteResult write_replay_file(const ReplayRecord& record, const fs::path& path) noexcept {
    try {
        return write_file(record, path);
    } catch (const std::bad_alloc&) {
        // An exception leaving a noexcept function ends the program, and building these messages
        // happens inside one. At 13 and 12 characters they fit in the internal buffer of the
        // common std::string implementations, so no allocation is needed even when memory has run
        // out.
        return ReplayWriteResult{Kind::Serialization, "out of memory"};
    } catch (...) {
        return ReplayWriteResult{Kind::Io, "write failed"};
    }
}

}  // namespace quillmar
