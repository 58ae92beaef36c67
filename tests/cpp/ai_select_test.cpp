// The AI's selection helpers and filters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ai_test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Three levels of index meet here: own holds indices into the unit list, assigned runs parallel to
// own, and the picks are positions in own, not unit indices.
struct Selection {
    AiFixture f;
    std::vector<uint32_t> own;
    std::vector<uint8_t> assigned;
    std::vector<AiCandidate> scratch;
    std::vector<size_t> picked;

    // Call it after the units are added and before any take: it rebuilds own and clears every
    // flag.
    void refresh() {
        own_units(f.g.units, 0, own);
        assigned.assign(own.size(), 0);
    }
    // Returns a copy, since the next call overwrites picked. The flags in assigned persist, so a
    // second take skips the units of the first.
    std::vector<size_t> take(Vec2 p, size_t n) {
        take_nearest_free_units(f.g.units, own, assigned, p, n, scratch, picked);
        return picked;
    }
    std::vector<size_t> take_preferring(Vec2 p, size_t n, UnitType t) {
        take_nearest_free_units_preferring(f.g.units, own, assigned, p, n, t, scratch, picked);
        return picked;
    }
};

TEST(AiSelect, NearestFreeUnitsComeNearestFirstAndGetFlagged) {
    Selection s;
    s.f.own(UnitType::Square, 130, 100);  // 30
    s.f.enemy(UnitType::Square, 101, 100);
    s.f.own(UnitType::Square, 110, 100);  // 10
    s.f.own(UnitType::Square, 100, 90);   // 10, after the one above
    s.f.own(UnitType::Square, 120, 100);  // 20, taken already
    s.refresh();
    s.assigned[3] = 1;
    // The enemy is nearest but is not in own, so position 1 is unit 2 of the match. Both picks are
    // 10 away, and the earlier one goes first.
    EXPECT_EQ(s.take({100, 100}, 2), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(s.assigned, (std::vector<uint8_t>{0, 1, 1, 1}));
    // More wanted than free: all that are free, nearest first.
    s.assigned = {0, 0, 0, 0};
    EXPECT_EQ(s.take({100, 100}, 10), (std::vector<size_t>{1, 2, 3, 0}));
    EXPECT_EQ(s.assigned, (std::vector<uint8_t>{1, 1, 1, 1}));
    // The call before flagged every unit, so none is free and the result is empty, not an error.
    EXPECT_TRUE(s.take({100, 100}, 3).empty());
}

TEST(AiSelect, PreferredTypeCountsFiveHundredNearer) {
    Selection s;
    s.f.own(UnitType::Triangle, 700, 100);  // 600
    s.f.own(UnitType::Square, 200, 100);    // 100, key 10000 + 250000
    s.f.own(UnitType::Triangle, 600, 100);  // 500, key 250000
    s.refresh();
    // The keys are 360000, 260000 and 250000 in own order. The Square at 100 thus beats the
    // Triangle at 600 but not the one at 500.
    EXPECT_EQ(s.take_preferring({100, 100}, 3, UnitType::Triangle), (std::vector<size_t>{2, 1, 0}));
    // The penalty is added to the squared distance: at distance 0 a Square
    // ties with a Triangle 500 away, and own-unit order decides.
    Selection t;
    t.f.own(UnitType::Triangle, 600, 100);
    t.f.own(UnitType::Square, 100, 100);
    t.refresh();
    EXPECT_EQ(t.take_preferring({100, 100}, 2, UnitType::Triangle), (std::vector<size_t>{0, 1}));
}

// NaN compares false with everything, which breaks the ordering that a sort relies on. It has to
// be refused both when it comes from a unit's position and when it is already in the candidates.
TEST(AiSelect, NaNDistanceIsAFault) {
    Selection s;
    s.f.own(UnitType::Square, std::numeric_limits<float>::quiet_NaN(), 100);
    s.refresh();
    EXPECT_THROW(s.take({100, 100}, 1), EngineFault);
    std::vector<AiCandidate> c{{0, 1.0f}, {1, std::numeric_limits<float>::quiet_NaN()}};
    EXPECT_THROW(sort_candidates(c), EngineFault);
}

TEST(AiSelect, FreeUnitsNearAppendsTheirDistanceToTheSecondPoint) {
    Selection s;
    s.f.own(UnitType::Square, 100, 100);
    s.f.own(UnitType::Square, 150, 100);  // beyond 40
    s.f.own(UnitType::Square, 130, 100);
    s.f.own(UnitType::Square, 110, 100);
    s.refresh();
    s.assigned[3] = 1;
    std::vector<AiCandidate> out{{9, 9.0f}};
    // The first point with its squared radius, 40 x 40 = 1600, decides who is in; the value stored
    // is the squared distance to the second point. For (130, 100) that is 900 + 100 = 1000.
    // Entries already in out stay.
    free_units_near(s.f.g.units, s.own, s.assigned, {100, 100}, 1600.0f, {100, 110}, out);
    EXPECT_EQ(out, (std::vector<AiCandidate>{{9, 9.0f}, {0, 100.0f}, {2, 1000.0f}}));
}

// Sets only type and position; the other fields keep their defaults, so it suits only helpers that
// read nothing else.
PackedUnits packed(std::initializer_list<std::pair<UnitType, Vec2>> units) {
    PackedUnits p;
    for (const auto& [type, at] : units) {
        Unit u;
        u.unit_type = type;
        u.x = at.x;
        u.y = at.y;
        p.push(u);
    }
    return p;
}

// The step is 60 times the difference divided by the distance, with the divisor never below 1. At
// 35 away this gives the full 60, so x becomes 940. At 0.5 away it gives only 30, so 970, and on
// the same spot no step at all, without a division by zero.
TEST(AiSelect, KitePointStepsSixtyAwayFromTheNearestMeleeUnit) {
    const Vec2 at{1000, 1000};
    struct Case {
        const char* name;
        PackedUnits units;
        std::optional<Vec2> expected;
    } cases[] = {
        {"square exactly 35 away", packed({{UnitType::Square, {1035, 1000}}}), Vec2{940, 1000}},
        {"square 35.01 away", packed({{UnitType::Square, {1035.01f, 1000}}}), std::nullopt},
        {"circles are ignored", packed({{UnitType::Circle, {1010, 1000}}}), std::nullopt},
        {"nearest of two, circle between",
         packed({{UnitType::Triangle, {1000, 1030}}, {UnitType::Circle, {1001, 1000}}, {UnitType::Square, {1000, 980}}}),
         Vec2{1000, 1060}},
        {"equal distances: the first", packed({{UnitType::Square, {1020, 1000}}, {UnitType::Square, {980, 1000}}}),
         Vec2{940, 1000}},
        {"coincident: the position itself", packed({{UnitType::Square, {1000, 1000}}}), Vec2{1000, 1000}},
        {"closer than 1: 60 times the difference", packed({{UnitType::Square, {1000.5f, 1000}}}), Vec2{970, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kite_point(at, c.units), c.expected);
    }
}

TEST(AiSelect, GridValueClampsToTheEdgeCells) {
    AiFixture f;
    const size_t w = f.g.map.grid_width;
    const size_t h = f.g.map.grid_height;
    std::vector<uint8_t> grid(w * h, 0);
    grid[10 * w + 0] = 1;          // column 0, row 10
    grid[10 * w + (w - 1)] = 2;    // last column
    grid[(h - 1) * w + 5] = 3;     // last row
    // Cells are 20 wide, so y = 205 lies inside row 10, away from its borders.
    const float y = 10 * 20 + 5;
    EXPECT_EQ(grid_value_at(grid, f.g, -5.0f, y), 1);
    // A float far outside the integer range has no defined conversion to an integer, so such
    // values must be clamped before they become a cell index.
    EXPECT_EQ(grid_value_at(grid, f.g, -1e30f, y), 1);
    EXPECT_EQ(grid_value_at(grid, f.g, 5.0f, y), 1);
    // The world's right edge would fall into a column one past the last, so it counts as the last.
    EXPECT_EQ(grid_value_at(grid, f.g, f.g.map.world_width, y), 2);
    EXPECT_EQ(grid_value_at(grid, f.g, 1e30f, y), 2);
    EXPECT_EQ(grid_value_at(grid, f.g, 105.0f, 1e9f), 3);
    // NaN passes no comparison, yet it must still land on a real cell: column 0.
    EXPECT_EQ(grid_value_at(grid, f.g, std::numeric_limits<float>::quiet_NaN(), y), 1);
    grid.pop_back();
    // The cell asked for still exists, but a grid of the wrong size is refused whatever the
    // position.
    EXPECT_THROW(grid_value_at(grid, f.g, 5.0f, 5.0f), EngineFault);
}

TEST(AiSelect, FiltersKeepListOrder) {
    AiFixture f;
    f.own(UnitType::Square, 10, 10);
    f.enemy(UnitType::Circle, 20, 20);
    f.own(UnitType::Circle, 30, 30);
    add_unit(f.g, 1, UnitType::Square, 40, 40);
    add_building(f.g, 1, BuildingKind::Hematite, 100, 100);
    add_building(f.g, 0, BuildingKind::Squarracks, 200, 100);
    add_building(f.g, 1, BuildingKind::Circhery, 300, 100);
    std::vector<uint32_t> out;
    // The same vector serves all four filters and is never cleared here: each call must replace
    // its content. The entries are list indices, not ids.
    own_units(f.g.units, 0, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 2}));
    enemy_units(f.g.units, 0, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 3}));
    seat_buildings(f.g.buildings, 1, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 2}));
    enemy_buildings(f.g.buildings, 1, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{1}));

    add_star(f.g, StarTier::Weak, 100, 0);
    add_star(f.g, StarTier::Medium, 300, 0);
    add_star(f.g, StarTier::Strong, 0, 200);
    std::vector<std::pair<uint32_t, float>> stars;
    stars_within_radius(f.g.stars, {0, 0}, 40000.0f, stars);
    // The radius is given squared, 200 x 200, and its edge is included: the star at (0, 200) is
    // in, the one at (300, 0) is out.
    EXPECT_EQ(stars, (std::vector<std::pair<uint32_t, float>>{{0, 10000.0f}, {2, 40000.0f}}));

    const PackedUnits near = packed({{UnitType::Square, {100, 150}}, {UnitType::Square, {300, 100}},
                                     {UnitType::Circle, {100, 100}}, {UnitType::Square, {100, 151}}});
    std::vector<uint32_t> counts;
    // Fills out again, as it last held the buildings hostile to seat 1.
    seat_buildings(f.g.buildings, 1, out);
    count_units_near_each(f.g.buildings, out, near, 2500.0f, counts);
    // One count per entry of out, and unit type does not matter. The first building has the unit
    // exactly 50 away and the circle on top of it, but not the one at 51; the second has only the
    // unit at its own position.
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1}));
}

