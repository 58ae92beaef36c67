/*
 * Checks how player commands, match settings and whole replay records turn into JSON text, and how
 * that text reaches the disk. The first group of tests compares serializer output with literal
 * JSON, so field names, field order and number formatting are all pinned. The file tests write
 * into a directory of their own and compare its listing and contents afterwards, which also
 * exposes leftovers. Between the two sits a small reader that rebuilds commands from parsed JSON;
 * the round-trip test uses it to replay a recorded match and compare checksums. Some tests change
 * process-wide state (working directory, umask, file-system user, size limit, signal handler) and
 * put it back before they assert on the result.
 */
#include "replay.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json.h"
#include "test_support.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string command_text(const PlayerCommand& c) {
    return json_text([&](JsonWriter& w) { serialize_player_command(w, c); });
}

// What an outside tool does with a file: rebuild the commands by name.
Vec2 vec2_from(const ordered_json& j) { return Vec2{j.at("x").get<float>(), j.at("y").get<float>()}; }
std::vector<EntityId> ids_from(const ordered_json& j) { return j.get<std::vector<EntityId>>(); }
// The position in names is cast straight to the enumerator, so the list must follow the enum's
// numeric order from 0 without gaps. With {"Attack", "Defensive"}, "Defensive" is found at i = 1
// and becomes static_cast<E>(1). An unlisted name throws, which fails the test that called it.
template <typename E, size_t N>
E enum_from(const ordered_json& j, const std::array<const char*, N>& names) {
    for (size_t i = 0; i < N; ++i)
        if (j.get<std::string>() == names[i]) return static_cast<E>(i);
    throw std::runtime_error("unknown name " + j.dump());
}

// Reverses the writer's format: "command" holds an object with a single key, the variant's name,
// whose value holds the fields. For {"player":0,"command":{"HaltUnit":{"unit_id":7}}} name is
// "HaltUnit" and f is {"unit_id":7}. Fields are fetched with at(), so a missing or renamed one
// throws instead of turning into a default.
PlayerCommand command_from(const ordered_json& j) {
    const auto& inner = j.at("command");
    // An EXPECT and not an ASSERT, because gtest's fatal assertions need a function returning void
    // and this one returns a command.
    EXPECT_EQ(inner.size(), 1U);
    const std::string name = inner.begin().key();
    const ordered_json& f = inner.begin().value();
    const auto id = [&](const char* k) { return f.at(k).get<EntityId>(); };
    PlayerCommand pc;
    pc.player = j.at("player").get<uint8_t>();
    if (name == "MoveUnit") pc.command = MoveUnit{id("unit_id"), vec2_from(f.at("target"))};
    else if (name == "AttackMove") pc.command = AttackMove{id("unit_id"), vec2_from(f.at("target"))};
    else if (name == "AttackUnit") pc.command = AttackUnit{id("unit_id"), id("target_id")};
    else if (name == "HaltUnit") pc.command = HaltUnit{id("unit_id")};
    else if (name == "ToggleSpawn") pc.command = ToggleSpawn{id("building_id"), f.at("on").get<bool>()};
    else if (name == "Upgrade")
        pc.command = Upgrade{id("building_id"),
                             enum_from<UpgradeKind>(f.at("upgrade"), std::array{"SpawnRate", "WeaponDamage", "Armor",
                                                                                "MoveSpeed", "MiningRate",
                                                                                "HealingAura"})};
    else if (name == "Patrol") pc.command = Patrol{id("unit_id"), vec2_from(f.at("target"))};
    else if (name == "AttackMoveGroup") pc.command = AttackMoveGroup{ids_from(f.at("unit_ids")), vec2_from(f.at("target"))};
    else if (name == "MoveGroup") pc.command = MoveGroup{ids_from(f.at("unit_ids")), vec2_from(f.at("target"))};
    else if (name == "HaltGroup") pc.command = HaltGroup{ids_from(f.at("unit_ids"))};
    else if (name == "SetStance")
        pc.command = SetStance{id("unit_id"), enum_from<Stance>(f.at("stance"), std::array{"Attack", "Defensive"})};
    else if (name == "SetSpacing")
        pc.command = SetSpacing{id("unit_id"), enum_from<Spacing>(f.at("spacing"), std::array{"Normal", "Tactical"})};
    else if (name == "EliminatePlayer") pc.command = EliminatePlayer{f.at("player").get<uint8_t>()};
    else throw std::runtime_error("unknown command " + name);
    return pc;
}

