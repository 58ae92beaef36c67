/*
 * Checks a uniform grid that sorts units and buildings into square cells by position, and the
 * nearest and within-radius queries that walk it. A grid is made for a world size and a cell
 * density, then refilled from the current list. It holds indices into that list, not ids, so a
 * query has to receive the same list as the last rebuild. Queries turn a circle into a clamped
 * rectangle of cells, walk it by row, column and list order, and then test real distances. That
 * walk order also decides who wins a tie.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "entity.h"

using namespace quillmar;

namespace {

constexpr float kWorld = 2500.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

Unit unit_at(EntityId id, uint8_t owner, float x, float y) {
    Unit u;
    u.id = id;
    u.owner = owner;
    u.x = x;
    u.y = y;
    return u;
}

std::vector<uint32_t> walk(const GridCellRange& range) {
    std::vector<uint32_t> out;
    for (uint32_t i : range) out.push_back(i);
    return out;
}

// Each test gets a fresh grid and an empty list. Changing units leaves the grid as it was, so
// rebuild() has to run before the next query; otherwise the indices describe the earlier list.
struct UnitGrid : ::testing::Test {
    SpatialGrid grid = new_spatial_grid(kWorld, kWorld, 0.05f);
    std::vector<Unit> units;

    void rebuild() { rebuild_unit_grid(grid, units); }
    // Cells are numbered row by row: with width 127, column 25 of row 25 is 25 * 127 + 25 = 3200.
    // The result is a copy, so it outlives a later rebuild.
    std::vector<uint32_t> cell(uint64_t col, uint64_t row) const {
        const std::span<const uint32_t> c = grid_cell(grid, row * grid.width + col);
        return {c.begin(), c.end()};
    }

    // Every index sits in exactly one cell, in list order, and used_cells
    // names exactly the non-empty cells.
    void expect_invariants() const {
        std::vector<int> seen(units.size(), 0);
        size_t non_empty = 0;
        for (uint64_t k = 0; k < grid_cell_count(grid); ++k) {
            const std::span<const uint32_t> c = grid_cell(grid, k);
            if (!c.empty()) ++non_empty;
            for (size_t k = 0; k < c.size(); ++k) {
                // An index past the end would make the next line write outside seen, so this check
                // has to be fatal. ASSERT_LT leaves only this helper; the calling test goes on.
                ASSERT_LT(c[k], units.size());
                ++seen[c[k]];
                if (k > 0) {
                    EXPECT_LT(c[k - 1], c[k]);
                }
            }
        }
        for (int n : seen) EXPECT_EQ(n, 1);
        EXPECT_EQ(grid.used_cells.size(), non_empty);
        for (uint32_t c : grid.used_cells) EXPECT_FALSE(grid_cell(grid, c).empty());
    }
};

TEST(SpatialGridShape, MatchGridsOnTheStandardWorld) {
    const SpatialGrid units = new_spatial_grid(kWorld, kWorld, 0.05f);
    // 2500 * 0.05 gives 125 whole cells, and each side has two more: 127. For buildings 2500 *
    // 0.005 = 12.5 is cut to 12, which makes 14.
    EXPECT_EQ(units.width, 127u);
    EXPECT_EQ(units.height, 127u);
    EXPECT_EQ(grid_cell_count(units), 127u * 127u);
    const SpatialGrid buildings = new_spatial_grid(kWorld, kWorld, 0.005f);
    EXPECT_EQ(buildings.width, 14u);
    EXPECT_EQ(buildings.height, 14u);
    EXPECT_EQ(grid_cell_count(buildings), 14u * 14u);
}

TEST(SpatialGridShape, DegenerateWorldStillHasTwoCellsPerSide) {
    for (float w : {0.0f, -100.0f, kNaN}) {
        const SpatialGrid g = new_spatial_grid(w, w, 0.05f);
        EXPECT_EQ(g.width, 2u);
        EXPECT_EQ(g.height, 2u);
    }
    EXPECT_THROW(new_spatial_grid(kInf, kInf, 0.05f), EngineFault);
}

TEST(SpatialGridShape, MalformedGridIsAFault) {
    SpatialGrid empty;
    std::vector<Unit> units{unit_at(1, 0, 0, 0)};
    EXPECT_THROW(rebuild_unit_grid(empty, units), EngineFault);
    EXPECT_THROW(query_grid_cells(empty, 0, 0, 10), EngineFault);
    SpatialGrid short_cells = new_spatial_grid(kWorld, kWorld, 0.05f);
    // Width and height still say 127 by 127, so the length of cell_start has to be checked against
    // the shape before it is used.
    short_cells.cell_start.pop_back();
    EXPECT_THROW(rebuild_unit_grid(short_cells, units), EngineFault);
    EXPECT_THROW(query_grid_cells(short_cells, 0, 0, 10), EngineFault);
}

TEST_F(UnitGrid, PositionsLandInClampedCells) {
    struct Case {
        float x, y;
        uint64_t col, row;
    };
    const float huge = 1e30f;
    // A cell is 20 wide and excludes its upper edge: 19.99 is column 0, while 20 is already row 1.
    // The last column starts at 2520 (2520 * 0.05 = 126) and takes in larger values and infinity.
    // Negative values and NaN go to 0, each axis on its own, so (NaN, 50) lands in row 2.
    const Case cases[] = {
        {10, 10, 0, 0},          {19.99f, 20, 0, 1},    {-15, 30, 0, 1},     {-1e9f, -1e9f, 0, 0},
        {2499, 2499, 124, 124},  {2519, 10, 125, 0},    {2520, 10, 126, 0},  {huge, huge, 126, 126},
        {kInf, 10, 126, 0},      {-kInf, 10, 0, 0},     {kNaN, 50, 0, 2},    {kNaN, kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        units = {unit_at(1, 0, c.x, c.y)};
        rebuild();
        ASSERT_EQ(grid.used_cells.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(grid.used_cells[0], c.row * grid.width + c.col) << c.x << "," << c.y;
    }
}

TEST_F(UnitGrid, RebuildInvariantsAndFirstUseOrder) {
    units = {unit_at(1, 0, 500, 500), unit_at(2, 0, 10, 10), unit_at(3, 1, 505, 505), unit_at(4, 1, 10, 15),
             unit_at(5, 0, kNaN, 900)};
    rebuild();
    expect_invariants();
    // The order follows the unit list, not the cell numbers. Index 0 opens cell 3200 and index 1
    // cell 0; indices 2 and 3 join them, and the unit with x NaN opens column 0 of row 900 * 0.05
    // = 45.
    const std::vector<uint32_t> first_use{25 * 127 + 25, 0, 45 * 127 + 0};
    EXPECT_EQ(grid.used_cells, first_use);
    EXPECT_EQ(cell(25, 25), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(cell(0, 0), (std::vector<uint32_t>{1, 3}));
}

TEST_F(UnitGrid, RebuildAfterMovesLeavesNoStaleIndices) {
    // Units 30 apart in cells 20 wide never share one, so the 50 units fill 50 cells of row 10. At
    // y = 1800 they move to row 90.
    for (uint32_t i = 0; i < 50; ++i) units.push_back(unit_at(i, 0, 100.0f + 30.0f * float(i), 200.0f));
    rebuild();
    const uint32_t* storage = grid.entries.data();
    const std::vector<uint32_t> used_before = grid.used_cells;

    // Everyone walks away; the old cells must come out empty.
    for (Unit& u : units) u.y = 1800.0f;
    rebuild();
    expect_invariants();
    for (uint32_t c : used_before) EXPECT_TRUE(grid_cell(grid, c).empty());

    // Back to the first layout: the same cells, on the storage they had.
    for (Unit& u : units) u.y = 200.0f;
    rebuild();
    ASSERT_EQ(grid.used_cells, used_before);
    EXPECT_EQ(grid.entries.data(), storage);

    // A shorter list leaves no index that points past its end.
    units.resize(7);
    rebuild();
    expect_invariants();
    units.clear();
    rebuild();
    expect_invariants();
    EXPECT_TRUE(grid.used_cells.empty());
}

TEST(BuildingGrid, UsesItsOwnCellSize) {
    SpatialGrid bgrid = new_spatial_grid(kWorld, kWorld, 0.005f);
    std::vector<Building> buildings(3);
    buildings[0].x = 150;
    buildings[0].y = 150;
    buildings[1].x = 450;
    buildings[1].y = 199;
    buildings[2].x = 2600;
    buildings[2].y = 2700;
    rebuild_building_grid(bgrid, buildings);
    // At 0.005 a cell is 200 wide. (450, 199) gives column 2 of row 0, and (2600, 2700) lies
    // outside the world but inside the last cell, 13 * 14 + 13 = 195.
    EXPECT_EQ(bgrid.used_cells, (std::vector<uint32_t>{0, 2, 13 * 14 + 13}));
}

TEST_F(UnitGrid, CellRangesAreClampedToTheGrid) {
    struct Case {
        float x, y, r;
        uint64_t c0, c1, r0, r1;
    };
    // Both ends are inclusive: 1000 with radius 100 runs from 900 * 0.05 = 45 to 1100 * 0.05 = 55.
    // Each end is clamped to 0..126 by itself, so a circle wholly outside still covers the edge
    // cells, where outlying units are filed. A NaN end becomes 0.
    const Case cases[] = {
        {1000, 1000, 100, 45, 55, 45, 55},
        {10, 10, 120, 0, 6, 0, 6},                  // left and top edges
        {2490, 2490, 120, 118, 126, 118, 126},      // right and bottom edges
        {-5000, -5000, 100, 0, 0, 0, 0},            // wholly left of and above the world
        {9000, 100, 100, 126, 126, 0, 10},          // wholly right of the world
        {1000, 1000, 0, 50, 50, 50, 50},
        {1000, 1000, kInf, 0, 126, 0, 126},
        {kNaN, 1000, 100, 0, 0, 45, 55},
        {1000, 1000, kNaN, 0, 0, 0, 0},
        {kInf, -kInf, 10, 126, 126, 0, 0},
        {1e30f, 1e30f, 1e30f, 0, 126, 0, 126},
    };
    for (const Case& c : cases) {
        const GridCellRange range = query_grid_cells(grid, c.x, c.y, c.r);
        EXPECT_EQ(range.c0, c.c0) << c.x << "," << c.y << " r " << c.r;
        EXPECT_EQ(range.c1, c.c1) << c.x << "," << c.y << " r " << c.r;
        EXPECT_EQ(range.r0, c.r0) << c.x << "," << c.y << " r " << c.r;
        EXPECT_EQ(range.r1, c.r1) << c.x << "," << c.y << " r " << c.r;
    }
}

TEST_F(UnitGrid, WalkGoesByRowThenColumnThenListOrder) {
    units = {
        unit_at(0, 0, 65, 45),  // col 3 row 2
        unit_at(1, 0, 45, 65),  // col 2 row 3
        unit_at(2, 0, 25, 45),  // col 1 row 2
        unit_at(3, 0, 66, 46),  // col 3 row 2
        unit_at(4, 0, 45, 25),  // col 2 row 1
        unit_at(5, 0, 200, 200),  // outside the rectangle
    };
    rebuild();
    // The circle spans 25 to 65 on both axes, so columns and rows 1 to 3. Row 1 yields 4, row 2
    // yields 2 and then 0 and 3 from their shared cell, row 3 yields 1.
    EXPECT_EQ(walk(query_grid_cells(grid, 45, 45, 20)), (std::vector<uint32_t>{4, 2, 0, 3, 1}));
    // The rectangle is only a preselection: corner cells are walked too.
    units.push_back(unit_at(6, 0, 21, 21));
    rebuild();
    EXPECT_EQ(walk(query_grid_cells(grid, 45, 45, 20)).front(), 6u);
    // Walking a range does not consume it.
    const GridCellRange range = query_grid_cells(grid, 45, 45, 20);
    EXPECT_EQ(walk(range), walk(range));
}

TEST_F(UnitGrid, WalkOutsideTheWorldVisitsTheEdgeCells) {
    units = {unit_at(0, 0, -300, 40), unit_at(1, 0, 10, 10), unit_at(2, 0, 30, 10)};
    rebuild();
    // The columns clamp to 0 and the rows run from 0 to 3, so the unit at x = -300 is met, while
    // index 2 in column 1 is left out.
    EXPECT_EQ(walk(query_grid_cells(grid, -5000, 10, 50)), (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(walk(query_grid_cells(grid, 1000, 1000, -50)).empty());
    EXPECT_TRUE(walk(query_grid_cells(grid, 1000, 1000, 500)).empty());
}

// Queries

TEST_F(UnitGrid, ExactRadiusIsInsideAndTheNextFloatIsNot) {
    const float edge = 1000.0f + 120.0f;
    units = {unit_at(10, 0, 1000, 1000), unit_at(11, 1, edge, 1000)};
    rebuild();
    // Distances are compared as squares with the limit included: 120 * 120 = 14400 still counts.
    // Enemy queries take the index of the asking unit and report an id; seat queries take a point
    // and report an index, hence 11 here and 1 below.
    const auto hit = nearest_enemy_unit(grid, units, 0, 120);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, 11u);
    EXPECT_EQ(hit->dist_sq, 14400.0f);
    EXPECT_TRUE(enemy_unit_within(grid, units, 0, 120));
    EXPECT_EQ(nearest_seat_unit(grid, units, 1, {1000, 1000}, 120, {1000, 1000}), std::optional<size_t>(1));
    EXPECT_TRUE(seat_unit_within(grid, units, 1, {1000, 1000}, 120));

    units[1].x = std::nextafter(edge, kInf);
    rebuild();
    EXPECT_FALSE(nearest_enemy_unit(grid, units, 0, 120));
    EXPECT_FALSE(enemy_unit_within(grid, units, 0, 120));
    EXPECT_FALSE(nearest_seat_unit(grid, units, 1, {1000, 1000}, 120, {1000, 1000}));
    EXPECT_FALSE(seat_unit_within(grid, units, 1, {1000, 1000}, 120));
}

TEST_F(UnitGrid, ZeroRadiusFindsOnlyTheCentre) {
    units = {unit_at(1, 0, 500, 500), unit_at(2, 1, std::nextafter(500.0f, 0.0f), 500), unit_at(3, 1, 500, 500)};
    rebuild();
    const auto hit = nearest_enemy_unit(grid, units, 0, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, 3u);
    EXPECT_EQ(hit->dist_sq, 0.0f);
    // Index 1 is a hair nearer to the reference point (0, 0), but it fails the radius test, so
    // only index 2 is a candidate.
    EXPECT_EQ(nearest_seat_unit(grid, units, 1, {500, 500}, 0, {0, 0}), std::optional<size_t>(2));
    EXPECT_FALSE(seat_unit_within(grid, units, 0, {501, 500}, 0));
}

TEST_F(UnitGrid, EqualDistanceTiesGoToTheFirstMet) {
    // U stands at (1010, 1010); two enemies A (id 2) and B (id 3), in that list order.
    struct Case {
        const char* what;
        Vec2 a, b;
        EntityId expected;
    };
    // A later candidate has to be strictly nearer, so the walk order settles ties. In the first
    // case both stand 30 away, but y = 980 is row 49 and y = 1040 is row 52, so B is met first. In
    // the last case A at 40 is met first and B at 35 still replaces it.
    const Case cases[] = {
        {"equal above and below: lower row though later", {1010, 1040}, {1010, 980}, 3},
        {"equal left and right: lower column", {1050, 1010}, {970, 1010}, 3},
        {"equal in one cell: earlier in the list", {1013, 1010}, {1007, 1010}, 2},
        {"strictly nearer later in the walk", {1010, 970}, {1010, 1045}, 3},
    };
    for (const Case& c : cases) {
        units = {unit_at(1, 0, 1010, 1010), unit_at(2, 1, c.a.x, c.a.y), unit_at(3, 1, c.b.x, c.b.y)};
        rebuild();
        const auto hit = nearest_enemy_unit(grid, units, 0, 120);
        ASSERT_TRUE(hit) << c.what;
        EXPECT_EQ(hit->id, c.expected) << c.what;
    }
}

TEST_F(UnitGrid, NearestSeatUnitTiesOnTheReferenceDistance) {
    // Both equally far from Q; the lower row wins.
    units = {unit_at(1, 2, 600, 650), unit_at(2, 2, 600, 550)};
    rebuild();
    EXPECT_EQ(nearest_seat_unit(grid, units, 2, {600, 600}, 200, {600, 600}), std::optional<size_t>(1));
    // Ranking is by Q even when P is nearer to the other one.
    EXPECT_EQ(nearest_seat_unit(grid, units, 2, {600, 540}, 200, {600, 700}), std::optional<size_t>(0));
}

TEST_F(UnitGrid, EnemyQueriesSkipOwnUnitsAndThemselves) {
    units = {unit_at(1, 3, 800, 800), unit_at(2, 3, 801, 800), unit_at(3, 4, 900, 800), unit_at(4, 5, 850, 800)};
    rebuild();
    EXPECT_EQ(nearest_enemy_unit(grid, units, 0, 120)->id, 4u);
    EXPECT_EQ(nearest_enemy_unit(grid, units, 0, 120)->dist_sq, 2500.0f);
    EXPECT_FALSE(nearest_enemy_unit(grid, units, 0, 40));
    EXPECT_FALSE(enemy_unit_within(grid, units, 1, 40));
    EXPECT_TRUE(enemy_unit_within(grid, units, 1, 49));

    units = {unit_at(1, 3, 800, 800), unit_at(2, 3, 800, 800)};
    rebuild();
    EXPECT_FALSE(nearest_enemy_unit(grid, units, 0, 1e9f));
    EXPECT_FALSE(enemy_unit_within(grid, units, 0, kInf));
}

TEST_F(UnitGrid, SeatQueriesTestTheCentreAndFilterTheSeat) {
    // Seat 1 stands just outside r of P, right on Q; seat 2 stands on P.
    units = {unit_at(1, 1, 1000 + 200.5f, 1000), unit_at(2, 2, 1000, 1000), unit_at(3, 1, 1000, 1190)};
    rebuild();
    const Vec2 home{1000, 1000};
    const Vec2 star{1200.5f, 1000};
    // Index 0 stands right on the reference point but 200.5 from home, which leaves index 2, 190
    // from home, as the only candidate.
    EXPECT_EQ(nearest_seat_unit(grid, units, 1, home, 200, star), std::optional<size_t>(2));
    EXPECT_TRUE(seat_unit_within(grid, units, 1, home, 200));
    units.pop_back();
    rebuild();
    EXPECT_FALSE(nearest_seat_unit(grid, units, 1, home, 200, star));
    EXPECT_FALSE(seat_unit_within(grid, units, 1, home, 200));
    EXPECT_TRUE(seat_unit_within(grid, units, 2, home, 200));
    EXPECT_FALSE(seat_unit_within(grid, units, 0, home, 200));
}

TEST_F(UnitGrid, EmptyListFindsNothing) {
    rebuild();
    EXPECT_FALSE(nearest_seat_unit(grid, units, 0, {100, 100}, 200, {100, 100}));
    EXPECT_FALSE(seat_unit_within(grid, units, 0, {100, 100}, kInf));
    // Seat queries start from a point and accept an empty list. Enemy queries start from a unit,
    // and an empty list has no index 0, so they throw.
    EXPECT_THROW(nearest_enemy_unit(grid, units, 0, 120), EngineFault);
    EXPECT_THROW(enemy_unit_within(grid, units, 0, 120), EngineFault);
}

TEST_F(UnitGrid, NonFinitePositionsAndRadiiNeverMatch) {
    const float huge = 1e18f;  // its square is still finite
    units = {unit_at(1, 0, 10, 10), unit_at(2, 1, kNaN, 10), unit_at(3, 1, 10, kNaN), unit_at(4, 1, kInf, kInf),
             unit_at(5, 0, kNaN, kNaN), unit_at(6, 1, -kInf, 10)};
    rebuild();
    expect_invariants();
    // The NaN enemies share U's cell but their distances are NaN; the
    // infinite ones are infinitely far.
    EXPECT_FALSE(nearest_enemy_unit(grid, units, 0, 120));
    // The square of this radius is 1e36, which an infinite distance exceeds. An infinite radius
    // would not exclude it, since infinity <= infinity holds.
    EXPECT_FALSE(enemy_unit_within(grid, units, 0, huge));
    EXPECT_FALSE(nearest_enemy_unit(grid, units, 4, kInf));
    EXPECT_FALSE(enemy_unit_within(grid, units, 3, huge));
    EXPECT_FALSE(seat_unit_within(grid, units, 1, {kNaN, kNaN}, 120));
    // Seat 1 has a unit at (inf, inf) too, but inf - inf is NaN, so even that one does not match.
    EXPECT_FALSE(seat_unit_within(grid, units, 1, {kInf, kInf}, huge));
    EXPECT_FALSE(seat_unit_within(grid, units, 0, {10, 10}, kNaN));
    EXPECT_FALSE(nearest_seat_unit(grid, units, 0, {10, 10}, kNaN, {10, 10}));

    // A finite enemy far away is found with a huge radius.
    units.push_back(unit_at(7, 1, 2400, 2400));
    rebuild();
    EXPECT_EQ(nearest_enemy_unit(grid, units, 0, huge)->id, 7u);
    // A NaN reference keeps the first candidate met.
    units.push_back(unit_at(8, 1, 20, 10));
    rebuild();
    // The bad units in cell 0 fail the radius test, so index 7 in column 1 is the first candidate.
    // Index 6 in row 120 comes later and cannot replace it, because comparing with NaN is false.
    EXPECT_EQ(nearest_seat_unit(grid, units, 1, {10, 10}, huge, {kNaN, 0}), std::optional<size_t>(7));
}

TEST_F(UnitGrid, UnitLeftOfTheWorldIsFoundNearTheEdge) {
    units = {unit_at(1, 0, 30, 500), unit_at(2, 1, -50, 500)};
    rebuild();
    EXPECT_EQ(cell(0, 25), (std::vector<uint32_t>{1}));
    // The position -50 and the left end of the search, 30 - 100 = -70, both clamp to column 0, so
    // they meet there. The distance uses the unclamped x: 80 * 80 = 6400.
    const auto hit = nearest_enemy_unit(grid, units, 0, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, 2u);
    EXPECT_EQ(hit->dist_sq, 6400.0f);
}

TEST_F(UnitGrid, IndicesBeyondTheQueriedListAreAFault) {
    units = {unit_at(1, 0, 100, 100), unit_at(2, 1, 110, 100)};
    rebuild();
    const std::vector<Unit> shorter{units[0]};
    EXPECT_THROW(seat_unit_within(grid, shorter, 1, {100, 100}, 50), EngineFault);
    // Index 2 equals the size of the list, the first value that is out of range for the asking
    // unit.
    EXPECT_THROW(nearest_enemy_unit(grid, units, 2, 50), EngineFault);
}

}  // namespace