// wanted and present run parallel to entries, and the index in the result is a position in
// entries, not a node. Entry 0 is node 2 and lacks 4 - 1 = 3 units. A richness of 1.99 counts 19,
// cut and not rounded. The last entry has all it wants and is left out. Results keep the order of
// entries; they are not sorted by score.
TEST(AiSelect, GarrisonCandidatesRankByDeficitRichnessAndControl) {
    std::vector<ResourceNode> nodes(4);
    nodes[0] = {0, 0, 1.0f, std::nullopt};
    nodes[1] = {0, 0, 1.99f, 0};
    nodes[2] = {0, 0, 0.5f, 1};
    nodes[3] = {0, 0, 2.0f, 0};
    const std::vector<AiNodeEntry> entries{{2, 1.0f}, {0, 2.0f}, {1, 3.0f}, {3, 4.0f}};
    const std::vector<int32_t> wanted{4, 2, 2, 2};
    const std::vector<int32_t> present{1, 0, 1, 2};
    std::vector<GarrisonCandidate> out;
    node_garrison_candidates(nodes, entries, wanted, present, 0, out);
    // deficit + int(10 x richness) + 30 own / 15 nobody's / 5 another's
    EXPECT_EQ(out, (std::vector<GarrisonCandidate>{{0, 3 + 5 + 5}, {1, 2 + 10 + 15}, {2, 1 + 19 + 30}}));
}

}  // namespace