// Checks both directions for the same row: the command must give exactly the wanted text, and that
// text read back must give an equal command. A new variant needs a row here and a branch in
// command_from.
TEST(ReplayJson, EveryCommandVariant) {
    struct Case {
        PlayerCommand command;
        const char* want;
    };
    // The values sit on formatting edges. 0.1f and 0.55f must print as 0.1 and 0.55, not as the
    // longer digits they show when widened to double (0.1f becomes 0.10000000149...). Whole floats
    // keep ".0", negative zero keeps its sign, 4294967295 is the largest 32-bit unsigned id, and
    // an empty group gives [].
    const Case cases[] = {
        {{1, MoveUnit{42, {100.0f, 250.5f}}},
         R"({"player":1,"command":{"MoveUnit":{"unit_id":42,"target":{"x":100.0,"y":250.5}}}})"},
        {{0, AttackMove{7, {0.1f, -0.0f}}},
         R"({"player":0,"command":{"AttackMove":{"unit_id":7,"target":{"x":0.1,"y":-0.0}}}})"},
        {{2, AttackUnit{3, 4294967295U}},
         R"({"player":2,"command":{"AttackUnit":{"unit_id":3,"target_id":4294967295}}})"},
        {{0, HaltUnit{7}}, R"({"player":0,"command":{"HaltUnit":{"unit_id":7}}})"},
        {{3, ToggleSpawn{11, true}}, R"({"player":3,"command":{"ToggleSpawn":{"building_id":11,"on":true}}})"},
        {{1, Upgrade{12, UpgradeKind::HealingAura}},
         R"({"player":1,"command":{"Upgrade":{"building_id":12,"upgrade":"HealingAura"}}})"},
        {{1, Patrol{5, {1.0f, 2.0f}}},
         R"({"player":1,"command":{"Patrol":{"unit_id":5,"target":{"x":1.0,"y":2.0}}}})"},
        {{4, AttackMoveGroup{{1, 2, 3}, {1250.0f, 0.55f}}},
         R"({"player":4,"command":{"AttackMoveGroup":{"unit_ids":[1,2,3],"target":{"x":1250.0,"y":0.55}}}})"},
        {{5, MoveGroup{{9}, {3.0f, 4.0f}}},
         R"({"player":5,"command":{"MoveGroup":{"unit_ids":[9],"target":{"x":3.0,"y":4.0}}}})"},
        {{6, HaltGroup{}}, R"({"player":6,"command":{"HaltGroup":{"unit_ids":[]}}})"},
        {{7, SetStance{8, Stance::Defensive}},
         R"({"player":7,"command":{"SetStance":{"unit_id":8,"stance":"Defensive"}}})"},
        {{0, SetSpacing{8, Spacing::Normal}},
         R"({"player":0,"command":{"SetSpacing":{"unit_id":8,"spacing":"Normal"}}})"},
        {{3, EliminatePlayer{3}}, R"({"player":3,"command":{"EliminatePlayer":{"player":3}}})"},
    };
    // The row count is tied to the variant at compile time, and the index check in the loop ties
    // row i to alternative i. Together they prove that no alternative is left out or listed twice;
    // rows must therefore stay in the variant's order.
    static_assert(std::size(cases) == std::variant_size_v<Command>);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(c.command.command.index(), i) << "one row per variant, in tag order";
        const std::string text = command_text(c.command);
        EXPECT_EQ(text, c.want);
        EXPECT_EQ(command_from(ordered_json::parse(text)), c.command) << c.want;
    }
    // Rows 3 and 9 are HaltUnit and the empty HaltGroup. The batch serializer writes a key with an
    // array, so it has to be called inside an open object.
    const std::vector<PlayerCommand> batch{cases[3].command, cases[9].command};
    EXPECT_EQ(json_text([&](JsonWriter& w) {
                  w.begin_object();
                  serialize_player_commands(w, "cmds", batch);
                  w.end_object();
              }),
              R"({"cmds":[{"player":0,"command":{"HaltUnit":{"unit_id":7}}},)"
              R"({"player":6,"command":{"HaltGroup":{"unit_ids":[]}}}]})");
}

