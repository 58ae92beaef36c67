// The one-pass command and frame writers against the token-by-token writer
// they replace, at extreme values: every command, every list length that
// matters, non-finite and extreme floats, enumeration values without a name.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "json.h"
#include "replay.h"

namespace quillmar {
namespace {

using L = std::numeric_limits<float>;

// The command writer as it was written token by token.
template <size_t N>
void name_tokens(JsonWriter& w, const std::array<const char*, N>& names, size_t i) {
    // An index past the table marks the text refused but still writes null, so the key written
    // before the call keeps a value. An Upgrade cast from 255 takes this path, since the table has
    // six names.
    if (i < N) {
        w.text(names[i]);
    } else {
        w.fail();
        w.null();
    }
}
void unit_tokens(JsonWriter& w, EntityId id) { w.key("unit_id"); w.u64(id); }
void target_tokens(JsonWriter& w, Vec2 t) {
    w.key("target");
    w.begin_object();
    w.key("x"); w.f32(t.x);
    w.key("y"); w.f32(t.y);
    w.end_object();
}
void group_tokens(JsonWriter& w, const std::vector<EntityId>& ids) {
    w.key("unit_ids");
    w.begin_array();
    for (const EntityId id : ids) w.u64(id);
    w.end_array();
}
void fields_tokens(JsonWriter& w, const MoveUnit& c) { unit_tokens(w, c.unit_id); target_tokens(w, c.target); }
void fields_tokens(JsonWriter& w, const AttackMove& c) { unit_tokens(w, c.unit_id); target_tokens(w, c.target); }
void fields_tokens(JsonWriter& w, const AttackUnit& c) {
    unit_tokens(w, c.unit_id);
    w.key("target_id"); w.u64(c.target_id);
}
void fields_tokens(JsonWriter& w, const HaltUnit& c) { unit_tokens(w, c.unit_id); }
void fields_tokens(JsonWriter& w, const ToggleSpawn& c) {
    w.key("building_id"); w.u64(c.building_id);
    w.key("on"); w.boolean(c.on);
}
void fields_tokens(JsonWriter& w, const Upgrade& c) {
    w.key("building_id"); w.u64(c.building_id);
    w.key("upgrade");
    // The enumeration's number is the position in this array, so the names must stand in the order
    // of UpgradeKind: 2 gives "Armor".
    name_tokens(w, std::array{"SpawnRate", "WeaponDamage", "Armor", "MoveSpeed", "MiningRate", "HealingAura"},
                static_cast<size_t>(c.upgrade));
}
void fields_tokens(JsonWriter& w, const Patrol& c) { unit_tokens(w, c.unit_id); target_tokens(w, c.target); }
void fields_tokens(JsonWriter& w, const AttackMoveGroup& c) { group_tokens(w, c.unit_ids); target_tokens(w, c.target); }
void fields_tokens(JsonWriter& w, const MoveGroup& c) { group_tokens(w, c.unit_ids); target_tokens(w, c.target); }
void fields_tokens(JsonWriter& w, const HaltGroup& c) { group_tokens(w, c.unit_ids); }
void fields_tokens(JsonWriter& w, const SetStance& c) {
    unit_tokens(w, c.unit_id);
    w.key("stance");
    name_tokens(w, std::array{"Attack", "Defensive"}, static_cast<size_t>(c.stance));
}
void fields_tokens(JsonWriter& w, const SetSpacing& c) {
    unit_tokens(w, c.unit_id);
    w.key("spacing");
    name_tokens(w, std::array{"Normal", "Tactical"}, static_cast<size_t>(c.spacing));
}
void fields_tokens(JsonWriter& w, const EliminatePlayer& c) { w.key("player"); w.u64(c.player); }

// command_tokens looks names up by variant index, so this order must follow the alternatives of
// Command. The assertion below catches a missing name, but not two that are swapped.
constexpr std::array kNames{"MoveUnit",  "AttackMove", "AttackUnit", "HaltUnit",   "ToggleSpawn",
                            "Upgrade",   "Patrol",     "AttackMoveGroup", "MoveGroup", "HaltGroup",
                            "SetStance", "SetSpacing", "EliminatePlayer"};
static_assert(kNames.size() == std::variant_size_v<Command>);

void command_tokens(JsonWriter& w, const PlayerCommand& pc) {
    w.begin_object();
    w.key("player"); w.u64(pc.player);
    w.key("command");
    w.begin_object();
    // This test has to come before the lookup and the visit: a valueless variant's index() is
    // variant_npos, far past the end of kNames, and std::visit would throw.
    if (pc.command.valueless_by_exception()) {
        w.fail();
    } else {
        w.key(kNames[pc.command.index()]);
        w.begin_object();
        std::visit([&](const auto& c) { fields_tokens(w, c); }, pc.command);
        w.end_object();
    }
    w.end_object();
    w.end_object();
}

void frame_tokens(JsonWriter& w, const ReplayFrame& f) {
    w.begin_object();
    w.key("tick"); w.u64(f.tick);
    w.key("commands");
    w.array(f.commands, command_tokens);
    w.end_object();
}

struct Written {
    std::string text;
    bool ok;
};

// Runs one callback against a fresh writer and returns the text with its verdict. The writer is
// built on r.text, and ok() is read after finish(), so the verdict covers the whole text.
template <typename Write>
Written written(Write write) {
    Written r;
    JsonWriter w(r.text);
    write(w);
    w.finish();
    r.ok = w.ok();
    return r;
}

// Alone, and twice as elements of a list (the separator), each way; the
// list through serialize_player_commands as well.
void expect_same(const PlayerCommand& pc) {
    // Generic because it receives both writers, which share one call shape. The result is a bare
    // command followed by an array, so it serves for comparison and not as one JSON document.
    const auto both = [&](auto write) {
        return written([&](JsonWriter& w) {
            write(w, pc);
            w.begin_array();
            write(w, pc);
            write(w, pc);
            w.end_array();
        });
    };
    const Written fast = both(serialize_player_command);
    const Written tokens = both(command_tokens);
    EXPECT_EQ(fast.text, tokens.text);
    // Compared apart from the text, since two writers can produce the same characters while just
    // one of them refuses the value.
    EXPECT_EQ(fast.ok, tokens.ok) << tokens.text;

    // serialize_player_commands takes the key as an argument, so the token side below writes the
    // same key by hand inside its own object.
    const std::vector<PlayerCommand> list{pc, pc};
    const Written fast_list = written([&](JsonWriter& w) {
        w.begin_object();
        serialize_player_commands(w, "commands", list);
        w.end_object();
    });
    const Written tokens_list = written([&](JsonWriter& w) {
        w.begin_object();
        w.key("commands");
        w.array(list, command_tokens);
        w.end_object();
    });
    EXPECT_EQ(fast_list.text, tokens_list.text);
    EXPECT_EQ(fast_list.ok, tokens_list.ok);
}

// Each variant with the given ids, target and list, the enumerations at `e`.
std::vector<Command> every_command(EntityId id, Vec2 t, const std::vector<EntityId>& ids, uint8_t e) {
    // One id fills every entity field, both of them in AttackUnit, and is cut to eight bits for
    // EliminatePlayer: 4294967 becomes 55. ToggleSpawn is on for an odd `e`, so 1 and 255 switch
    // it on while 0 and 2 switch it off.
    return {MoveUnit{id, t},
            AttackMove{id, t},
            AttackUnit{id, id},
            HaltUnit{id},
            ToggleSpawn{id, e % 2 != 0},
            Upgrade{id, static_cast<UpgradeKind>(e)},
            Patrol{id, t},
            AttackMoveGroup{ids, t},
            MoveGroup{ids, t},
            HaltGroup{ids},
            SetStance{id, static_cast<Stance>(e)},
            SetSpacing{id, static_cast<Spacing>(e)},
            EliminatePlayer{static_cast<uint8_t>(id)}};
}

// Each id has ten digits, the most a 32-bit value can have, so with separators the list takes
// 10,999 characters between its brackets.
const std::vector<EntityId> kLongList(1000, UINT32_MAX);

TEST(ReplayWriter, CommandsMatchTheTokenWriterAtExtremes) {
    const float wide = -L::max();
    struct Case {
        EntityId id;
        Vec2 target;
        std::vector<EntityId> ids;
        uint8_t player;
        uint8_t enumeration;  // 1 is named in every table, 2 only for upgrades, 255 nowhere
    };
    // The rows pair long, empty and short lists with the float extremes. The fourth row's ids grow
    // from one digit to five and then jump to ten, to exercise different number widths.
    const Case cases[] = {
        {UINT32_MAX, {wide, wide}, kLongList, 255, 1},
        {0, {L::quiet_NaN(), L::infinity()}, {}, 0, 0},
        {255, {-L::infinity(), -0.0f}, {0}, 7, 2},
        {4294967, {L::denorm_min(), 1e-4f}, {9, 99, 999, 9999, 99999, 4294967295U}, 1, 255},
        {1234, {2068.0015f, 1250.0f}, {1000, 4999}, 3, 1},
    };
    // expect_same shows only that the writers agree, so this count pins how many commands are
    // refused. The row with enumeration 2 gives two and the row with 255 gives three. That leaves
    // none for NaN or infinite targets, which are expected to pass.
    size_t refused = 0;
    for (const Case& c : cases) {
        for (const Command& command : every_command(c.id, c.target, c.ids, c.enumeration)) {
            const PlayerCommand pc{c.player, command};
            SCOPED_TRACE(testing::Message() << "variant " << command.index() << ", id " << c.id);
            expect_same(pc);
            refused += written([&](JsonWriter& w) { serialize_player_command(w, pc); }).ok ? 0 : 1;
        }
    }
    // Upgrade, stance and spacing at 255; stance and spacing at 2.
    EXPECT_EQ(refused, 5U);
}

// A command left without a value by a failed assignment: an empty command
// object, and the text refused.
TEST(ReplayWriter, ValuelessCommandMatchesTheTokenWriter) {
    // The conversion runs while emplace is constructing the new alternative, so its exception can
    // leave the variant with nothing in it.
    struct Throws {
        operator AttackMoveGroup() const { throw std::runtime_error("no group"); }
    };
    PlayerCommand pc{2, HaltUnit{1}};
    EXPECT_THROW(pc.command.emplace<AttackMoveGroup>(Throws{}), std::runtime_error);
    // The standard allows a variant to lose its value here but does not promise it, so the test
    // stops if the state was not reached.
    ASSERT_TRUE(pc.command.valueless_by_exception());
    // Copying a valueless variant gives another valueless one, so the two-element list inside
    // expect_same covers this state too.
    expect_same(pc);
    const Written w = written([&](JsonWriter& jw) { serialize_player_command(jw, pc); });
    EXPECT_EQ(w.text, R"({"player":2,"command":{}})");
    EXPECT_FALSE(w.ok);
}

// Frames and checksums inside a whole record: empty frames, frames of one
// and of many commands (more than one capacity step), the widest ticks.
TEST(ReplayWriter, RecordMatchesTheTokenWriter) {
    ReplayRecord rec;
    rec.metadata = {{"k", "v"}};
    rec.frames.push_back(ReplayFrame{UINT32_MAX, {}});
    rec.frames.push_back(ReplayFrame{0, {{1, HaltGroup{}}}});
    ReplayFrame many{12345, {}};
    // Thirteen variants for eight seats make 104 commands in one frame, 24 of them carrying the
    // thousand-id list. Enumeration 1 has a name in every table, so no command here makes the
    // record refused.
    for (const Command& c : every_command(UINT32_MAX, {-L::max(), L::quiet_NaN()}, kLongList, 1))
        for (uint8_t seat = 0; seat < 8; ++seat) many.commands.push_back({seat, c});
    rec.frames.push_back(many);
    rec.frames.push_back(ReplayFrame{7, {{0, MoveUnit{42, {100.0f, 250.5f}}}}});
    rec.checksums = {{UINT32_MAX, UINT64_MAX}, {0, 0}, {24, 11830269195807289885ULL}};

    std::string fast;
    ASSERT_TRUE(serialize_replay_record(rec, fast));

    // The record up to its frames is written by the configuration writers;
    // the rest token by token.
    std::string head;
    {
        // The same metadata without frames or checksums gives the opening part of the record,
        // whose writers have no token-by-token copy here.
        ReplayRecord bare = rec;
        bare.frames.clear();
        bare.checksums.clear();
        ASSERT_TRUE(serialize_replay_record(bare, head));
    }
    const std::string tail = R"("frames":[],"checksums":[]})";
    // Checks that the text really ends in the two empty lists before that many characters are cut
    // off. What stays must run right up to the "frames" key, including any separator before it.
    ASSERT_EQ(head.substr(head.size() - tail.size()), tail);
    head.resize(head.size() - tail.size());
    // This fragment starts with a key and closes an object it never opened; that object was opened
    // in head. The two are valid JSON only when joined, and rest.ok confirms that the writer
    // accepts such a fragment.
    const Written rest = written([&](JsonWriter& w) {
        w.key("frames");
        w.array(rec.frames, frame_tokens);
        w.key("checksums");
        w.begin_array();
        for (const auto& [tick, sum] : rec.checksums) {
            w.begin_array();
            w.u64(tick);
            w.u64(sum);
            w.end_array();
        }
        w.end_array();
        w.end_object();
    });
    ASSERT_TRUE(rest.ok);
    EXPECT_EQ(fast, head + rest.text);
}

}  // namespace
}  // namespace quillmar
