/*
 * Checks the effects that run on a timer by calling each one directly on a small flat two-seat
 * game and reading back the changed state. Pending pay, regeneration and the healing aura are
 * checked by exact amounts and by the units they must leave alone. Star spawning is checked
 * against the match generator: a test copies it before the call, repeats the expected draws on the
 * copy and compares the two, so an extra or missing draw fails even when the star itself looks
 * right.
 */
#include <gtest/gtest.h>

#include "fmath.h"
#include "game.h"
#include "test_support.h"

using namespace quillmar;

namespace {

struct PeriodicFixture : ::testing::Test {
    Game g;
    void SetUp() override { g = quillmar::testing::flat_game(2); }
    Unit& add_unit(uint8_t owner, UnitType type, float x, float y, int32_t hp) {
        return quillmar::testing::add_unit(g, owner, type, x, y, hp);
    }
    Building& hematite(uint8_t owner) { return quillmar::testing::building_of(g, owner, BuildingKind::Hematite); }
};

}  // namespace

TEST_F(PeriodicFixture, PendingHematiteIsPaidOnce) {
    g.buffs[0].pending_hematite = 50;
    g.buffs[1].pending_hematite = -3;
    g.resources[0] = 10;
    pay_pending_hematite(g);
    EXPECT_EQ(g.resources[0], 60);
    EXPECT_EQ(g.buffs[0].pending_hematite, 0);
    EXPECT_EQ(g.buffs[1].pending_hematite, -3) << "non-positive amounts stay";
    // The seat already holds 60, so this sum would pass the 32-bit limit.
    g.buffs[0].pending_hematite = INT32_MAX;
    pay_pending_hematite(g);
    EXPECT_EQ(g.resources[0], INT32_MAX) << "saturates instead of wrapping";
}

TEST_F(PeriodicFixture, RegenerationStopsAtTheMaximum) {
    g.buffs[0].health_regen = 10;
    // Only 5 of the 10 fit: the Circle's maximum is 60, and the Square below likewise stops at
    // 100.
    add_unit(0, UnitType::Circle, 500, 500, 55);
    add_unit(0, UnitType::Square, 520, 500, 95);
    add_unit(0, UnitType::Square, 540, 500, 150);  // above its maximum: untouched
    add_unit(1, UnitType::Square, 560, 500, 10);   // seat without regeneration
    // The multiplier counts towards the maximum, so 140 has room for the full 10.
    g.buffs[0].hp_mult[idx(UnitType::Triangle)] = 1.5f;
    add_unit(0, UnitType::Triangle, 580, 500, 140);
    regenerate_units(g);
    EXPECT_EQ(g.units[0].hp, 60);
    EXPECT_EQ(g.units[1].hp, 100);
    EXPECT_EQ(g.units[2].hp, 150);
    EXPECT_EQ(g.units[3].hp, 10);
    EXPECT_EQ(g.units[4].hp, 150);
}

TEST_F(PeriodicFixture, HealingAuraReachesOwnUnitsWithin120) {
    Building& hem = hematite(0);
    hem.upgrades[idx(UpgradeKind::HealingAura)] = 1;
    std::vector<HealingAuraCentre> centres;
    healing_aura_centres(g.buildings, centres);
    ASSERT_EQ(centres.size(), 1U);
    // Mean of the producers' and the Hematite's positions; towers excluded.
    float sx = 0, sy = 0;
    // Summed in list order because the centre is compared for exact float equality. Four buildings
    // of the seat count, hence the division by 4.
    for (const Building& b : g.buildings)
        if (b.owner == 0 && b.kind != BuildingKind::ArrowTower) sx += b.x, sy += b.y;
    EXPECT_EQ(centres[0].centre, (Vec2{sx / 4.0f, sy / 4.0f}));

    // A second upgraded Hematite gives a second, equal centre, but a unit
    // still heals by 1 per aura tick.
    Building second = hem;
    second.id = g.next_entity_id++;
    g.buildings.push_back(second);
    // The same vector is passed again and must end with 2 entries, not 3, so old centres are
    // dropped first.
    healing_aura_centres(g.buildings, centres);
    ASSERT_EQ(centres.size(), 2U);
    EXPECT_EQ(centres[0].centre, centres[1].centre);
    const Vec2 c = centres[0].centre;
    add_unit(0, UnitType::Square, c.x + 120.0f, c.y, 50);   // exactly 120: healed
    add_unit(1, UnitType::Square, c.x + 120.0f, c.y, 50);   // other seat: not
    add_unit(0, UnitType::Square, c.x + 120.5f, c.y, 50);   // just outside
    add_unit(0, UnitType::Square, c.x, c.y, 100);           // full
    apply_healing_aura(g);
    EXPECT_EQ(g.units[0].hp, 51);
    EXPECT_EQ(g.units[1].hp, 50);
    EXPECT_EQ(g.units[2].hp, 50);
    EXPECT_EQ(g.units[3].hp, 100);
}