TEST(ReplayJson, ConfigurationRecords) {
    // The text of a default TerrainConfig up to the star counts. The cases below vary just the
    // value that follows, so a changed default, a renamed key or a new order fails them all.
    const std::string terrain_head =
        R"({"hill_scatter":44,"hill_passes":6,"hill_born_frac":0.55,"hill_survive_frac":0.45,"hill_min_blob":10,)"
        R"("mountain_scatter":44,"mountain_passes":4,"mountain_born_frac":0.55,"mountain_survive_frac":0.45,)"
        R"("mountain_min_blob":15,"kernel_radius":2,"hill_coverage_pct":28,"mountain_coverage_pct":11,)"
        R"("flat_terrain":false,"resource_node_count":null,"star_count_config":)";
    struct Case {
        std::optional<std::vector<std::pair<StarTier, uint32_t>>> stars;
        const char* want;
    };
    // An absent optional and an empty list must stay distinct: null against []. Pairs become
    // two-element arrays in the order given, so Strong stays ahead of Medium, and an entry with
    // count 0 is kept.
    const Case cases[] = {
        {std::nullopt, "null"},
        {std::vector<std::pair<StarTier, uint32_t>>{}, "[]"},
        {std::vector<std::pair<StarTier, uint32_t>>{{StarTier::Weak, 3}}, R"([["Weak",3]])"},
        {std::vector<std::pair<StarTier, uint32_t>>{{StarTier::Strong, 0}, {StarTier::Medium, 4294967295U}},
         R"([["Strong",0],["Medium",4294967295]])"},
    };
    for (const Case& c : cases) {
        TerrainConfig t;
        t.star_count_config = c.stars;
        EXPECT_EQ(json_text([&](JsonWriter& w) { serialize_terrain_config(w, t); }),
                  terrain_head + c.want + R"(,"symmetric_two_player":false})");
    }
    // A cleared optional is written as null and its key stays, hence still 17 members. UINT64_MAX
    // shows that the count is written as an integer: passing through a double would round it to
    // 18446744073709551616.
    TerrainConfig other;
    other.hill_coverage_pct.reset();
    other.resource_node_count = UINT64_MAX;
    other.flat_terrain = true;
    const auto j = ordered_json::parse(json_text([&](JsonWriter& w) { serialize_terrain_config(w, other); }));
    EXPECT_EQ(j.size(), 17U);
    EXPECT_TRUE(j["hill_coverage_pct"].is_null());
    EXPECT_EQ(j["resource_node_count"].get<uint64_t>(), UINT64_MAX);
    EXPECT_TRUE(j["flat_terrain"].get<bool>());

    EXPECT_EQ(json_text([](JsonWriter& w) { serialize_scenario_config(w, ScenarioConfig{}); }),
              R"({"win_condition":"DestroyMilitaryBuildings","starting_resources":null,"starting_units_per_player":0})");
    EXPECT_EQ(json_text([](JsonWriter& w) {
                  // A negative starting amount must come through with its sign, and a set value
                  // must be told apart from the null of the default above.
                  serialize_scenario_config(w, ScenarioConfig{WinCondition::Never, -5, 100});
              }),
              R"({"win_condition":"Never","starting_resources":-5,"starting_units_per_player":100})");
    // A single enum value is a complete JSON document here, so the expected text includes the
    // quotes.
    EXPECT_EQ(json_text([](JsonWriter& w) { serialize_win_condition(w, WinCondition::EliminateAllUnits); }),
              R"("EliminateAllUnits")");

    // Pins the defaults along with the layout: multipliers start at 1.0 and keep the decimal,
    // while armor and the other integer fields have none.
    EXPECT_EQ(json_text([](JsonWriter& w) { serialize_player_buffs(w, PlayerBuffs{}); }),
              R"({"extra_projectiles":0,"ballistics":false,"damage_mult":[1.0,1.0,1.0],"speed_mult":[1.0,1.0,1.0],)"
              R"("armor":[0,0,0],"spawn_rate_mult":[1.0,1.0,1.0],"hp_mult":[1.0,1.0,1.0],"collected_items":[],)"
              R"("circle_range_mult":1.0,"circle_fire_speed_mult":1.0,"splash_damage":false,)"
              R"("cleave":[false,false,false],"resource_rate_mult":1.0,"health_regen":0,"vision_mult":1.0,)"
              R"("pending_hematite":0})");
}

