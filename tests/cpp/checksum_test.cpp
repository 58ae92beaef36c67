/*
 * Checks what goes into the match checksum and how checksums and replay frames are recorded. The
 * checksum tests fill a Game by hand and compare compute_checksum with a fixed number, with the
 * separate hash in fnv_of, or with the sum of an unchanged copy. The recording tests follow two
 * optional lists in Game, replay_frames and checksums, through begin, take and end: absent means
 * nothing is being recorded, present but empty means nothing is held yet. The last test joins both
 * halves by letting advance_tick fill the checksum list.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "checksum.h"
#include "game.h"
#include "test_support.h"

using namespace quillmar;
using quillmar::testing::empty_flat_game;

namespace {

// A state with two of each hashed record, all fields distinct.
Game populated_game() {
    Game g = empty_flat_game();
    g.tick = 48;
    g.resources = {150, -20, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 2; ++i) {
        Unit u;
        u.id = 10 + i;
        u.owner = static_cast<uint8_t>(i);
        u.unit_type = i == 0 ? UnitType::Circle : UnitType::Triangle;
        u.hp = 60 - static_cast<int32_t>(i);
        u.x = 100.5f + static_cast<float>(i);
        u.y = 200.25f;
        u.attack_cooldown = 3 + i;
        u.attack_timer = 2;
        g.units.push_back(u);

        Building b;
        b.id = 20 + i;
        b.owner = static_cast<uint8_t>(i);
        b.hp = 1400;
        b.spawn_progress = 7 + i;
        // Only the second building has the toggle on. The mutation test below switches on the
        // first one, which would be no change if both started true.
        b.spawn_toggle = i == 1;
        g.buildings.push_back(b);

        Star s = new_star(30 + i, StarTier::Medium, 500.0f, 600.0f + static_cast<float>(i));
        g.stars.push_back(s);

        Projectile p;
        p.position = Vec2{i == 0 ? 5.0f : -5.0f, 9.0f};
        p.velocity = Vec2{1.0f, 0.0f};
        p.ticks_left = 12;
        p.damage = 9;
        g.projectiles.push_back(p);
    }
    return g;
}

// Reference FNV-1a over 8-byte little-endian values.
uint64_t fnv_of(std::initializer_list<uint64_t> values) {
    // Start value of 64-bit FNV-1a. The multiplication below relies on uint64_t wrapping modulo
    // 2^64, so the type must stay unsigned.
    uint64_t h = 14695981039346656037ULL;
    for (uint64_t v : values) {
        for (int i = 0; i < 8; ++i) {
            // Lowest byte first: 0x0102 is fed as 0x02, 0x01 and six zero bytes. The zero bytes
            // still count, because each one is followed by a multiplication.
            h ^= (v >> (8 * i)) & 0xffU;
            h *= 1099511628211ULL;
        }
    }
    return h;
}

// Takes the raw 32-bit pattern and widens it with zeros, so 5.0f becomes 0x40a00000. Values that
// compare equal can still differ here: 0.0f gives 0, but -0.0f gives 0x80000000.
uint64_t bits(float f) { return std::bit_cast<uint32_t>(f); }

struct Mutation {
    std::string name;
    std::function<void(Game&)> change;
};

}  // namespace

// The expected sum is a plain number, not a call to fnv_of, so a mistake shared by that helper and
// compute_checksum would still show.
TEST(Checksum, WorkedExample) {
    Game g = empty_flat_game();
    g.tick = 24;
    g.resources[0] = 200;
    g.resources[1] = 200;
    g.resources[2] = 999;  // beyond the seat count: not hashed
    EXPECT_EQ(compute_checksum(g), 11830269195807289885ULL);
}

TEST(Checksum, FeedsValuesWidenedInOrder) {
    Game g = empty_flat_game();
    g.tick = 3;
    g.resources[0] = -1;
    g.resources[1] = 5;
    Unit u;
    u.id = 4;
    u.owner = 1;
    u.unit_type = UnitType::Triangle;
    u.hp = -2;
    u.x = -1.5f;
    u.y = 2.0f;
    u.attack_cooldown = 6;
    u.attack_timer = 1;
    g.units.push_back(u);
    Building b;
    b.id = 5;
    b.hp = -3;
    b.spawn_progress = 40;
    b.spawn_toggle = true;
    g.buildings.push_back(b);
    Star s = new_star(6, StarTier::Weak, 7.0f, -8.0f);
    s.hp = 250;
    g.stars.push_back(s);
    Projectile p;
    p.position = Vec2{-0.0f, 3.5f};
    p.ticks_left = 9;
    p.damage = -4;
    g.projectiles.push_back(p);

    // Negative int32_t values are sign-extended to 64 bits before hashing: -1 becomes UINT64_MAX,
    // -2 becomes neg1 - 1 and -4 becomes neg1 - 3.
    const uint64_t neg1 = UINT64_MAX;
    // The feed order is tick, the resources of both seats, then units, buildings, stars and
    // projectiles. No list lengths or separators go in between, and a building's owner is left
    // out. This list must be changed together with the fields compute_checksum feeds.
    const uint64_t want = fnv_of({3, neg1, 5,                                                       //
                                  4, 1, 2, neg1 - 1, bits(-1.5f), bits(2.0f), 6, 1,                  //
                                  5, neg1 - 2, 40, 1,                                                //
                                  6, 250, bits(7.0f), bits(-8.0f),                                   //
                                  bits(-0.0f), bits(3.5f), 9, neg1 - 3});
    EXPECT_EQ(compute_checksum(g), want);
}

TEST(Checksum, ListOrderDoesNotMatter) {
    const Game base = populated_game();
    const uint64_t sum = compute_checksum(base);
    Game g = base;
    std::swap(g.units[0], g.units[1]);
    EXPECT_EQ(compute_checksum(g), sum);
    std::swap(g.buildings[0], g.buildings[1]);
    std::swap(g.stars[0], g.stars[1]);
    std::swap(g.projectiles[0], g.projectiles[1]);
    EXPECT_EQ(compute_checksum(g), sum);
}

TEST(Checksum, ProjectilesWithEqualKeysHashTheSameInEitherOrder) {
    Game g = empty_flat_game();
    Projectile p;
    p.position = Vec2{1.0f, 2.0f};
    p.ticks_left = 4;
    p.damage = 10;
    // Both have the same x, y and ticks_left and differ only in damage. Damage must therefore help
    // settle their order, or the sum would depend on their places in the list.
    g.projectiles = {p, p};
    g.projectiles[1].damage = 20;
    const uint64_t sum = compute_checksum(g);
    std::swap(g.projectiles[0], g.projectiles[1]);
    EXPECT_EQ(compute_checksum(g), sum);
}

TEST(Checksum, ProjectilesSortByBitPatternsNotValues) {
    // Key order puts x = 5 (0x40a00000) before x = -5 (0xc0a00000).
    Game g = empty_flat_game();
    Projectile a;
    a.position = Vec2{-5.0f, 0.0f};
    a.ticks_left = 1;
    Projectile b = a;
    b.position.x = 5.0f;
    b.ticks_left = 2;
    // The list holds x = -5 first, which is also the numeric order. Both an unsorted feed and a
    // sort by float value would thus give a different sum from the one expected.
    g.projectiles = {a, b};
    const uint64_t want = fnv_of({g.tick, static_cast<uint64_t>(g.resources[0]), static_cast<uint64_t>(g.resources[1]),
                                  bits(5.0f), bits(0.0f), 2, 0, bits(-5.0f), bits(0.0f), 1, 0});
    EXPECT_EQ(compute_checksum(g), want);
}

TEST(Checksum, EveryHashedFieldCounts) {
    // Each entry changes something the checksum must notice, so its new value has to differ from
    // what populated_game set. The change can be tiny: negating y flips a single bit.
    const std::vector<Mutation> hashed = {
        {"tick", [](Game& g) { g.tick += 24; }},
        {"resources of seat 0", [](Game& g) { g.resources[0] += 1; }},
        {"resources of seat 1", [](Game& g) { g.resources[1] -= 1; }},
        {"unit id", [](Game& g) { g.units[1].id = 99; }},
        {"unit owner", [](Game& g) { g.units[1].owner = 0; }},
        {"unit type", [](Game& g) { g.units[1].unit_type = UnitType::Square; }},
        {"unit hp", [](Game& g) { g.units[1].hp -= 1; }},
        {"unit x", [](Game& g) { g.units[1].x += 0.5f; }},
        {"unit y", [](Game& g) { g.units[1].y = -g.units[1].y; }},
        {"unit attack cooldown", [](Game& g) { g.units[1].attack_cooldown = 0; }},
        {"unit attack timer", [](Game& g) { g.units[1].attack_timer = 6; }},
        {"building id", [](Game& g) { g.buildings[0].id = 98; }},
        {"building hp", [](Game& g) { g.buildings[0].hp = 1; }},
        {"building spawn progress", [](Game& g) { g.buildings[0].spawn_progress += 1; }},
        {"building spawn toggle", [](Game& g) { g.buildings[0].spawn_toggle = true; }},
        {"star id", [](Game& g) { g.stars[0].id = 97; }},
        {"star hp", [](Game& g) { g.stars[0].hp -= 10; }},
        {"star x", [](Game& g) { g.stars[0].x += 1.0f; }},
        {"star y", [](Game& g) { g.stars[0].y += 1.0f; }},
        {"projectile x", [](Game& g) { g.projectiles[0].position.x += 1.0f; }},
        {"projectile y", [](Game& g) { g.projectiles[0].position.y += 1.0f; }},
        {"projectile ticks left", [](Game& g) { g.projectiles[0].ticks_left -= 1; }},
        {"projectile damage", [](Game& g) { g.projectiles[0].damage += 1; }},
        {"a unit more",
         [](Game& g) {
             g.units.push_back(g.units[0]);
             g.units.back().id = 50;
         }},
        {"a unit fewer", [](Game& g) { g.units.pop_back(); }},
    };
    // State the checksum leaves out. Two matches that differ only here get equal sums, so drift in
    // the random stream, for example, shows only once it reaches a hashed field.
    const std::vector<Mutation> ignored = {
        {"unit facing", [](Game& g) { g.units[0].facing = 1.0f; }},
        {"unit destination", [](Game& g) { g.units[0].destination = Vec2{1.0f, 1.0f}; }},
        {"unit stance", [](Game& g) { g.units[0].stance = Stance::Defensive; }},
        {"unit previous position", [](Game& g) { g.units[0].prev_x = 77.0f; }},
        {"unit target", [](Game& g) { g.units[0].target = 21; }},
        {"building owner", [](Game& g) { g.buildings[0].owner = 1; }},
        {"building upgrades", [](Game& g) { g.buildings[0].upgrades[1] = 3; }},
        {"building tower cooldown", [](Game& g) { g.buildings[0].tower_cooldown = 9; }},
        {"star home", [](Game& g) { g.stars[0].home_x = 1.0f; }},
        {"star aggro", [](Game& g) { g.stars[0].is_aggroed = true; }},
        {"projectile velocity", [](Game& g) { g.projectiles[0].velocity = Vec2{0.0f, 3.0f}; }},
        {"projectile source seat", [](Game& g) { g.projectiles[0].source_seat = 1; }},
        {"dropped items", [](Game& g) { g.dropped_items.push_back(DroppedItem{}); }},
        {"buffs", [](Game& g) { g.buffs[0].collected_items.push_back("x"); }},
        {"scores", [](Game& g) { g.scores[0] = 5; }},
        {"base income", [](Game& g) { g.base_income[1] = 4; }},
        {"resources beyond the seat count", [](Game& g) { g.resources[2] = 1; }},
        {"random stream position", [](Game& g) { g.rng.next_u32(); }},
    };
    const Game base = populated_game();
    const uint64_t sum = compute_checksum(base);
    for (const auto& m : hashed) {
        // A fresh copy for each entry keeps the changes from piling up; in a shared Game, later
        // checks would compare a state that already differs.
        Game g = base;
        m.change(g);
        EXPECT_NE(compute_checksum(g), sum) << m.name;
    }
    for (const auto& m : ignored) {
        Game g = base;
        m.change(g);
        EXPECT_EQ(compute_checksum(g), sum) << m.name;
    }
}

TEST(Checksum, SeatCountAboveEightIsAFault) {
    Game g = empty_flat_game();
    // One seat more than the eight resource amounts listed in populated_game. The call has to
    // throw instead of returning a sum.
    g.num_players = 9;
    EXPECT_THROW(compute_checksum(g), EngineFault);
}

TEST(Recording, BeginMakesBothPresentAndEmpty) {
    Game g = empty_flat_game();
    EXPECT_FALSE(g.replay_frames);
    EXPECT_FALSE(g.checksums);
    begin_replay_recording(g);
    ASSERT_TRUE(g.replay_frames && g.checksums);
    g.replay_frames->push_back(ReplayFrame{3, {}});
    g.checksums->emplace_back(24, 1);
    begin_replay_recording(g);  // discards what was held
    ASSERT_TRUE(g.replay_frames && g.checksums);
    EXPECT_TRUE(g.replay_frames->empty());
    EXPECT_TRUE(g.checksums->empty());
}

// Taking hands over the pairs of tick and checksum but keeps recording on: the list stays present,
// so later sums can still be added.
TEST(Recording, TakeReturnsChecksumsAndLeavesThePresentEmptyList) {
    Game g = empty_flat_game();
    begin_replay_recording(g);
    g.checksums->emplace_back(24, 5);
    g.checksums->emplace_back(48, 6);
    g.replay_frames->push_back(ReplayFrame{1, {}});
    const auto taken = take_checksums(g);
    EXPECT_EQ(taken, (std::vector<std::pair<uint32_t, uint64_t>>{{24, 5}, {48, 6}}));
    ASSERT_TRUE(g.checksums);
    EXPECT_TRUE(g.checksums->empty());
    ASSERT_TRUE(g.replay_frames);
    EXPECT_EQ(g.replay_frames->size(), 1U);  // frames untouched
}

// take_checksums also works without begin_replay_recording: it returns nothing and switches on the
// checksum list. Replay frames stay off, so checksums can be collected without storing commands.
TEST(Recording, TakeOnANonRecordingMatchStartsChecksumsOnly) {
    Game g = empty_flat_game();
    EXPECT_TRUE(take_checksums(g).empty());
    EXPECT_TRUE(g.checksums);
    EXPECT_FALSE(g.replay_frames);
}

TEST(Recording, EndReturnsFramesAndMakesBothAbsent) {
    Game g = empty_flat_game();
    begin_replay_recording(g);
    g.replay_frames->push_back(ReplayFrame{7, {PlayerCommand{}}});
    g.replay_frames->push_back(ReplayFrame{9, {}});
    g.checksums->emplace_back(24, 1);
    const auto frames = end_replay_recording(g);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].tick, 7U);
    EXPECT_EQ(frames[0].commands.size(), 1U);
    EXPECT_EQ(frames[1].tick, 9U);
    EXPECT_FALSE(g.replay_frames);
    EXPECT_FALSE(g.checksums);

    // Ending a match that was not recording gives an empty list and creates neither optional.
    Game idle = empty_flat_game();
    EXPECT_TRUE(end_replay_recording(idle).empty());
    EXPECT_FALSE(idle.replay_frames);
    EXPECT_FALSE(idle.checksums);
}

TEST(Recording, TickTakesTheFirstChecksumWhenTheCounterReaches24) {
    Game g = empty_flat_game();
    g.win_condition = WinCondition::Never;  // an empty match must not end
    begin_replay_recording(g);
    // After 23 calls the counter stands at 23, one short of the first checksum.
    for (int i = 0; i < 23; ++i) advance_tick(g);
    EXPECT_TRUE(g.checksums->empty());
    advance_tick(g);
    ASSERT_EQ(g.checksums->size(), 1U);
    EXPECT_EQ((*g.checksums)[0].first, 24U);
    // Computing the sum again right after the tick gives the stored value, so the stored one
    // covers the state with the counter already at 24. The tick is hashed, so a sum taken before
    // the counter moved would differ.
    EXPECT_EQ((*g.checksums)[0].second, compute_checksum(g));
    for (int i = 0; i < 24; ++i) advance_tick(g);
    ASSERT_EQ(g.checksums->size(), 2U);
    EXPECT_EQ((*g.checksums)[1].first, 48U);
}