namespace {

// The bucketed test must answer as the scan over every unit does, at the
// edge of the range, across cell borders and outside the world.
TEST(AiSelect, BucketsAnswerAsTheDirectScan) {
    // A fixed seed gives the same points on every run, so a failing round can be repeated.
    std::mt19937_64 gen(99);
    // About one value in twenty lies below the world, one above it and one on a multiple of 128;
    // the rest are spread inside. Uniform points alone would rarely hit those edges.
    auto coordinate = [&]() {
        const uint64_t r = gen() % 20;
        if (r == 0) return -300.0f + static_cast<float>(gen() % 200);
        if (r == 1) return 2500.0f + static_cast<float>(gen() % 300);
        if (r == 2) return 128.0f * static_cast<float>(gen() % 21);  // on a cell border
        return static_cast<float>(gen() % 2500000) / 1000.0f;
    };
    for (int round = 0; round < 50; ++round) {
        PackedUnits units;
        // May be 0, so rounds without units occur too; the query loop tests n before it uses it as
        // a divisor.
        const size_t n = gen() % 300;
        for (size_t i = 0; i < n; ++i) {
            Unit u;
            u.x = coordinate();
            u.y = coordinate();
            units.push(u);
        }
        AiBuckets buckets;
        build_buckets(units, 2500.0f, 2500.0f, buckets);
        for (int q = 0; q < 200; ++q) {
            Vec2 p{coordinate(), coordinate()};
            if (n > 0 && q % 4 == 0) {
                // Exactly 120 away from a unit, along an axis.
                const size_t i = gen() % n;
                p = q % 8 == 0 ? Vec2{units.x[i] + 120.0f, units.y[i]} : Vec2{units.x[i], units.y[i] - 120.0f};
            }
            // 14400 is 120 squared, so every fourth query sits right at the edge of the range,
            // where the two overloads would differ first if their comparisons did.
            ASSERT_EQ(any_unit_near(buckets, p, 14400.0f), any_unit_near(units, p, 14400.0f))
                << "round " << round << " at (" << p.x << ", " << p.y << ")";
        }
    }
    AiBuckets empty;
    build_buckets(PackedUnits{}, 2500.0f, 2500.0f, empty);
    EXPECT_FALSE(any_unit_near(empty, {0, 0}, 14400.0f));
    // Cells are 128 wide. A larger radius could reach past the neighbouring cells and miss units,
    // so it is refused, even with no units at all.
    EXPECT_THROW(any_unit_near(empty, {0, 0}, 129.0f * 129.0f), EngineFault);
}

}  // namespace