TEST(ReplayJson, EnumerationWithoutANameIsRefused) {
    std::string out;
    JsonWriter w(out);
    // The six upgrade names cover the values 0 to 5, so 6 is the first without one. The writer
    // still puts null in its place, which keeps the text well formed, and ok() is what reports the
    // failure; a caller has to check it after finish().
    serialize_upgrade_kind(w, static_cast<UpgradeKind>(6));
    w.finish();
    EXPECT_EQ(out, "null");
    EXPECT_FALSE(w.ok());
}

// Uses integers that a reader or writer going through double would alter. 2^53 + 1 is
// 9007199254740993, and the nearest double is 9007199254740992, so it would collapse into its
// neighbour in the same array. The checksum 11830269195807289885 is also above the signed 64-bit
// maximum and needs an unsigned path throughout.
TEST(ReplayJson, ExtremeIntegersExact) {
    ReplayRecord rec;
    rec.seed = UINT64_MAX;
    rec.num_map_players = UINT64_MAX;
    rec.base_income = {INT32_MIN, INT32_MAX};
    rec.player_session_indices = {uint64_t{1} << 53, (uint64_t{1} << 53) + 1};
    rec.checksums = {{UINT32_MAX, 11830269195807289885ULL}, {24, 0}};
    std::string text;
    ASSERT_TRUE(serialize_replay_record(rec, text));
    EXPECT_NE(text.find(R"("seed":18446744073709551615,)"), std::string::npos);
    EXPECT_NE(text.find(R"("base_income":[-2147483648,2147483647])"), std::string::npos);
    // The closing brace in the searched text also fixes checksums as the record's last member. A
    // checksum of 0 is written like any other value.
    EXPECT_NE(text.find(R"("checksums":[[4294967295,11830269195807289885],[24,0]]})"), std::string::npos);
    const auto j = ordered_json::parse(text);
    EXPECT_EQ(j["num_map_players"].get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(j["player_session_indices"][1].get<uint64_t>(), (uint64_t{1} << 53) + 1);
    EXPECT_EQ(j["checksums"][0][1].get<uint64_t>(), 11830269195807289885ULL);
}

// A fresh directory per test, removed afterwards.
class ReplayFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id plus test name keeps test processes running at the same time apart. The id
        // can be reused later, so whatever an earlier run left under this name is removed first.
        dir = fs::temp_directory_path() /
              ("quillmar-replay-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // A test that stops early may leave "locked" without write permission, and remove_all
        // could then not empty it. The error_code overloads keep teardown from throwing, also in
        // tests that have no such directory.
        fs::permissions(dir / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    static std::string read(const fs::path& p) { return testing::read_file(p); }
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Callers
    // can change permissions or read the file straight afterwards.
    static void put(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // Every entry below the test directory, so a stray temporary file shows.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        // Lexically: a link is listed under its own name.
        for (const auto& e : fs::recursive_directory_iterator(dir))
            out.push_back(e.path().lexically_relative(dir).string());
        // Directory iteration has no fixed order; sorting allows comparison with a literal list. A
        // directory comes before its contents, as in "a", "a/b".
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Plays a scripted match, writes its record, then plays a second match from the parsed commands.
// Matching checksums show that the file carries enough to reproduce the game, which comparing text
// alone could not show.
TEST_F(ReplayFileTest, RecordedMatchRoundTrips) {
    const uint64_t seed = 21;
    const TerrainConfig terrain = [] {
        TerrainConfig t;
        t.flat_terrain = true;
        return t;
    }();
    const ScenarioConfig scenario{WinCondition::Never, std::nullopt, 0};
    constexpr uint32_t kTicks = 1010;

    Game g = new_game(seed, 2500.0f, 2500.0f, 2, terrain, scenario);
    // Recording starts before the first step, so orders given at the opening tick are in the
    // frames as well.
    begin_replay_recording(g);
    for (uint32_t t = 0; t < kTicks; ++t) testing::step_with_fog(g, testing::scripted_orders(g));
    auto checksums = take_checksums(g);
    auto frames = end_replay_recording(g);
    ASSERT_GE(frames.size(), 4U) << frames.back().tick;
    // One checksum per 24 ticks: 1010 / 24 is 42 in integer division, and the last 2 ticks add
    // none.
    ASSERT_EQ(checksums.size(), kTicks / 24);
    // Copies for the later comparison, since both vectors are moved into the record below.
    const auto want_checksums = checksums;
    const auto want_frames = frames;

    const ReplayRecord rec = new_replay_record(seed, terrain, scenario, {0, 4}, {0, 100}, {}, 0, {},
                                               {{"bot", "scripted"}, {"run", "7"}}, std::move(frames),
                                               std::move(checksums));
    // None of the three parent directories exists yet, so the write has to create them. The
    // listing then proves that they and the file are the sole entries.
    const fs::path path = dir / "a" / "b" / "c" / "match.json";
    const ReplayWriteResult r = write_replay_file(rec, path);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/c/match.json"}));

    const std::string text = read(path);
    // The output must be compact. Searching for a space works because the metadata used here
    // contains none; a value with a space would fail this check without any formatting change.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
    std::string direct;
    ASSERT_TRUE(serialize_replay_record(rec, direct));
    EXPECT_EQ(text, direct);

    const auto j = ordered_json::parse(text);
    std::vector<std::string> keys;
    // ordered_json keeps members in document order. The default nlohmann::json sorts them by key,
    // and this comparison would then say nothing about the order in the file.
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"seed", "terrain_cfg", "scenario_cfg", "base_income",
                                              "extra_starting_resources", "starting_buffs", "num_map_players",
                                              "player_session_indices", "metadata", "frames", "checksums"}));
    EXPECT_EQ(j["seed"].get<uint64_t>(), seed);
    EXPECT_EQ(j["base_income"], ordered_json::parse("[0,4]"));
    EXPECT_EQ(j["metadata"], ordered_json::parse(R"({"bot":"scripted","run":"7"})"));
    ASSERT_EQ(j["checksums"].size(), want_checksums.size());
    for (size_t i = 0; i < want_checksums.size(); ++i) {
        EXPECT_EQ(j["checksums"][i][0].get<uint32_t>(), want_checksums[i].first);
        EXPECT_EQ(j["checksums"][i][1].get<uint64_t>(), want_checksums[i].second);
    }

    // Rebuild the match from the file alone and play it again.
    std::vector<ReplayFrame> rebuilt;
    for (const auto& f : j["frames"]) {
        ReplayFrame frame{f.at("tick").get<uint32_t>(), {}};
        for (const auto& c : f.at("commands")) frame.commands.push_back(command_from(c));
        rebuilt.push_back(std::move(frame));
    }
    EXPECT_EQ(rebuilt, want_frames);
    // The seed comes from the parsed file, while map size, player count, terrain and scenario are
    // the constants used for the first match. A checksum difference therefore points to the seed,
    // the commands or the simulation itself.
    Game again = new_game(j["seed"].get<uint64_t>(), 2500.0f, 2500.0f, 2, terrain, scenario);
    begin_replay_recording(again);
    // A cursor into the rebuilt frames. Before each step it takes the frames stamped with the
    // current tick; ticks without one are stepped with an empty batch. Frames must be in rising
    // tick order: one whose tick has already passed stops the cursor for good.
    size_t next = 0;
    for (uint32_t t = 0; t < kTicks; ++t) {
        std::vector<PlayerCommand> batch;
        for (; next < rebuilt.size() && rebuilt[next].tick == again.tick; ++next)
            batch.insert(batch.end(), rebuilt[next].commands.begin(), rebuilt[next].commands.end());
        testing::step_with_fog(again, std::move(batch));
    }
    // Shows that no frame was left behind, for instance by a tick that did not match.
    EXPECT_EQ(next, rebuilt.size());
    EXPECT_EQ(take_checksums(again), want_checksums);
}

TEST_F(ReplayFileTest, EmptyRecordAndBareFileName) {
    // "bare.json" has no parent path, so the writer must cope with an empty directory part. The
    // working directory points at the test directory for the write and is set back before the
    // first assertion, because a failing ASSERT returns at once and teardown removes that
    // directory.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const ReplayWriteResult r = write_replay_file(ReplayRecord{}, "bare.json");
    fs::current_path(before);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(entries(), (std::vector<std::string>{"bare.json"}));
    const std::string text = read(dir / "bare.json");
    const std::string tail = R"(,"num_map_players":0,"player_session_indices":[],"metadata":{},"frames":[],"checksums":[]})";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.substr(0, 20), R"({"seed":0,"terrain_c)");
    EXPECT_NE(text.find(R"("base_income":[],"extra_starting_resources":[],"starting_buffs":[],)"), std::string::npos);
}

