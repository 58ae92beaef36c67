/*
 * Exercises the movement phase on small hand-built matches, then whole ticks in the closing
 * scenarios. Most tests start from an empty field, place units, write orders straight into them,
 * set the tick number and run one phase at a time. Results are read back from the units, from the
 * per-unit scan and engaged arrays, and from the flow field cache. Those arrays are matched to
 * units by list index, and index parity against tick parity decides when a unit looks for enemies,
 * so the order in which units are added is part of each setup.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fmath.h"
#include "game.h"
#include "test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A flat match with no buildings and no stars, so only the units under test
// push, block or engage.
Game open_field() {
    Game g = flat_game(2);
    g.buildings.clear();
    g.stars.clear();
    g.buildings_dirty = true;
    // The blocked grid is derived from the building list and the cached fields from that grid, so
    // both are renewed after the list is emptied. Otherwise units would still route around
    // buildings that are gone.
    rebuild_blocked_grid(g.map, g.buildings);
    clear_flow_field_cache(g.flow_cache);
    return g;
}

// Writes one cell by row-major index and nothing else. Clearance and cached fields keep describing
// the old terrain until terrain_changed runs, which matters for mountains. An index past the end
// throws through at().
void set_terrain(Game& g, int32_t col, int32_t row, TerrainCell t) {
    g.map.terrain.at(static_cast<size_t>(row) * g.map.grid_width + static_cast<size_t>(col)) = t;
}

// Marks a cell without adding a building, so the mark lasts only until rebuild_blocked_grid next
// derives the grid from the building list.
void set_blocked(Game& g, int32_t col, int32_t row) {
    g.map.blocked.cells.at(static_cast<size_t>(row) * g.map.grid_width + static_cast<size_t>(col)) = 1;
}

// Terrain edited by hand invalidates what was derived from it at set-up.
void terrain_changed(Game& g) {
    g.clearance = compute_clearance_field(g.map);
    clear_flow_field_cache(g.flow_cache);
}

// One movement phase as the tick runs it: the first unit grid is built from
// the current positions.
void move_once(Game& g, const LevelTable& levels = {}) {
    // The tick number is left as the caller wrote it. Tests pick the parity by setting g.tick
    // first, and two calls in a row run two phases under the same number.
    rebuild_unit_grid(g.unit_grid, g.units);
    move_units(g, levels);
}

// Returns an index because a reference could dangle once a later add grows the list. The index
// also fixes the unit's parity. Enemies that must stay put are added as Defensive, since the
// default stance would send them after the unit under test.
size_t add(Game& g, uint8_t owner, UnitType type, float x, float y, Stance stance = Stance::Attack) {
    add_unit(g, owner, type, x, y).stance = stance;
    return g.units.size() - 1;
}

// `count` units in a column from (x, y0) downward, `gap` apart; their ids.
std::vector<EntityId> column(Game& g, uint8_t owner, UnitType type, float x, float y0, float gap, int count) {
    // Ids are collected instead of indexes because group orders name units by id, and indexes
    // shift when a unit is removed. With y0 1180, gap 15 and count 4 the units stand at y 1180,
    // 1195, 1210 and 1225.
    std::vector<EntityId> ids;
    for (int k = 0; k < count; ++k) ids.push_back(add_unit(g, owner, type, x, y0 + gap * static_cast<float>(k)).id);
    return ids;
}

float dist(const Unit& u, float x, float y) { return fsqrt(dist_sq(u.x, u.y, x, y)); }
float dist(const Unit& a, const Unit& b) { return dist(a, b.x, b.y); }

}  // namespace

// Brackets the search radius from both sides: 120 for Square and Triangle, 200 for Circle. At
// coordinates near 1120 neighbouring floats are about 0.0001 apart, so the extra 0.01 survives the
// addition to 1000 and really lies outside.
TEST(Acquisition, RadiusIsInclusiveAndOnlyInTheTickOfTheUnitsParity) {
    struct Case {
        UnitType type;
        float gap;
        bool acquires;
    };
    const Case cases[] = {
        {UnitType::Square, 120.0f, true},   {UnitType::Square, 120.01f, false},
        {UnitType::Triangle, 120.0f, true}, {UnitType::Circle, 200.0f, true},
        {UnitType::Circle, 200.01f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        Game g = open_field();
        const size_t me = add(g, 0, c.type, 1000, 1000);  // index 0: even ticks
        const size_t enemy = add(g, 1, UnitType::Square, 1000.0f + c.gap, 1000, Stance::Defensive);
        g.tick = 1;
        move_once(g);
        EXPECT_FALSE(g.units[me].target) << "odd tick, even index";
        g.tick = 2;
        move_once(g);
        const Unit& u = g.units[me];
        // Asserted, not just expected, because the lines below dereference the target.
        ASSERT_EQ(u.target.has_value(), c.acquires);
        if (!c.acquires) continue;
        EXPECT_EQ(*u.target, g.units[enemy].id);
        EXPECT_TRUE(u.attack_moving);
        EXPECT_EQ(u.return_point, (Vec2{1000, 1000}));
        EXPECT_FALSE(u.destination) << "the destination follows in the next tick";
        // The tick number is still 2. The destination comes from the target already held, one
        // phase after acquisition, and equals the enemy's position because that enemy has not
        // moved.
        move_once(g);
        EXPECT_EQ(g.units[me].destination, (Vec2{g.units[enemy].x, g.units[enemy].y}));
    }
}

// A tie must be broken the same way on each run, so the winner is fixed by the order in which the
// grid is walked, not by distance alone.
TEST(Acquisition, EqualDistanceGoesToTheFirstUnitOfTheGridWalk) {
    struct Case {
        Vec2 listed_first;
        Vec2 listed_second;
        bool first_wins;
    };
    const Case cases[] = {
        // Rows are walked from the top: the unit in the earlier row wins.
        {{1110, 1010}, {1010, 910}, false},
        // Same cell: insertion order, which is list order.
        {{1070, 1078}, {1078, 1070}, true},
    };
    for (const Case& c : cases) {
        Game g = open_field();
        add(g, 0, UnitType::Square, 1010, 1010);
        const size_t a = add(g, 1, UnitType::Square, c.listed_first.x, c.listed_first.y, Stance::Defensive);
        const size_t b = add(g, 1, UnitType::Square, c.listed_second.x, c.listed_second.y, Stance::Defensive);
        // The case only tests the tie if the squared distances match exactly: 100 squared for both
        // units in the first case, 60 squared plus 68 squared = 8224 in the second, where the
        // offsets are swapped.
        ASSERT_EQ(dist_sq(1010, 1010, g.units[a].x, g.units[a].y), dist_sq(1010, 1010, g.units[b].x, g.units[b].y));
        move_once(g);
        ASSERT_TRUE(g.units[0].target);
        EXPECT_EQ(*g.units[0].target, g.units[c.first_wins ? a : b].id);
    }
}

// An attack-moving unit gets a scan point instead of a target. It steers toward that point while
// its order stays untouched, so destination and attack_moving must both survive the engagement.
TEST(Acquisition, AttackMoveNeverAcquiresButTurnsTowardEnemiesAndStopsWhenEngaged) {
    Game g = open_field();
    const size_t me = add(g, 0, UnitType::Square, 1010, 1010);
    g.units[me].destination = Vec2{1610, 1010};
    g.units[me].attack_moving = true;
    const size_t enemy = add(g, 1, UnitType::Square, 1010, 1090, Stance::Defensive);

    move_once(g);
    EXPECT_EQ(g.movement.scan[me], (Vec2{1010, 1090}));
    EXPECT_GT(g.units[me].y, 1010.0f) << "turned toward the enemy, not the destination";
    EXPECT_EQ(g.units[me].x, 1010.0f);

    bool stopped = false;
    // The enemy is 80 away and a Square covers 1.5 per phase, so 45 steps bring it to 12.5, inside
    // the engagement distance of 13. The limit of 80 leaves slack and ends the loop if it never
    // engages.
    for (uint32_t t = 1; t < 80 && !stopped; ++t) {
        g.tick = t;
        // Taken before the phase so that the phase which first reports the unit as engaged can be
        // shown to have left it exactly where it was.
        const Vec2 before{g.units[me].x, g.units[me].y};
        move_once(g);
        EXPECT_FALSE(g.units[me].target);
        stopped = g.movement.engaged[me] == 1;
        if (stopped) {
            EXPECT_EQ((Vec2{g.units[me].x, g.units[me].y}), before);
        }
    }
    ASSERT_TRUE(stopped);
    EXPECT_LE(dist(g.units[me], g.units[enemy]), 13.0f);
    EXPECT_TRUE(g.units[me].attack_moving);
    EXPECT_EQ(g.units[me].destination, (Vec2{1610, 1010}));
}

// A scan result is refreshed every second tick and reused in between. The unit at (500, 500) only
// takes index 0, which gives the unit under test an odd index and so odd scan ticks.
TEST(Acquisition, ScanEntriesOfTheOtherParityAreKeptEvenWhenStale) {
    Game g = open_field();
    add(g, 0, UnitType::Square, 500, 500);
    const size_t me = add(g, 0, UnitType::Square, 1010, 1010);  // odd index
    g.units[me].destination = Vec2{1010, 1610};
    g.units[me].attack_moving = true;
    const size_t enemy = add(g, 1, UnitType::Square, 1090, 1010, Stance::Defensive);
    g.tick = 1;
    move_once(g);
    ASSERT_EQ(g.movement.scan[me], (Vec2{1090, 1010}));
    // Now a plain move, and the enemy gone: the even tick leaves the entry alone.
    g.units[me].attack_moving = false;
    // The enemy is last in the list, so removing it leaves the other indexes alone and scan entry
    // 1 still belongs to the same unit.
    g.units.erase(g.units.begin() + static_cast<std::ptrdiff_t>(enemy));
    const float x_before = g.units[me].x;
    g.tick = 2;
    move_once(g);
    EXPECT_EQ(g.movement.scan.size(), 2U);
    EXPECT_EQ(g.movement.scan[me], (Vec2{1090, 1010}));
    EXPECT_GT(g.units[me].x, x_before) << "still steering toward the scanned point";
    // On the unit's own parity the entry is worked out afresh. A plain move has no use for a scan
    // point, so it becomes empty.
    g.tick = 3;
    move_once(g);
    EXPECT_FALSE(g.movement.scan[me]);
}

TEST(Acquisition, LostTargetSendsTheUnitBackToItsReturnPointWithAttackMoveOff) {
    Game g = open_field();
    const size_t me = add(g, 0, UnitType::Square, 1000, 1000);
    add(g, 1, UnitType::Square, 1100, 1000, Stance::Defensive);
    move_once(g);
    ASSERT_TRUE(g.units[me].target);
    // Twenty phases at 1.5 make at most 30 units of chase, which leaves the unit well short of the
    // enemy at x 1100 and still in pursuit when that enemy disappears.
    for (uint32_t t = 1; t <= 20; ++t) {
        g.tick = t;
        move_once(g);
    }
    EXPECT_GT(g.units[me].x, 1020.0f) << "chasing";

    // The target dies; another enemy stands within reach of the way back.
    g.units.pop_back();
    // The newcomer takes the dead enemy's index, but targets are held by id, so it does not pass
    // for the old one. It is about 108 from the return point and about 100 from the chaser, inside
    // the radius of 120 for the whole way back.
    const size_t other = add(g, 1, UnitType::Square, 1040, 1100, Stance::Defensive);
    const EntityId other_id = g.units[other].id;
    // An odd tick with an even index: the lost target is dealt with at once, without waiting for
    // the tick in which the unit may search.
    g.tick = 21;
    move_once(g);
    const Unit& u = g.units[me];
    EXPECT_FALSE(u.target);
    EXPECT_FALSE(u.attack_moving);
    EXPECT_FALSE(u.return_point);
    EXPECT_EQ(u.destination, (Vec2{1000, 1000}));

    // Declared outside the loop so that the tick numbers, and with them the parity, run on into
    // the last two phases.
    uint32_t t = 22;
    for (; g.units[me].destination && t < 200; ++t) {
        g.tick = t;
        move_once(g);
        EXPECT_FALSE(g.units[me].target) << "no acquisition while walking back";
    }
    ASSERT_FALSE(g.units[me].destination);
    EXPECT_NEAR(dist(g.units[me], 1000, 1000), 0.0f, 1.0f);
    // Two consecutive ticks contain one even tick whatever the walk back took, so the idle unit
    // gets exactly one chance to acquire.
    for (uint32_t k = 0; k < 2; ++k, ++t) {
        g.tick = t;
        move_once(g);
    }
    EXPECT_EQ(g.units[me].target, other_id);
}

TEST(Acquisition, DefensiveUnitNeverAcquiresButIsScannedAndEngagedOnAttackMove) {
    Game g = open_field();
    const size_t me = add(g, 0, UnitType::Square, 1000, 1000, Stance::Defensive);
    add(g, 1, UnitType::Square, 1050, 1000, Stance::Defensive);
    // Four ticks cover both parities twice, so a missing target cannot be put down to the wrong
    // tick.
    for (uint32_t t = 0; t < 4; ++t) {
        g.tick = t;
        move_once(g);
    }
    EXPECT_FALSE(g.units[me].target);
    EXPECT_EQ(g.units[me].x, 1000.0f);

    g.units[me].destination = Vec2{1000, 1600};
    g.units[me].attack_moving = true;
    bool engaged = false;
    for (uint32_t t = 4; t < 80 && !engaged; ++t) {
        g.tick = t;
        move_once(g);
        // Tick 4 is the first with the attack move set and is even like the index, so the enemy 50
        // away shows up in the scan at once.
        if (t == 4) {
            EXPECT_EQ(g.movement.scan[me], (Vec2{1050, 1000}));
        }
        engaged = g.movement.engaged[me] == 1;
    }
    EXPECT_TRUE(engaged);
    EXPECT_FALSE(g.units[me].target);
}

// Reaching a patrol end swaps destination and origin instead of clearing the order. The unit
// starts 0.5 short, less than its step of 1.5, and must land exactly on 1030 without overshooting.
// The offset is set only to show that the turn drops it.
TEST(Steering, PatrolTurnsAroundAtEitherEndAndKeepsAttackMove) {
    Game g = open_field();
    const size_t me = add(g, 0, UnitType::Square, 1029.5f, 1000);
    Unit& u = g.units[me];
    u.destination = Vec2{1030, 1000};
    u.patrol_origin = Vec2{1000, 1000};
    u.attack_moving = true;
    u.formation_offset = Vec2{0, 0};
    move_once(g);
    EXPECT_EQ(g.units[me].destination, (Vec2{1000, 1000}));
    EXPECT_EQ(g.units[me].patrol_origin, (Vec2{1030, 1000}));
    EXPECT_TRUE(g.units[me].attack_moving);
    EXPECT_FALSE(g.units[me].formation_offset);
    EXPECT_EQ(g.units[me].x, 1030.0f);

    // The 30 units back take about 20 phases. The loop also ends if the destination is cleared,
    // because an empty optional never equals a point, and the check below then fails.
    for (uint32_t t = 1; t < 40 && g.units[me].destination == Vec2{1000, 1000}; ++t) {
        g.tick = t;
        move_once(g);
    }
    EXPECT_EQ(g.units[me].destination, (Vec2{1030, 1000})) << "back at the origin, heading out again";
    EXPECT_TRUE(g.units[me].attack_moving);
}

TEST(Steering, ArrivalWithinOneOrTenInFormation) {
    struct Case {
        float start_gap;  // a Square steps 1.5 toward the goal first
        bool formation;
        bool arrives;
    };
    const Case cases[] = {
        {2.4f, false, true}, {2.6f, false, false}, {11.4f, true, true}, {11.6f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_gap);
        Game g = open_field();
        const size_t me = add(g, 0, UnitType::Square, 1000, 1010);
        Unit& u = g.units[me];
        u.attack_moving = true;
        if (c.formation) {
            u.destination = Vec2{1005, 1010};
            // The goal is destination plus offset, for a gap of 11.6 the point 1005 + 6.6 =
            // 1011.6. After the step the bare destination is only 3.5 away, so the last case would
            // arrive if distance were measured to it.
            u.formation_offset = Vec2{c.start_gap - 5.0f, 0};
        } else {
            u.destination = Vec2{1000.0f + c.start_gap, 1010};
        }
        move_once(g);
        EXPECT_NEAR(g.units[me].x, 1001.5f, 1e-4f);
        EXPECT_EQ(!g.units[me].destination, c.arrives);
        EXPECT_EQ(!g.units[me].attack_moving, c.arrives);
        // Arrival clears the offset together with the order. Cases without a formation never had
        // one, hence the second half of the condition.
        EXPECT_EQ(!g.units[me].formation_offset, c.arrives || !c.formation);
    }
}

TEST(Steering, AtMostSixNewFlowFieldsPerTickTheMostWantedFirst) {
    Game g = open_field();
    // Seven goal cells, one unit each, except the last in (column, row) order
    // which two units want; it ranks first, and the sixth cell waits.
    const float xs[] = {300, 500, 700, 900, 1100, 1300, 1500};
    for (size_t k = 0; k < 7; ++k) {
        const size_t i = add(g, 0, UnitType::Square, xs[k], 300);
        g.units[i].destination = Vec2{xs[k] + 10, 2000};
    }
    const size_t extra = add(g, 0, UnitType::Square, 1700, 300);
    // x 1510 lies in the same 20-wide cell as the goal of the unit at 1500, which gives that cell
    // its second vote.
    g.units[extra].destination = Vec2{1510, 2000};

    move_once(g);
    EXPECT_EQ(flow_field_count(g.flow_cache), 6U);
    const Cell waiting = cell_of(1310, 2000);
    EXPECT_FALSE(find_flow_field(g.flow_cache, waiting));
    EXPECT_TRUE(find_flow_field(g.flow_cache, cell_of(1510, 2000)));
    for (size_t k = 0; k < 8; ++k) {
        // Index 5 wants the cell at x 1310. With no field for it the unit stands still instead of
        // walking blindly, while the other seven have moved.
        EXPECT_EQ(g.units[k].y == 300.0f, k == 5) << "unit " << k;
    }
    // The six fields from the first tick are found in the cache and cost nothing, so the waiting
    // cell now fits the budget.
    g.tick = 1;
    move_once(g);
    EXPECT_EQ(flow_field_count(g.flow_cache), 7U);
    EXPECT_GT(g.units[5].y, 300.0f);
}

// A formation unit aims at its own offset cell, which only one unit wants and which therefore
// ranks behind the six cells wanted twice. Until that field exists, the one for the plain
// destination has to keep the unit moving.
TEST(Steering, DestinationCellFieldServesWhenTheOffsetCellHasNoneYet) {
    Game g = open_field();
    // Six cells wanted by two units each use up the budget.
    for (int k = 0; k < 6; ++k) {
        // Twins start 40 apart, beyond the normal separation distance of 10, so they do not
        // disturb each other.
        for (int twin = 0; twin < 2; ++twin) {
            const float x = 200.0f + 300.0f * static_cast<float>(k) + 40.0f * static_cast<float>(twin);
            const size_t i = add(g, 0, UnitType::Square, x, 2400);
            g.units[i].destination = Vec2{200.0f + 300.0f * static_cast<float>(k), 100};
        }
    }
    const size_t me = add(g, 0, UnitType::Square, 1010, 1010);
    g.units[me].destination = Vec2{1010, 2010};
    g.units[me].formation_offset = Vec2{60, 0};
    const Cell dest = cell_of(1010, 2010);
    // Stored beforehand, so it uses none of the tick's budget: one stored field plus six new ones
    // give the seven counted below.
    store_flow_field(g.flow_cache, dest, compute_flow_field(dest, g.map, true, g.flow_scratch));
    move_once(g);
    EXPECT_FALSE(find_flow_field(g.flow_cache, cell_of(1070, 2010)));
    EXPECT_EQ(flow_field_count(g.flow_cache), 7U);
    EXPECT_GT(g.units[me].y, 1010.0f) << "steered by the destination's field";
    g.tick = 1;
    move_once(g);
    EXPECT_TRUE(find_flow_field(g.flow_cache, cell_of(1070, 2010)));
}

// The limit counts the destination's own field: 299 fillers make 300 and nothing is dropped, 300
// fillers make 301 and only the cell wanted this tick is kept.
TEST(Steering, CacheIsTrimmedToTheTicksGoalCellsOnlyAbove300Fields) {
    for (const int32_t junk : {299, 300}) {
        Game g = open_field();
        const size_t me = add(g, 0, UnitType::Square, 1010, 1010);
        g.units[me].destination = Vec2{1010, 2010};
        const Cell dest = cell_of(1010, 2010);
        store_flow_field(g.flow_cache, dest, compute_flow_field(dest, g.map, true, g.flow_scratch));
        // The fillers fill rows 1 to 3, for example k = 250 gives cell (50, 3). They are distinct
        // and none is the destination cell (50, 100), so the counts are exact.
        for (int32_t k = 0; k < junk; ++k) store_flow_field(g.flow_cache, Cell{k % 100, 1 + k / 100}, FlowField{});
        move_once(g);
        EXPECT_EQ(flow_field_count(g.flow_cache), junk == 300 ? 1U : 300U) << junk;
        EXPECT_TRUE(find_flow_field(g.flow_cache, dest));
    }
}

TEST(Steering, CircleHoldsWhileItsCooldownIsAboveTwelve) {
    for (const uint32_t cooldown : {13U, 12U}) {
        Game g = open_field();
        const size_t me = add(g, 0, UnitType::Circle, 1000, 1000);
        g.units[me].destination = Vec2{1500, 1000};
        g.units[me].attack_cooldown = cooldown;
        move_once(g);
        // One comparison covers both cases: the unit has to stand still at 13 and has to have
        // moved at 12, which pins the limit as strictly above twelve.
        EXPECT_EQ(g.units[me].x == 1000.0f && g.units[me].y == 1000.0f, cooldown == 13) << cooldown;
        EXPECT_EQ(g.units[me].attack_cooldown, cooldown) << "movement does not count cooldowns down";
    }
}

TEST(Steering, AttackTimerHoldsTheUnitAndCountsDown) {
    Game g = open_field();
    const size_t me = add(g, 0, UnitType::Square, 1000, 1000);
    g.units[me].destination = Vec2{1500, 1000};
    g.units[me].attack_timer = 2;
    move_once(g);
    EXPECT_EQ(g.units[me].attack_timer, 1U);
    EXPECT_EQ(g.units[me].x, 1000.0f);
    // The timer falls from 1 to 0 and the unit moves in the same phase, so counting down comes
    // before the decision to hold. A timer of 2 therefore costs one phase of movement.
    move_once(g);
    EXPECT_EQ(g.units[me].attack_timer, 0U);
    EXPECT_GT(g.units[me].x, 1000.0f);
    EXPECT_EQ(g.units[me].prev_x, 1000.0f);
}

// The factors multiply: type speed, buff, 8 percent per level, and 0.65 on a slope. The last case
// gives 3.125 x 1.5 x 1.24 x 0.65, about 3.778.
TEST(Steering, SpeedFromTypeBuffsMoveSpeedLevelsAndSlope) {
    struct Case {
        UnitType type;
        float buff;
        uint32_t level;
        bool slope;
        float speed;
    };
    const Case cases[] = {
        {UnitType::Square, 1.0f, 0, false, 1.5f},
        {UnitType::Circle, 1.0f, 0, false, 1.875f},
        {UnitType::Triangle, 1.0f, 0, false, 3.125f},
        {UnitType::Square, 1.0f, 0, true, 1.5f * 0.65f},
        {UnitType::Square, 1.2f, 2, false, 1.5f * 1.2f * 1.16f},
        {UnitType::Triangle, 1.5f, 3, true, 3.125f * 1.5f * 1.24f * 0.65f},
    };
    for (const Case& c : cases) {
        Game g = open_field();
        const size_t me = add(g, 0, c.type, 1010, 1010);
        g.units[me].destination = Vec2{1810, 1010};
        g.buffs[0].speed_mult[idx(c.type)] = c.buff;
        // Cell (50, 50) spans 1000 to 1020 both ways and holds the starting point, so the slope
        // under the unit before the step is what slows it.
        if (c.slope) set_terrain(g, 50, 50, TerrainCell::Slope);
        LevelTable levels{};
        // Move-speed levels start at slot 6, one per unit type. The remaining slots stay zero from
        // the initialiser.
        levels[0].v[6 + idx(c.type)] = c.level;
        move_once(g, levels);
        const Unit& u = g.units[me];
        // The length of the step is compared, not the change in x, so the check does not depend on
        // the direction the field gives.
        EXPECT_NEAR(dist(u, 1010, 1010), c.speed, 1e-4f) << idx(c.type) << " level " << c.level;
        // Facing 0 points up, toward smaller y, and grows clockwise on screen. That is why x comes
        // first and y is negated; a step straight along x gives pi / 2.
        EXPECT_NEAR(u.facing, fatan2(u.x - 1010.0f, -(u.y - 1010.0f)), 1e-6f);
        EXPECT_GT(u.facing, 0.0f) << "heading toward increasing x";
    }
}

TEST(Separation, CoincidentUnitsSplitAlongTheIdAngle) {
    Game g = open_field();
    add(g, 0, UnitType::Square, 1000, 1000);
    g.next_entity_id = 7;
    add(g, 0, UnitType::Square, 1000, 1000);
    // Two units on one point have no direction between them, so their ids supply one. Converting
    // before subtracting lets a smaller first id give a negative angle instead of a wrapped
    // difference.
    const float angle = (static_cast<float>(g.units[0].id) - static_cast<float>(g.units[1].id)) * 1.618f;
    move_once(g);
    const float dx = g.units[0].x - g.units[1].x;
    const float dy = g.units[0].y - g.units[1].y;
    // Idle equal masses: each moves (0.25 x 3) x 1/2 along the angle, opposite ways.
    EXPECT_NEAR(fsqrt(dx * dx + dy * dy), 0.75f, 1e-5f);
    EXPECT_NEAR(dx / 0.75f, fcos(angle), 1e-4f);
    EXPECT_NEAR(dy / 0.75f, fsin(angle), 1e-4f);
    // Equal and opposite moves leave the sum of the positions at 2000.
    EXPECT_NEAR(g.units[0].x + g.units[1].x, 2000.0f, 1e-3f);
}

// Lighter units give way more, and the pair's total push is capped: overlaps of 10 and of 1 in the
// two Tactical cases both yield 1.5. Units exactly 10 apart only touch and stay put.
TEST(Separation, PushesByTheOtherUnitsShareOfMassAndBySpacing) {
    struct Case {
        UnitType first;
        UnitType second;
        float gap;
        Spacing spacing;
        float first_moves;
        float second_moves;
    };
    const Case cases[] = {
        // Overlap 2: u = min(1, 0.5) x 1 x 3 = 1.5, split 150/250 and 100/250.
        {UnitType::Square, UnitType::Triangle, 8.0f, Spacing::Normal, 0.9f, 0.6f},
        {UnitType::Square, UnitType::Square, 10.0f, Spacing::Normal, 0.0f, 0.0f},
        // Tactical spacing widens the radius to 30.
        {UnitType::Square, UnitType::Square, 20.0f, Spacing::Tactical, 0.75f, 0.75f},
        {UnitType::Circle, UnitType::Square, 29.0f, Spacing::Tactical, 0.5f * 3.0f * 100.0f / 160.0f,
         0.5f * 3.0f * 60.0f / 160.0f},
    };
    for (const Case& c : cases) {
        Game g = open_field();
        add(g, 0, c.first, 1000, 1000);
        add(g, 0, c.second, 1000.0f + c.gap, 1000);
        // Only the second unit is Tactical, yet both are pushed at gaps of 20 and 29, so the wider
        // spacing of either one holds for the pair.
        g.units[1].spacing = c.spacing;
        move_once(g);
        EXPECT_FLOAT_EQ(g.units[0].x, 1000.0f - c.first_moves) << c.gap;
        EXPECT_FLOAT_EQ(g.units[1].x, 1000.0f + c.gap + c.second_moves) << c.gap;
        EXPECT_EQ(g.units[0].y, 1000.0f);
    }
}

// Tries all eight directions, because a pair walk that left out one neighbour would let units
// overlap across just that cell border. To the right, for instance, x 1018 and 1022 lie on either
// side of 1020.
TEST(Separation, PairsInTheSameAndEveryNeighbouringBucketArePushedApart) {
    for (const float dy : {-4.0f, 0.0f, 4.0f}) {
        for (const float dx : {-4.0f, 0.0f, 4.0f}) {
            if (dx == 0.0f && dy == 0.0f) continue;
            Game g = open_field();
            // The first unit sits just inside the corner of its cell, the
            // second in the neighbouring cell in direction (dx, dy).
            const float x = 1000.0f + (dx < 0.0f ? 1.0f : dx > 0.0f ? 18.0f : 10.0f);
            const float y = 1000.0f + (dy < 0.0f ? 1.0f : dy > 0.0f ? 18.0f : 10.0f);
            add(g, 0, UnitType::Square, x, y);
            add(g, 0, UnitType::Square, x + dx, y + dy);
            ASSERT_NE(cell_of(x, y), cell_of(x + dx, y + dy));
            const float before = dist(g.units[0], g.units[1]);
            move_once(g);
            EXPECT_GT(dist(g.units[0], g.units[1]), before + 0.5f) << dx << ", " << dy;
        }
    }
}

TEST(Separation, FightingUnitsShoveLess) {
    Game g = open_field();
    add(g, 0, UnitType::Square, 1000, 1000);
    add(g, 0, UnitType::Square, 1008, 1000);
    // Far outside any contact, it exists so that the target id below belongs to a living unit; a
    // target that cannot be found would be dropped.
    const size_t far = add(g, 1, UnitType::Square, 2000, 2000, Stance::Defensive);
    g.units[1].target = g.units[far].id;  // l = 1
    g.units[1].attack_timer = 5;          // g = 0.7, and it holds still
    move_once(g);
    // u = 0.5 x 0.7 x 1, halved by equal masses.
    EXPECT_FLOAT_EQ(g.units[0].x, 1000.0f - 0.175f);
}

TEST(Separation, BuildingsAndStarsPushUnitsAway) {
    Game g = open_field();
    Building b;
    b.id = g.next_entity_id++;
    b.x = 1000;
    b.y = 1000;
    g.buildings.push_back(b);
    // The unit at (1020, 1000) is in cell (51, 50), whose centre is 31.6 from the building and so
    // beyond its footprint of 25. It starts on open ground and only the push moves it.
    rebuild_blocked_grid(g.map, g.buildings);
    g.stars.push_back(new_star(g.next_entity_id++, StarTier::Weak, 1500, 1500));
    add(g, 0, UnitType::Square, 1020, 1000);     // 20 from the building: min(10, 1) = 1
    add(g, 1, UnitType::Square, 1500, 1500);     // on the star: a fixed angle by id
    add(g, 1, UnitType::Square, 1500, 1460.5f);  // 39.5 from the star: min(1.5, 1) = 1
    // Overwritten after the add to fix the angle: 1003 mod 4 = 3 gives 3 pi / 2, whose sine of -1
    // turns the push of 0.5 into y 1499.5.
    g.units[1].id = 1003;
    move_once(g);
    EXPECT_FLOAT_EQ(g.units[0].x, 1021.0f);
    EXPECT_NEAR(g.units[1].x, 1500.0f + fcos(3.0f * kPi / 2.0f) * 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(g.units[1].y, 1499.5f) << "id 3 mod 4: angle 3 pi / 2";
    EXPECT_FLOAT_EQ(g.units[2].y, 1459.5f);
}

TEST(Separation, NeverMovesAUnitFromWalkableGroundIntoABlockedOrMountainCell) {
    for (const bool mountain : {false, true}) {
        SCOPED_TRACE(mountain);
        Game g = open_field();
        // A wall along column 50 (x 1000 to 1020).
        for (int32_t row = 40; row <= 60; ++row) {
            if (mountain) {
                set_terrain(g, 50, row, TerrainCell::Mountain);
            } else {
                set_blocked(g, 50, row);
            }
        }
        terrain_changed(g);
        // A wide-spaced neighbour shoves the first unit toward the wall and downward.
        const size_t me = add(g, 0, UnitType::Square, 999.9f, 1010);
        // About 26.8 away, inside the Tactical distance of 30. The first unit's share of the push
        // is 1.5 x 150 / 250 = 0.9, roughly 0.84 right and 0.34 down, which would carry it from x
        // 999.9 into column 50.
        add(g, 0, UnitType::Triangle, 975, 1000);
        g.units[me].spacing = Spacing::Tactical;
        // Head-on: the pushed point and the x slide are in the wall, the y slide is not.
        move_once(g);
        const Unit& u = g.units[me];
        EXPECT_LT(u.x, 1000.0f);
        EXPECT_GT(u.y, 1010.0f) << "slid along the wall";
        EXPECT_TRUE(is_walkable_point(g.map, u.x, u.y));
        // The neighbour keeps shoving in later phases, so the rule is checked after each one and
        // not only on first contact.
        for (uint32_t t = 1; t < 30; ++t) {
            g.tick = t;
            move_once(g);
            EXPECT_TRUE(is_walkable_point(g.map, g.units[me].x, g.units[me].y));
        }
    }
}

TEST(Separation, UnitsInsideAMountainOrUnderABuildingAreMovedOut) {
    Game g = open_field();
    for (int32_t col = 40; col <= 44; ++col) {
        for (int32_t row = 40; row <= 44; ++row) set_terrain(g, col, row, TerrainCell::Mountain);
    }
    terrain_changed(g);
    // Set directly, with no building behind it, so the unit there is moved because its cell is
    // blocked and not because a building pushes it.
    set_blocked(g, 60, 60);
    add(g, 0, UnitType::Square, 850, 850);    // centre of the mountain block
    add(g, 0, UnitType::Square, 1210, 1210);  // under a blocked cell
    add(g, 0, UnitType::Square, -30, 700);    // just off the map
    move_once(g);
    for (const Unit& u : g.units) EXPECT_TRUE(is_walkable_point(g.map, u.x, u.y)) << u.x << ", " << u.y;
    EXPECT_EQ(g.units[1].x, 1210.0f);
    // The unit goes to the centre of the cell above: row 59 has its centre at 59 x 20 + 10 = 1190.
    EXPECT_EQ(g.units[1].y, 1190.0f) << "the first walkable neighbour, upward";
    EXPECT_EQ(g.units[2].prev_x, -30.0f);
}

TEST(MovementRobustness, NonFiniteHugePositionsAndGarbageOrdersAreHarmless) {
    Game g = open_field();
    const float coords[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f, -25.0f, 1000.0f};
    // Mixes orders by index with different divisors, so combinations vary without randomness.
    // Coordinates are swapped for the destination, which keeps it apart from the position. Targets
    // are either an id no unit has or i / 2, which may belong to any unit, friend or foe.
    const auto garble = [&](Unit& u, size_t i, float a, float b) {
        u.destination = Vec2{b, a};
        u.attack_moving = i % 3 == 0;
        if (i % 2 == 0) u.formation_offset = Vec2{a, -b};
        if (i % 4 == 0) u.target = i % 8 == 0 ? UINT32_MAX : static_cast<EntityId>(i / 2);
        u.spacing = i % 5 == 0 ? Spacing::Tactical : Spacing::Normal;
        u.unit_type = static_cast<UnitType>(i % 3);
    };
    // Kept in step with the unit list: two entries per pair of coordinates. Garbage points get
    // even indexes and ground units odd ones, so garbled offsets and targets go only to the
    // former.
    std::vector<bool> started_on_ground;
    for (const float a : coords) {
        for (const float b : coords) {
            // One unit at the garbage point, one on open ground with garbage orders.
            size_t i = add(g, static_cast<uint8_t>(g.units.size() % 2), UnitType::Circle, a, b);
            garble(g.units[i], i, a, b);
            started_on_ground.push_back(false);
            i = add(g, static_cast<uint8_t>(g.units.size() % 2), UnitType::Circle,
                    500.0f + 7.0f * static_cast<float>(i % 200), 500.0f + 3.0f * static_cast<float>(i));
            garble(g.units[i], i, a, b);
            started_on_ground.push_back(true);
        }
    }
    for (uint32_t t = 0; t < 8; ++t) {
        g.tick = t;
        move_once(g);
    }
    for (size_t i = 0; i < g.units.size(); ++i) {
        const Unit& u = g.units[i];
        // Holds for all units: a target id that matches nobody must have been given up.
        EXPECT_NE(u.target, UINT32_MAX);
        // Units that began at a garbage point only have to get through the phases; no promise is
        // checked about where they end.
        if (!started_on_ground[i]) continue;
        EXPECT_TRUE(is_walkable_point(g.map, u.x, u.y)) << i << ": " << u.x << ", " << u.y;
        EXPECT_TRUE(std::isfinite(u.x) && std::isfinite(u.y)) << i;
    }
}

TEST(MovementScenario, GroupOrdersRouteAroundAMountainWall) {
    Game g = open_field();
    // A wall across the straight line from x 1200 to 1220, y 800 to 1600.
    for (int32_t row = 40; row < 80; ++row) set_terrain(g, 60, row, TerrainCell::Mountain);
    terrain_changed(g);
    const std::vector<EntityId> movers = column(g, 0, UnitType::Triangle, 1000, 1180, 15, 4);
    const std::vector<EntityId> attackers = column(g, 0, UnitType::Square, 960, 1180, 15, 4);
    const size_t solo = add(g, 0, UnitType::Circle, 980, 1300);
    queue_player_commands(g, {PlayerCommand{0, MoveGroup{movers, Vec2{1400, 1200}}},
                              PlayerCommand{0, AttackMoveGroup{attackers, Vec2{1400, 1300}}},
                              PlayerCommand{0, AttackMove{g.units[solo].id, Vec2{1420, 1250}}}});
    // The Squares are slowest and cover 1.5 x 1100 = 1650 units, against a straight distance of
    // about 456, which leaves ample room for the way round either end of the wall.
    for (int t = 0; t < 1100; ++t) {
        advance_tick(g);
        for (const Unit& u : g.units) ASSERT_TRUE(is_walkable_point(g.map, u.x, u.y)) << "tick " << t;
    }
    for (const Unit& u : g.units) {
        EXPECT_FALSE(u.destination) << "unit " << u.id << " at " << u.x << ", " << u.y;
        EXPECT_FALSE(u.attack_moving);
        EXPECT_GT(u.x, 1300.0f) << "unit " << u.id;
    }
    // The lone unit must stand at the ordered point itself, whereas the groups above are only
    // checked for having crossed the wall.
    EXPECT_LT(dist(g.units[solo], 1420, 1250), 2.0f);
}

TEST(MovementScenario, OpposingAttackMovesMeetAndFight) {
    Game g = open_field();
    const std::vector<EntityId> west = column(g, 0, UnitType::Square, 700, 1200, 20, 6);
    const std::vector<EntityId> east = column(g, 1, UnitType::Square, 1300, 1200, 20, 6);
    queue_player_commands(g, {PlayerCommand{0, AttackMoveGroup{west, Vec2{1300, 1250}}},
                              PlayerCommand{1, AttackMoveGroup{east, Vec2{700, 1250}}}});
    // Walk until the first units engage: they meet in the middle and stop there.
    bool met = false;
    // The columns start 600 apart and close at 3 per tick, so contact comes after roughly 196
    // ticks, well under the limit.
    for (int t = 0; t < 400 && !met; ++t) {
        std::vector<Vec2> before;
        for (const Unit& u : g.units) before.push_back({u.x, u.y});
        advance_tick(g);
        // Old and new positions are paired by index, so the loop stays within both lists in case
        // the number of units changes during the tick.
        for (size_t i = 0; i < g.units.size() && i < before.size(); ++i) {
            if (g.movement.engaged[i] == 0) continue;
            met = true;
            const Unit& u = g.units[i];
            // Starts at infinity so that the first enemy replaces it; with no enemy left the
            // distance check fails.
            float nearest = kInf;
            for (const Unit& v : g.units)
                if (v.owner != u.owner) nearest = std::min(nearest, dist(u, v));
            EXPECT_LE(nearest, 13.0f);
            EXPECT_GT(u.x, 800.0f);
            EXPECT_LT(u.x, 1200.0f);
            // Separation may still nudge an engaged unit, but one steering step would be 1.5, so a
            // limit of 1 tells them apart.
            EXPECT_LT(dist(u, before[i].x, before[i].y), 1.0f) << "an engaged unit does not steer";
        }
    }
    ASSERT_TRUE(met);
    for (int t = 0; t < 600; ++t) advance_tick(g);
    EXPECT_LT(g.units.size(), west.size() + east.size()) << "engaged groups fight";
}
