/*
 * Checks the economy rules on small flat maps whose nodes, buildings and resources are set by
 * hand: who controls a node, what income it pays, and how producers turn resources into units.
 * Most tests call one simulation step directly, such as the income or production step, so nothing
 * else moves between setup and check. The parity test runs whole ticks instead, because the tick
 * number decides whether income is paid.
 */
#include <gtest/gtest.h>

#include "fmath.h"
#include "game.h"
#include "test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// The grid has to be rebuilt first: control is worked out from both the unit list and the grid,
// and units added by hand are not in the grid yet.
void rebuild_and_control(Game& g) {
    rebuild_unit_grid(g.unit_grid, g.units);
    update_node_control(g.map.resource_nodes, g.units, g.unit_grid);
}

}  // namespace

TEST(NodeControl, MajorityTiesAndRange) {
    Game g = flat_game(3);
    g.map.resource_nodes = {ResourceNode{1000, 1000, 1.0f, {}}, ResourceNode{1600, 1600, 1.0f, {}},
                            ResourceNode{2000, 400, 1.0f, {}}, ResourceNode{400, 2000, 1.0f, {}}};
    // Node 0: seats 0 and 1 with three each, seat 2 with one: a tie for the top.
    for (int i = 0; i < 3; ++i) {
        add_unit(g, 0, UnitType::Square, 1000.0f + 10.0f * static_cast<float>(i), 1000);
        add_unit(g, 1, UnitType::Square, 1000, 1010.0f + 10.0f * static_cast<float>(i));
    }
    add_unit(g, 2, UnitType::Square, 990, 990);
    // Node 1: one unit of seat 2 at exactly 120.
    add_unit(g, 2, UnitType::Circle, 1720, 1600);
    // Node 2: a unit just beyond 120.
    add_unit(g, 1, UnitType::Circle, 2000, 520.01f);
    g.map.resource_nodes[3].controlled_by = 1;  // no memory: nobody near now
    rebuild_and_control(g);
    EXPECT_FALSE(g.map.resource_nodes[0].controlled_by);
    EXPECT_EQ(g.map.resource_nodes[1].controlled_by, 2);
    EXPECT_FALSE(g.map.resource_nodes[2].controlled_by);
    EXPECT_FALSE(g.map.resource_nodes[3].controlled_by);
}

TEST(Income, PaidOnEvenTicksToSeatsWithAProducer) {
    Game g = flat_game(2);
    g.map.resource_nodes = {ResourceNode{1000, 1000, 0.5f, 0}, ResourceNode{1200, 1200, 2.0f, 0},
                            ResourceNode{1400, 1400, 1.99f, 1}};
    g.base_income[0] = 4;
    g.resources = {};
    pay_income(g);
    // Richness 0.5 would truncate to 0 but pays 1, so a poor node still yields something. Seat 1's
    // 1.99 truncates to 1.
    EXPECT_EQ(g.resources[0], 7) << "1 + 2 + base income 4";
    EXPECT_EQ(g.resources[1], 1);

    // Mining levels raise each node's yield; the rate multiplier scales the node income.
    building_of(g, 1, BuildingKind::Hematite).upgrades[idx(UpgradeKind::MiningRate)] = 2;  // m = 1.5
    g.buffs[1].resource_rate_mult = 1.5f;
    g.resources = {};
    pay_income(g);
    // The truncation between the two factors matters: 1.99 x 1.5 x 1.5 in one go would be about
    // 4.48 and pay 4.
    EXPECT_EQ(g.resources[1], 3) << "trunc(1.99 x 1.5) = 2, times 1.5 = 3";

    // Without a producer nothing is paid, base income included.
    std::erase_if(g.buildings, [](const Building& b) { return b.owner == 0 && is_producer(b.kind); });
    // Seat 0 still controls two nodes and has a base income of 4, so a zero here comes from the
    // missing producer alone.
    g.resources = {};
    pay_income(g);
    EXPECT_EQ(g.resources[0], 0);
}

TEST(Income, TickParity) {
    Game g = flat_game(2);
    g.base_income[0] = 5;
    g.resources = {};
    // The first call starts on odd tick 1 and pays nothing; the second starts on tick 2 and pays
    // 5. The parity that counts is the one on entry.
    g.tick = 1;
    advance_tick(g);
    EXPECT_EQ(g.resources[0], 0);
    advance_tick(g);
    EXPECT_EQ(g.resources[0], 5);
}

TEST(Income, SaturatesInsteadOfWrapping) {
    Game g = flat_game(2);
    g.base_income[0] = INT32_MAX;
    // The plain sum would overflow int32_t, which is undefined for signed integers, so the payment
    // has to clamp.
    g.resources[0] = INT32_MAX - 1;
    pay_income(g);
    EXPECT_EQ(g.resources[0], INT32_MAX);
}