TEST_F(ReplayFileTest, TextsEscapedAndInvalidUtf8Refused) {
    ReplayRecord rec;
    // Covers a quote, a backslash, a newline, control bytes and a two-byte UTF-8 character, in
    // keys as well as values. The comparison is made after parsing, so it does not matter which
    // valid escape the writer picks.
    const std::map<std::string, std::string> meta{
        {"quote\"", "back\\slash"}, {"line\nbreak", std::string("\x01\x1f", 2)}, {"a/b", "caf\xc3\xa9"}};
    rec.metadata = meta;
    PlayerBuffs buffs;
    buffs.collected_items = {"+10% Square damage (Common)", "tab\there"};
    rec.starting_buffs = {buffs};
    ASSERT_TRUE(write_replay_file(rec, dir / "ok.json").ok());
    const auto j = ordered_json::parse(read(dir / "ok.json"));
    using TextMap = std::map<std::string, std::string>;
    EXPECT_EQ(j["metadata"].get<TextMap>(), meta);
    EXPECT_EQ(j["starting_buffs"][0]["collected_items"].get<std::vector<std::string>>(), buffs.collected_items);

    // One defect per round, each on a fresh copy of the good record: 0xff, which cannot occur in
    // UTF-8, in a key; a lead byte without its continuation in a value; and an encoded surrogate
    // (U+D800) in a list item. The listing after the loop shows that a refused record creates no
    // file.
    for (int where = 0; where < 3; ++where) {
        ReplayRecord bad = rec;
        if (where == 0) bad.metadata["k\xff"] = "v";
        if (where == 1) bad.metadata["k"] = "\xc3";
        if (where == 2) bad.starting_buffs[0].collected_items.push_back("\xed\xa0\x80");
        const ReplayWriteResult r = write_replay_file(bad, dir / "bad.json");
        EXPECT_EQ(r.kind, ReplayWriteResult::Kind::Serialization) << where;
        EXPECT_FALSE(r.message.empty());
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"ok.json"}));
}