TEST_F(PeriodicFixture, TickRunsRegenAndAuraAtZeroButNoStar) {
    g.buffs[0].health_regen = 5;
    add_unit(0, UnitType::Square, 1250, 1250, 50);
    const size_t stars = g.stars.size();
    advance_tick(g);
    EXPECT_EQ(g.units[0].hp, 55);
    EXPECT_EQ(g.stars.size(), stars);
}

TEST_F(PeriodicFixture, StarSpawnDrawsPositionThenTier) {
    GameRng replay = g.rng;
    const size_t before = g.stars.size();
    const EntityId id = g.next_entity_id;
    spawn_star(g);
    // Replay the draws by hand: tries until a point passes, then the tier.
    for (int t = 0; t < kStarSpawnTries; ++t) {
        const float x = replay.gen_range_f32(100.0f, 2400.0f);
        const float y = replay.gen_range_f32(100.0f, 2400.0f);
        bool near = false;
        // 160000 is 400 squared. A rejected point has cost two float draws but no tier draw. Flat
        // terrain rejects nothing here, so distance is the one test to replay.
        for (Vec2 p : g.map.spawn_positions) near |= dist_sq(x, y, p.x, p.y) < 160000.0f;
        if (near) continue;
        const uint32_t v = replay.gen_below(10);
        ASSERT_EQ(g.stars.size(), before + 1);
        const Star& s = g.stars.back();
        EXPECT_EQ(s.x, x);
        EXPECT_EQ(s.home_y, y);
        EXPECT_EQ(s.id, id);
        // Of the ten values, 0 to 5 give Weak, 6 to 8 Medium and 9 Strong: odds of 6, 3 and 1 in
        // 10.
        EXPECT_EQ(s.tier, v <= 5 ? StarTier::Weak : v <= 8 ? StarTier::Medium : StarTier::Strong);
        EXPECT_EQ(s.hp, s.max_hp);
        break;
    }
    EXPECT_EQ(g.rng, replay);
    EXPECT_EQ(g.next_entity_id, id + 1);
}

TEST_F(PeriodicFixture, StarSpawnGivesUpAfterFiftyTriesOfTwoDraws) {
    // Every cell a mountain: each try costs its two float draws and fails.
    std::fill(g.map.terrain.begin(), g.map.terrain.end(), TerrainCell::Mountain);
    GameRng replay = g.rng;
    // Fifty tries of two floats, one word each, and no tier draw after the last failure.
    for (int i = 0; i < 100; ++i) replay.next_u32();
    const size_t before = g.stars.size();
    spawn_star(g);
    EXPECT_EQ(g.stars.size(), before);
    EXPECT_EQ(g.rng, replay);
}

TEST(StarTiers, NewStarTable) {
    const Star strong = new_star(1, StarTier::Strong, 5, 6);
    EXPECT_EQ(strong.hp, 1500);
    // Strong starts with a shorter pulse cooldown than Medium, while Weak starts at 0.
    EXPECT_EQ(strong.pulse_cooldown, 240U);
    const Star medium = new_star(2, StarTier::Medium, 5, 6);
    EXPECT_EQ(medium.max_hp, 750);
    EXPECT_EQ(medium.pulse_cooldown, 300U);
    const Star weak = new_star(3, StarTier::Weak, 5, 6);
    EXPECT_EQ(weak.hp, 300);
    EXPECT_EQ(weak.pulse_cooldown, 0U);
    EXPECT_FALSE(weak.is_aggroed);
}