TEST(Production, Thresholds) {
    // Steps per unit by upgrade level. From level 5 on the count stays at 15, and UINT32_MAX
    // checks that a huge level does not wrap.
    const std::pair<uint32_t, uint32_t> by_level[] = {{0, 48}, {1, 40}, {2, 33}, {3, 26}, {4, 19},
                                                      {5, 15}, {9, 15}, {UINT32_MAX, 15}};
    for (auto [level, steps] : by_level) EXPECT_EQ(production_threshold(level, 1.0f), steps) << level;
    // The second argument is a speed that divides the count: 48 / 2 = 24 and 48 / 0.5 = 96.
    EXPECT_EQ(production_threshold(0, 2.0f), 24U);
    EXPECT_EQ(production_threshold(0, 0.5f), 96U);
    EXPECT_EQ(production_step_cost(1.0f), 3);
    // 3 x 1.5 = 4.5 becomes 5, so the cost is not truncated; a NaN multiplier costs 0.
    EXPECT_EQ(production_step_cost(1.5f), 5);
    EXPECT_EQ(production_step_cost(std::nanf("")), 0);
}

TEST(Production, PaysEverySecondStepAndStalls) {
    Game g = flat_game(2);
    Building& rax = building_of(g, 0, BuildingKind::Squarracks);
    rax.spawn_toggle = true;
    // One short of the step cost of 3. A step from even progress charges nothing, yet it still
    // needs the full cost in hand.
    g.resources[0] = 2;
    run_production(g);
    EXPECT_EQ(rax.spawn_progress, 0U) << "stalls at even progress too";
    g.resources[0] = 3;
    rax.spawn_progress = 1;
    run_production(g);
    EXPECT_EQ(g.resources[0], 0);
    EXPECT_EQ(rax.spawn_progress, 2U);

    // A whole unit: 48 steps, 24 payments of 3.
    rax.spawn_progress = 0;
    g.resources[0] = 1000;
    // Steps from odd progress pay, so these 47 make 23 payments and leave progress at 47. The next
    // step makes the 24th payment and spawns the unit, for 24 x 3 = 72 in total.
    for (int i = 0; i < 47; ++i) run_production(g);
    EXPECT_TRUE(g.units.empty());
    const EntityId next = g.next_entity_id;
    run_production(g);
    ASSERT_EQ(g.units.size(), 1U);
    EXPECT_EQ(g.resources[0], 1000 - 72);
    EXPECT_EQ(rax.spawn_progress, 0U);
    const Unit& u = g.units[0];
    EXPECT_EQ(u.id, next);
    EXPECT_EQ(u.unit_type, UnitType::Square);
    EXPECT_EQ(u.x, rax.x + 32.0f);
    EXPECT_EQ(u.y, rax.y + 32.0f);
    // The expected value goes through the same fatan2, so exact equality holds whatever its
    // rounding. The diagonal offset is an eighth of a turn, less a quarter turn.
    EXPECT_EQ(u.facing, fatan2(32.0f, 32.0f) - kPi * 0.5f);
    EXPECT_EQ(u.hp, 100);
}

TEST(Production, NewUnitsFollowTheBuildingWalk) {
    Game g = flat_game(2);
    g.buffs[1].hp_mult[idx(UnitType::Circle)] = 1.5f;
    for (Building& b : g.buildings) {
        if (!is_producer(b.kind)) continue;
        b.spawn_toggle = true;
        // One step short of the 48 of level 0, so each enabled producer finishes in the same run.
        b.spawn_progress = 47;
    }
    g.resources = {1000, 1000};
    g.buildings[0].spawn_toggle = false;  // seat 0's Squarracks is off
    run_production(g);
    // Three producers per seat make six, less the one switched off. Seat 0 therefore fills indices
    // 0 and 1, and seat 1 fills 2 to 4.
    ASSERT_EQ(g.units.size(), 5U);
    EXPECT_EQ(g.units[0].unit_type, UnitType::Circle);
    EXPECT_EQ(g.units[0].owner, 0);
    EXPECT_EQ(g.units[2].unit_type, UnitType::Square);
    EXPECT_EQ(g.units[2].owner, 1);
    EXPECT_EQ(g.units[3].hp, 90) << "60 x 1.5";
    // Consecutive ids show that they are handed out in the order the buildings are walked.
    for (size_t i = 1; i < g.units.size(); ++i) EXPECT_EQ(g.units[i].id, g.units[i - 1].id + 1);
}

TEST(Production, SpawnPointSkipsBlockedAndMountainCells) {
    Game g = flat_game(2);
    Building& rax = building_of(g, 0, BuildingKind::Squarracks);
    rax.spawn_toggle = true;
    rax.spawn_progress = 47;
    auto cell_index = [&](float x, float y) {
        const Cell c = cell_of(x, y);
        return static_cast<size_t>(c.y) * g.map.grid_width + static_cast<size_t>(c.x);
    };
    // Closes both corners at +32 in x, one through the blocked grid and one through the terrain,
    // so each kind of obstacle is tested. The spawn then falls to the corner at -32, +32.
    g.map.blocked.cells[cell_index(rax.x + 32, rax.y + 32)] = 1;
    g.map.terrain[cell_index(rax.x + 32, rax.y - 32)] = TerrainCell::Mountain;
    run_production(g);
    ASSERT_EQ(g.units.size(), 1U);
    EXPECT_EQ(g.units[0].x, rax.x - 32.0f);
    EXPECT_EQ(g.units[0].y, rax.y + 32.0f);
}
