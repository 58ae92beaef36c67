/*
 * Exercises the fog of war: which grid cells a seat sees now, which it has ever seen, and how
 * mountains cut its lines of sight. Most tests use a fixture that empties a fresh match, place
 * units, buildings and terrain by cell index, refresh one seat and read its visible and explored
 * grids back. A refresh groups the seat's units into buckets of 40 world units, reveals from one
 * unit per bucket and from the buildings, and adds the result to the explored grid. A seat's grids
 * have no cells before its first refresh or full reveal, so the cell helpers can be used only
 * after one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fow.h"
#include "game.h"

using namespace quillmar;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// World coordinate of the centre of cell index i.
float centre(int64_t i) { return static_cast<float>(i) * 20.0f + 10.0f; }

// Keeps generated mountains out of the way, so sight is blocked just where a test puts a wall.
TerrainConfig flat_terrain() {
    TerrainConfig t;
    t.flat_terrain = true;
    return t;
}

class FogTest : public ::testing::Test {
protected:
    // A world 2500 wide with cells of 20 gives 125 columns, so the cell indexes used below run
    // from 0 to 124.
    Game game = new_game(7, 2500.0f, 2500.0f, 2, flat_terrain(), ScenarioConfig{});

    // Drops the starting base, whose buildings would otherwise reveal cells that the tests expect
    // to be dark.
    void SetUp() override {
        game.units.clear();
        game.buildings.clear();
    }

    size_t width() const { return game.map.grid_width; }
    size_t cell_count() const { return game.map.grid_width * game.map.grid_height; }

    // The returned reference points into the vector and is good only until the next insertion; the
    // two callers below use it at once to set the type.
    template <typename T>
    T& place(std::vector<T>& list, uint8_t seat, float x, float y) {
        T& e = list.emplace_back();
        e.id = game.next_entity_id++;
        e.owner = seat;
        e.x = x;
        e.y = y;
        return e;
    }
    void add_unit(uint8_t seat, UnitType type, float x, float y) { place(game.units, seat, x, y).unit_type = type; }
    void add_building(uint8_t seat, BuildingKind kind, float x, float y) {
        place(game.buildings, seat, x, y).kind = kind;
    }
    // Terrain is stored row by row, so cell (53, 50) is entry 50 * 125 + 53 = 6303.
    void set_terrain(size_t col, size_t row, TerrainCell t) { game.map.terrain.at(row * width() + col) = t; }

    // Column and row must lie inside the grid. The bounds check covers only the combined index, so
    // column -1 of row 50 would quietly read column 124 of row 49.
    bool seen(uint8_t seat, int64_t col, int64_t row) const {
        return game.visible[seat].cells.at(static_cast<size_t>(row) * width() + static_cast<size_t>(col)) == 1;
    }
    bool explored(uint8_t seat, int64_t col, int64_t row) const {
        return game.explored[seat].cells.at(static_cast<size_t>(row) * width() + static_cast<size_t>(col)) == 1;
    }
    // Counts cells equal to 1, the value the grids use for a revealed cell.
    static size_t ones(const VisibilityGrid& g) { return static_cast<size_t>(std::count(g.cells.begin(), g.cells.end(), 1)); }
};

// The match has two seats, so seat 3 owns nothing: its grids get their full size but no revealed
// cell, and seat 0's grids are not touched by another seat's refresh.
TEST_F(FogTest, GridsAreEmptyUntilTheFirstRefreshThenCoverTheMap) {
    for (size_t s = 0; s < kMaxSeats; ++s) {
        EXPECT_TRUE(game.visible[s].cells.empty());
        EXPECT_TRUE(game.explored[s].cells.empty());
    }
    ASSERT_EQ(width(), 125u);
    update_fog_of_war(game, 3);  // a seat beyond the seat count but below 8 is still refreshed
    EXPECT_EQ(game.visible[3].cells.size(), cell_count());
    EXPECT_EQ(game.explored[3].cells.size(), cell_count());
    EXPECT_EQ(ones(game.visible[3]), 0u);
    EXPECT_EQ(ones(game.explored[3]), 0u);
    EXPECT_TRUE(game.visible[0].cells.empty());
}

// Offsets in cells from a source standing on a cell centre, so the centre
// distance is exact and the inclusive edge is tested without rounding.
struct RadiusCase {
    UnitType type;
    // Stored as the seat's vision_mult before the refresh.
    float mult;
    int dx;
    int dy;
    bool seen;
};

TEST_F(FogTest, UnitRadiusIsInclusiveAndScalesWithVisionMultiplier) {
    const RadiusCase cases[] = {
        {UnitType::Square, 1.0f, 8, 0, true},     {UnitType::Square, 1.0f, 9, 0, false},
        {UnitType::Square, 1.0f, 0, -8, true},    {UnitType::Square, 1.0f, -8, 1, false},
        {UnitType::Circle, 1.0f, 6, 0, true},     {UnitType::Circle, 1.0f, 7, 0, false},
        {UnitType::Triangle, 1.0f, 6, 8, true},   {UnitType::Triangle, 1.0f, 7, 8, false},
        {UnitType::Triangle, 1.0f, -10, 0, true}, {UnitType::Triangle, 1.0f, 0, 11, false},
        {UnitType::Square, 1.5f, 12, 0, true},    {UnitType::Square, 1.5f, 13, 0, false},
        {UnitType::Square, 1.5f, 0, 0, true},
    };
    for (const RadiusCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << idx(c.type) << " mult " << c.mult << " offset " << c.dx << ","
                                        << c.dy);
        // Leaves one source per case; a unit kept from an earlier case would share the bucket and
        // could be the one that reveals.
        game.units.clear();
        game.buffs[0].vision_mult = c.mult;
        add_unit(0, c.type, centre(60), centre(60));
        update_fog_of_war(game, 0);
        EXPECT_EQ(seen(0, 60 + c.dx, 60 + c.dy), c.seen);
    }
}

// The multiplier is set to 1.5 so that applying it by mistake would show: an ArrowTower sees 200
// units, and at 300 the cell 11 columns away (220) would be lit.
TEST_F(FogTest, BuildingsRevealWithoutTheVisionMultiplier) {
    struct Case {
        BuildingKind kind;
        int dx;
        bool seen;
    };
    const Case cases[] = {
        {BuildingKind::Hematite, 7, true},    {BuildingKind::Hematite, 8, false},
        {BuildingKind::Squarracks, 7, true},  {BuildingKind::Triables, 8, false},
        {BuildingKind::ArrowTower, 10, true}, {BuildingKind::ArrowTower, 11, false},
    };
    game.buffs[0].vision_mult = 1.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << idx(c.kind) << " offset " << c.dx);
        game.buildings.clear();
        add_building(0, c.kind, centre(60), centre(60));
        update_fog_of_war(game, 0);
        EXPECT_EQ(seen(0, 60 + c.dx, 60), c.seen);
    }
}

// The wall stands three cells to the right of the unit. Cells up to and including it stay visible
// in all four cases, and only those behind it depend on the terrain.
TEST_F(FogTest, OnlyMountainsBlockSightAndTheWallCellItselfIsSeen) {
    add_unit(0, UnitType::Square, centre(50), centre(50));
    const struct {
        TerrainCell wall;
        bool far_side_seen;
    } cases[] = {{TerrainCell::Ground, true}, {TerrainCell::Hill, true}, {TerrainCell::Slope, true},
                 {TerrainCell::Mountain, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wall));
        // Overwrites the same cell in each round, so no wall is left over from the round before.
        set_terrain(53, 50, c.wall);
        update_fog_of_war(game, 0);
        EXPECT_TRUE(seen(0, 52, 50));
        EXPECT_TRUE(seen(0, 53, 50));
        EXPECT_EQ(seen(0, 54, 50), c.far_side_seen);
        EXPECT_EQ(seen(0, 56, 50), c.far_side_seen);
        EXPECT_TRUE(seen(0, 56, 53));  // its line passes beside the wall cell
    }
}

// The line to (53, 53) steps through (51, 51) and (52, 52) without entering either mountain, while
// the straight lines to (52, 50) and (50, 52) each run into one.
TEST_F(FogTest, LinesStepDiagonallyAndNeverBlockAtTheSource) {
    // Two mountains meeting at a corner leave the diagonal open.
    set_terrain(51, 50, TerrainCell::Mountain);
    set_terrain(50, 51, TerrainCell::Mountain);
    add_unit(0, UnitType::Square, centre(50), centre(50));
    update_fog_of_war(game, 0);
    EXPECT_TRUE(seen(0, 53, 53));
    EXPECT_FALSE(seen(0, 52, 50));
    EXPECT_FALSE(seen(0, 50, 52));

    // A unit standing on a mountain sees past its own cell.
    set_terrain(51, 50, TerrainCell::Ground);
    set_terrain(50, 51, TerrainCell::Ground);
    set_terrain(50, 50, TerrainCell::Mountain);
    update_fog_of_war(game, 0);
    EXPECT_TRUE(seen(0, 50, 50));
    EXPECT_TRUE(seen(0, 52, 50));
    // Eight cells straight down is the Square's full 160 units, so standing on a mountain does not
    // shorten its reach either.
    EXPECT_TRUE(seen(0, 50, 58));
}

// The last three cases mirror the first ones into negative offsets, where the same middle cell has
// to be chosen: (-2, -1) crosses (-1, 0) and (-1, -2) crosses (0, -1).
TEST_F(FogTest, LinesPassTheCellsOfStrictComparisons) {
    // Short knight's-move lines, where a tie in the error term decides which
    // middle cell the line crosses: (1,2) crosses (0,1), (2,1) crosses (1,0).
    const struct {
        int mx, my, tx, ty;
        bool seen;
    } cases[] = {
        {0, 1, 1, 2, false}, {1, 1, 1, 2, true}, {1, 0, 2, 1, false}, {1, 1, 2, 1, true},
        {-1, 0, -2, -1, false}, {-1, -1, -2, -1, true}, {0, -1, -1, -2, false},
    };
    add_unit(0, UnitType::Square, centre(50), centre(50));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mountain " << c.mx << "," << c.my << " target " << c.tx << "," << c.ty);
        set_terrain(static_cast<size_t>(50 + c.mx), static_cast<size_t>(50 + c.my), TerrainCell::Mountain);
        update_fog_of_war(game, 0);
        EXPECT_EQ(seen(0, 50 + c.tx, 50 + c.ty), c.seen);
        // Puts the ground back so that the next case has a single mountain.
        set_terrain(static_cast<size_t>(50 + c.mx), static_cast<size_t>(50 + c.my), TerrainCell::Ground);
    }
}

// One unit stands for its whole bucket, so a cell that only a narrower neighbour could see stays
// dark. Both positions fall in bucket 25 on each axis: 1010 / 40 = 25.25 and 1030 / 40 = 25.75.
TEST_F(FogTest, OnlyTheWidestUnitOfABucketRevealsFromItsOwnPosition) {
    // Triangle at (50,50) and Circle at (51,51) share the 40-unit bucket
    // (25,25). The mountain hides (50,54) from the Triangle's line but not
    // from the Circle's.
    set_terrain(50, 52, TerrainCell::Mountain);
    const float tx = centre(50), cx = centre(51);

    add_unit(0, UnitType::Circle, cx, cx);
    update_fog_of_war(game, 0);
    // Shows that the Circle alone does see this cell, so the later misses can only come from the
    // Triangle taking its place in the bucket.
    ASSERT_TRUE(seen(0, 50, 54));

    // Both list orders are tried because the wider radius must win whether it comes first or
    // second.
    for (bool triangle_first : {true, false}) {
        SCOPED_TRACE(triangle_first);
        game.units.clear();
        if (triangle_first) add_unit(0, UnitType::Triangle, tx, tx);
        add_unit(0, UnitType::Circle, cx, cx);
        if (!triangle_first) add_unit(0, UnitType::Triangle, tx, tx);
        update_fog_of_war(game, 0);
        EXPECT_FALSE(seen(0, 50, 54));
        // This is the mountain cell itself, which is visible even though it blocks what lies
        // behind.
        EXPECT_TRUE(seen(0, 50, 52));
        EXPECT_TRUE(seen(0, 60, 50));  // the Triangle's reach
    }
}

// On a tie the first unit in the list keeps the bucket. From A at cell (50, 50), the cell (59, 51)
// is 9 columns and 1 row away, about 181 units and past the reach of 160.
TEST_F(FogTest, AmongEqualRadiiTheEarliestUnitOfABucketReveals) {
    // (59,51) is exactly 160 from B's position but beyond A's reach.
    const float a = centre(50), b = centre(51);
    add_unit(0, UnitType::Square, a, a);
    add_unit(0, UnitType::Square, b, b);
    update_fog_of_war(game, 0);
    EXPECT_FALSE(seen(0, 59, 51));
    EXPECT_TRUE(seen(0, 58, 50));

    // The units swap places in the list but keep their ids and positions, so list order decides
    // the tie, not the lower id.
    std::swap(game.units[0], game.units[1]);
    update_fog_of_war(game, 0);
    EXPECT_TRUE(seen(0, 59, 51));
}

// The units stand 40 apart in 5 rows of 60, each in the middle of its own bucket, so 300 units
// make 300 buckets.
TEST_F(FogTest, ManyBucketsEachReveal) {
    // More buckets than the table's first size, so it has to grow.
    for (int i = 0; i < 300; ++i) {
        add_unit(0, UnitType::Circle, 20.0f + 40.0f * static_cast<float>(i % 60),
                 20.0f + 40.0f * static_cast<float>(i / 60));
    }
    update_fog_of_war(game, 0);
    // The list holds just the buckets in use, not the capacity of the lookup table.
    EXPECT_EQ(game.fow_buckets.buckets.size(), 300u);
    for (const Unit& u : game.units) {
        // Dividing by the cell size of 20 and truncating gives the unit's own cell: x 60 is cell
        // 3.
        EXPECT_TRUE(seen(0, static_cast<int64_t>(u.x / 20.0f), static_cast<int64_t>(u.y / 20.0f)));
    }
    EXPECT_TRUE(seen(0, 0, 0));
    EXPECT_TRUE(seen(0, 119, 5));
    EXPECT_FALSE(seen(0, 124, 124));
}

// Visible is rebuilt on each refresh, while explored only gains cells. Moving the unit 50 cells
// away separates the two, since the old and new circles do not overlap.
TEST_F(FogTest, ExploredGridAccumulatesAndNeverClears) {
    add_unit(0, UnitType::Square, centre(50), centre(50));
    update_fog_of_war(game, 0);
    EXPECT_TRUE(seen(0, 50, 50));
    EXPECT_TRUE(explored(0, 50, 50));

    game.units[0].x = centre(100);
    game.units[0].y = centre(100);
    update_fog_of_war(game, 0);
    EXPECT_FALSE(seen(0, 50, 50));
    EXPECT_TRUE(explored(0, 50, 50));
    EXPECT_TRUE(seen(0, 100, 100));
    EXPECT_TRUE(explored(0, 100, 100));
    const size_t explored_before = ones(game.explored[0]);
    EXPECT_GT(explored_before, ones(game.visible[0]));

    game.units.clear();
    update_fog_of_war(game, 0);
    EXPECT_EQ(game.visible[0].cells.size(), cell_count());
    EXPECT_EQ(ones(game.visible[0]), 0u);
    // With no sources left the visible grid is zeroed but keeps its size, and explored is exactly
    // what it was.
    EXPECT_EQ(ones(game.explored[0]), explored_before);
}

// A full reveal is not sticky: the next refresh brings the visible grid back to what the seat's
// units and buildings can see.
TEST_F(FogTest, RevealAllSetsBothGridsAndALaterRefreshShrinksOnlyTheVisible) {
    reveal_all_fog(game, 1);
    EXPECT_EQ(game.visible[1].cells.size(), cell_count());
    EXPECT_EQ(ones(game.visible[1]), cell_count());
    EXPECT_EQ(ones(game.explored[1]), cell_count());
    EXPECT_TRUE(game.visible[0].cells.empty());

    add_unit(1, UnitType::Square, centre(10), centre(10));
    add_building(1, BuildingKind::ArrowTower, centre(90), centre(90));
    update_fog_of_war(game, 1);
    EXPECT_EQ(ones(game.explored[1]), cell_count());

    // Builds the expected grid from scratch with its own bucket table, so leftovers of the full
    // reveal in the game's grid would make the comparison fail.
    VisibilityGrid fresh;
    FowBuckets buckets;
    compute_visibility(game.units, game.buildings, game.map, 1, 1.0f, buckets, fresh);
    EXPECT_GT(ones(fresh), 0u);
    EXPECT_EQ(game.visible[1].cells, fresh.cells);
}

// Seat 1's infinite multiplier makes a mix-up obvious: if its units or its multiplier leaked into
// seat 0's refresh, cells would light up there.
TEST_F(FogTest, OtherSeatsDoNotReveal) {
    add_unit(1, UnitType::Triangle, centre(50), centre(50));
    add_building(1, BuildingKind::ArrowTower, centre(80), centre(80));
    game.buffs[1].vision_mult = kInf;
    update_fog_of_war(game, 0);
    EXPECT_EQ(ones(game.visible[0]), 0u);
    update_fog_of_war(game, 1);
    EXPECT_TRUE(seen(1, 50, 50));
    EXPECT_TRUE(seen(1, 80, 80));
}

// The seat is checked before any grid is touched, which is why the grids of the valid seats are
// still empty afterwards.
TEST_F(FogTest, SeatOfEightOrMoreIsAFault) {
    for (unsigned seat : {8u, 9u, 255u}) {
        SCOPED_TRACE(seat);
        EXPECT_THROW(update_fog_of_war(game, static_cast<uint8_t>(seat)), EngineFault);
        EXPECT_THROW(reveal_all_fog(game, static_cast<uint8_t>(seat)), EngineFault);
    }
    for (size_t s = 0; s < kMaxSeats; ++s) EXPECT_TRUE(game.visible[s].cells.empty());
}

// Converting NaN, infinity or 1e30 to an integer index is undefined in C++ (1e30 / 20 does not fit
// in 64 bits), so such positions must be caught before the conversion. The unit and the tower
// share each position, which covers the bucketed path and the building path.
TEST_F(FogTest, NonFiniteAndFarPositionsRevealNothingInsideTheGrid) {
    const float bad[][2] = {{kNaN, 500.0f}, {500.0f, kNaN}, {kInf, 500.0f},  {-kInf, -kInf},
                            {1e30f, 1e30f}, {-3e9f, 500.0f}, {500.0f, 3e9f}, {kNaN, kNaN}};
    for (const auto& p : bad) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        game.units.clear();
        game.buildings.clear();
        add_unit(0, UnitType::Triangle, p[0], p[1]);
        add_building(0, BuildingKind::ArrowTower, p[0], p[1]);
        update_fog_of_war(game, 0);
        EXPECT_EQ(ones(game.visible[0]), 0u);
    }
}

// From x -150 the centre of column 2 (x 50) is exactly 200 away and still seen; column 3 (x 70) is
// 220 away. The part of the line outside the grid has no terrain to block it, so column 0 is the
// first cell that can.
TEST_F(FogTest, UnitOutsideTheWorldRevealsCellsInReachAndInGridMountainsStillBlock) {
    // Source cell column trunc(-7.5) = -7; a Triangle's 200 reaches centre x 50.
    add_unit(0, UnitType::Triangle, -150.0f, centre(50));
    update_fog_of_war(game, 0);
    EXPECT_TRUE(seen(0, 0, 50));
    EXPECT_TRUE(seen(0, 2, 50));
    EXPECT_FALSE(seen(0, 3, 50));

    set_terrain(0, 50, TerrainCell::Mountain);
    update_fog_of_war(game, 0);
    EXPECT_TRUE(seen(0, 0, 50));
    EXPECT_FALSE(seen(0, 1, 50));
    EXPECT_FALSE(seen(0, 2, 50));
}

TEST_F(FogTest, ExtremeVisionMultipliers) {
    // Position 1255 lies in cell 62, which spans 1240 to 1260 and has its centre at 1250.
    add_unit(0, UnitType::Square, 1255.0f, 1255.0f);  // off its cell's centre
    game.buffs[0].vision_mult = kInf;
    update_fog_of_war(game, 0);
    EXPECT_EQ(ones(game.visible[0]), cell_count());

    // An infinite radius removes the distance limit but not the line of sight: the mountain lies
    // on row 62 between the unit's column 62 and column 124.
    set_terrain(70, 62, TerrainCell::Mountain);
    update_fog_of_war(game, 0);
    EXPECT_TRUE(seen(0, 70, 62));
    EXPECT_FALSE(seen(0, 124, 62));

    // A NaN radius never beats the bucket's starting radius of 0.
    game.buffs[0].vision_mult = kNaN;
    update_fog_of_war(game, 0);
    EXPECT_EQ(ones(game.visible[0]), 0u);

    // A radius of -160 has the same square as 160, so the grid stays dark only because a negative
    // radius, like NaN, does not beat the bucket's starting 0.
    game.buffs[0].vision_mult = -1.0f;
    update_fog_of_war(game, 0);
    EXPECT_EQ(ones(game.visible[0]), 0u);
}

// Equal data pointers before and after show that the vectors were not reallocated. The units share
// one y and move together, so they fill the same 58 bucket columns (2 to 59) on every refresh.
TEST_F(FogTest, SteadyRefreshesReuseTheirStorage) {
    for (int i = 0; i < 100; ++i) {
        add_unit(0, static_cast<UnitType>(i % 3), 100.0f + 23.0f * static_cast<float>(i), 1200.0f);
    }
    add_building(0, BuildingKind::Hematite, 600.0f, 600.0f);
    update_fog_of_war(game, 0);
    const uint8_t* visible = game.visible[0].cells.data();
    const uint8_t* explored_cells = game.explored[0].cells.data();
    const FowBucket* buckets = game.fow_buckets.buckets.data();
    const uint32_t* slots = game.fow_buckets.slots.data();
    for (int t = 0; t < 20; ++t) {
        for (Unit& u : game.units) u.y += 7.0f;
        update_fog_of_war(game, 0);
        // Seat 1 goes through the same bucket table with no units, which must not cost the table
        // its storage.
        update_fog_of_war(game, 1);
    }
    EXPECT_EQ(game.visible[0].cells.data(), visible);
    EXPECT_EQ(game.explored[0].cells.data(), explored_cells);
    EXPECT_EQ(game.fow_buckets.buckets.data(), buckets);
    EXPECT_EQ(game.fow_buckets.slots.data(), slots);
}

// A 10 by 11 size needs 110 cells where 100 exist, and the second call is short by one terrain
// cell only.
TEST(RevealCircle, GridOrTerrainShorterThanTheSizeIsAFault) {
    std::vector<uint8_t> grid(100);
    std::vector<TerrainCell> terrain(100);
    EXPECT_THROW(reveal_circle(grid, terrain, 50.0f, 50.0f, 40.0f, 10, 11, 20.0f), EngineFault);
    std::vector<TerrainCell> short_terrain(99);
    EXPECT_THROW(reveal_circle(grid, short_terrain, 50.0f, 50.0f, 40.0f, 10, 10, 20.0f), EngineFault);
    // 2^40 * 2^40 is 2^80, which wraps to 0 in a 64-bit size_t, so comparing a plain product with
    // the vector sizes would accept this size.
    const size_t huge = size_t{1} << 40;
    EXPECT_THROW(reveal_circle(grid, terrain, 50.0f, 50.0f, 40.0f, huge, huge, 20.0f), EngineFault);

    // The centre (50, 50) is the middle of cell (2, 2). Column 3 has its centre exactly 20 away
    // and is included; column 4 is 40 away.
    reveal_circle(grid, terrain, 50.0f, 50.0f, 20.0f, 10, 10, 20.0f);
    EXPECT_EQ(grid[2 * 10 + 2], 1);
    EXPECT_EQ(grid[2 * 10 + 3], 1);
    EXPECT_EQ(grid[2 * 10 + 4], 0);
}

}  // namespace