TEST_F(ReplayFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
    ReplayRecord big;
    // Large enough to run past the 1000-byte file limit of the last case.
    big.metadata["filler"] = std::string(5000, 'x');
    const std::string old_text = "previous content";

    struct Case {
        const char* what;
        fs::path path;
        std::function<void()> arrange;
        std::function<void()> restore;
        // Permission cases: root writes as nobody, which its rights do not
        // cover.
        bool as_other_user = false;
    };
    const fs::path existing = dir / "old.json";
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    // Whether root may act as nobody here (a container can withhold it); an
    // invalid id changes nothing and reports the current one.
    bool can_drop = false;
    // On Linux setfsuid changes the user for file access alone, and leaving 0 also drops root's
    // power to override file permissions. It returns the previous id whether or not it worked, so
    // success can be seen just by asking again with an invalid id.
    if (root) {
        ::setfsuid(kNobody);
        can_drop = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kNobody;
        ::setfsuid(0);
    }
    rlimit saved_limit{};
    ::getrlimit(RLIMIT_FSIZE, &saved_limit);
    // The saved limit and handler live outside the table because arrange and restore are separate
    // lambdas that share them by reference.
    void (*saved_handler)(int) = SIG_DFL;

    const Case cases[] = {
        {"path is a directory", dir / "sub", [&] { fs::create_directory(dir / "sub"); }, [] {}},
        {"parent is a file", dir / "plain" / "x.json", [&] { put(dir / "plain", old_text); }, [] {}},
        {"file below a file", dir / "plain2" / "deeper" / "x.json", [&] { put(dir / "plain2", old_text); }, [] {}},
        {"unwritable directory", dir / "locked" / "x.json",
         [&] {
             fs::create_directory(dir / "locked");
             put(dir / "locked" / "x.json", old_text);
             // Without write permission no entry can be added or renamed in the directory. Read
             // and exec stay, so that an owner without root rights can still list it and read the
             // old file for the comparison.
             fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
         },
         [&] { fs::permissions(dir / "locked", fs::perms::owner_all); }, true},
        // The directory lets anyone replace the file, but the file itself is
        // not the writer's to change.
        {"unwritable file", dir / "open" / "ro.json",
         [&] {
             fs::create_directory(dir / "open");
             fs::permissions(dir / "open", fs::perms::all);
             put(dir / "open" / "ro.json", old_text);
             // Made read-only after put() has filled it; an ordinary user could not write the
             // content once the permission is gone.
             fs::permissions(dir / "open" / "ro.json",
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         [] {}, true},
        {"link loop", dir / "loop.json", [&] { fs::create_symlink("loop.json", dir / "loop.json"); }, [] {}},
        {"write cut short", existing,
         [&] {
             put(existing, old_text);
             // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
             // signal ignored, the write call fails with an error that the code under test can
             // report.
             saved_handler = ::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved_limit;
             // Lowers the soft limit and leaves the hard one alone, so restore can raise it again
             // without extra rights.
             small.rlim_cur = 1000;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &saved_limit);
             ::signal(SIGXFSZ, saved_handler);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Skipped before arrange runs, so there is nothing to undo.
        if (root && c.as_other_user && !can_drop) continue;
        c.arrange();
        // Taken after arrange, so that the case's own files and links count as already present.
        const auto before = entries();
        std::error_code ec;
        // The error_code overload matters for the link loop and the paths below a plain file,
        // where the status query can fail. An empty string then stands for "no file here" and
        // skips the content check at the end.
        const std::string content_before = fs::is_regular_file(c.path, ec) ? read(c.path) : std::string();
        const bool drop = root && c.as_other_user;
        if (drop) ::setfsuid(kNobody);
        const ReplayWriteResult r = write_replay_file(big, c.path);
        // The rights come back before restore and the checks, which need to reach files that the
        // other user may not touch.
        if (drop) ::setfsuid(0);
        // Undone before the expectations, so the size limit, the ignored signal and the locked
        // directory affect neither the checks nor the next case.
        c.restore();
        EXPECT_EQ(r.kind, ReplayWriteResult::Kind::Io);
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(entries(), before) << "nothing created, no temporary left";
        if (!content_before.empty()) {
            EXPECT_EQ(read(c.path), content_before);
        }
    }
}

// The old file's content goes, its permissions stay (a private file does not
// turn readable by others); a new file takes the umask.
TEST_F(ReplayFileTest, OldFileReplacedWholeKeepingItsPermissions) {
    const fs::path path = dir / "r.json";
    // Far longer than an empty record, so any part of the old content that survived would show in
    // the comparison.
    put(path, std::string(100000, 'z'));
    const auto private_rw = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(path, private_rw);
    // A fixed umask makes the result for the new file predictable: 0666 without 022 is 0644. The
    // old file must stay at 0600 under the same umask. The umask belongs to the whole process, so
    // it is set back before the first ASSERT can return.
    const mode_t saved_umask = ::umask(022);
    const bool ok = write_replay_file(ReplayRecord{}, path).ok();
    const bool fresh_ok = write_replay_file(ReplayRecord{}, dir / "new.json").ok();
    ::umask(saved_umask);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(fresh_ok);
    std::string want;
    ASSERT_TRUE(serialize_replay_record(ReplayRecord{}, want));
    EXPECT_EQ(read(path), want);
    EXPECT_EQ(fs::status(path).permissions(), private_rw);
    EXPECT_EQ(fs::status(dir / "new.json").permissions(),
              private_rw | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(entries(), (std::vector<std::string>{"new.json", "r.json"}));
}

// A link is written through, as a write in place would be: the link stays
// and the file it names gets the text, also a file that does not exist yet.
TEST_F(ReplayFileTest, LinkIsWrittenThrough) {
    fs::create_directory(dir / "runs");
    put(dir / "runs" / "42.json", "previous content");
    // This link is relative and resolves against the directory that holds it, not the working
    // directory. The next one is absolute and names a file that does not exist yet, so both forms
    // are covered.
    fs::create_symlink("runs/42.json", dir / "latest.json");
    fs::create_symlink(dir / "runs" / "43.json", dir / "next.json");
    ASSERT_TRUE(write_replay_file(ReplayRecord{}, dir / "latest.json").ok());
    ASSERT_TRUE(write_replay_file(ReplayRecord{}, dir / "next.json").ok());
    std::string want;
    ASSERT_TRUE(serialize_replay_record(ReplayRecord{}, want));
    // is_symlink looks at the link itself. Had the write replaced the link with a regular file,
    // reading through that path would still give the right text, so this check and the reads from
    // "runs" are both needed.
    EXPECT_TRUE(fs::is_symlink(dir / "latest.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "next.json"));
    EXPECT_EQ(read(dir / "runs" / "42.json"), want);
    EXPECT_EQ(read(dir / "runs" / "43.json"), want);
    EXPECT_EQ(entries(), (std::vector<std::string>{"latest.json", "next.json", "runs", "runs/42.json", "runs/43.json"}));
}

}  // namespace
}  // namespace quillmar
