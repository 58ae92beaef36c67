/*
 * Tests map generation in two ways: whole maps built from a seed, a seat count and a
 * TerrainConfig, and single steps such as trimming, flood fill and corridor carving run on small
 * hand-made grids. Whole-map tests mostly go through make_map or make_case and check properties of
 * the result, since the exact terrain is not written down. Layer tests draw their input as rows of
 * text, run one step and compare the rows left. Steps that draw random numbers get a GameRng
 * seeded by the test, so a run can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fmath.h"
#include "map.h"

using namespace quillmar;

namespace {

// With cells of 20 units this gives a 125 x 125 grid. The odd size matters to the symmetry test,
// because one middle row has no partner.
constexpr float kWorld = 2500.0f;

GameMap make_map(uint64_t seed, uint64_t seats, const TerrainConfig& config = {}) {
    return generate_map(seed, kWorld, kWorld, seats, config);
}

TerrainConfig symmetric_config() {
    TerrainConfig c;
    c.symmetric_two_player = true;
    return c;
}

size_t count_cells(const GameMap& map, TerrainCell kind) {
    size_t n = 0;
    for (TerrainCell t : map.terrain) n += t == kind ? 1 : 0;
    return n;
}

// Looks at the (2r + 1) x (2r + 1) square around c, the centre included, so r = 1 means 3 x 3
// cells. Cells past the edge are skipped and never count as a match, which lets callers ask about
// border cells.
bool any_in_square(const GameMap& map, Cell c, int32_t r, TerrainCell kind) {
    for (int32_t dy = -r; dy <= r; ++dy) {
        for (int32_t dx = -r; dx <= r; ++dx) {
            if (map.in_grid(c.x + dx, c.y + dy) && map.at(c.x + dx, c.y + dy) == kind) {
                return true;
            }
        }
    }
    return false;
}

// Blank map of the given cell size, for the step-by-step helpers.
GameMap blank_map(size_t width, size_t height, TerrainCell fill = TerrainCell::Ground) {
    GameMap map;
    map.grid_width = width;
    map.grid_height = height;
    // The world size is derived from the cell count so that positions and cells agree: 20 cells
    // make a world 400 units wide. Spawn positions are left for the test to fill in.
    map.world_width = static_cast<float>(width) * kCellSize;
    map.world_height = static_cast<float>(height) * kCellSize;
    map.terrain.assign(width * height, fill);
    return map;
}

// Cells are stored row by row, so (gx, gy) sits at gy * width + gx. The index is not checked; the
// caller must stay inside the grid.
void set_cell(GameMap& map, size_t gx, size_t gy, TerrainCell t) { map.terrain[gy * map.grid_width + gx] = t; }

// Turns a drawing into a layer, '#' being a set cell. The width comes from the first row, so there
// must be at least one row and all rows must be equally long, or later cells land in the wrong
// column.
TerrainLayer layer_from(const std::vector<std::string>& rows) {
    TerrainLayer layer{rows[0].size(), rows.size(), {}};
    for (const std::string& r : rows) {
        for (char ch : r) layer.cells.push_back(ch == '#' ? 1 : 0);
    }
    return layer;
}

// The inverse of layer_from: cell i goes to row i / width and column i % width. Comparing text
// makes a failed test show the two shapes.
std::vector<std::string> rows_of(const TerrainLayer& layer) {
    std::vector<std::string> rows(layer.height, std::string(layer.width, '.'));
    for (size_t i = 0; i < layer.cells.size(); ++i) {
        if (layer.cells[i] != 0) rows[i / layer.width][i % layer.width] = '#';
    }
    return rows;
}

// A layer step's parameter (goal or minimum) and the rows it should leave.
struct LayerCase {
    uint64_t amount;
    std::vector<std::string> expect;
};

size_t set_cells(const TerrainLayer& layer) {
    size_t n = 0;
    // Summing equals counting only because a cell holds 0 or 1.
    for (uint8_t c : layer.cells) n += c;
    return n;
}

struct Case {
    uint64_t seed;
    uint64_t seats;
    bool symmetric;
};

// Five seeds in four modes give 20 cases. Symmetry is paired with two seats only, since from three
// seats on the generator ignores the flag.
std::vector<Case> sample_cases() {
    std::vector<Case> cases;
    for (uint64_t seed : {0u, 1u, 2u, 7u, 123456789u}) {
        cases.push_back({seed, 2, false});
        cases.push_back({seed, 2, true});
        cases.push_back({seed, 4, false});
        cases.push_back({seed, 8, false});
    }
    return cases;
}

std::string describe(const Case& c) {
    return "seed " + std::to_string(c.seed) + " seats " + std::to_string(c.seats) + (c.symmetric ? " symmetric" : "");
}

GameMap make_case(const Case& c) {
    TerrainConfig config;
    config.symmetric_two_player = c.symmetric;
    return make_map(c.seed, c.seats, config);
}

}  // namespace

TEST(MapGenerator, SameInputsGiveTheSameMap) {
    for (const Case& c : sample_cases()) {
        SCOPED_TRACE(describe(c));
        EXPECT_EQ(make_case(c), make_case(c));
    }
    // Without this line a generator that ignored its seed would pass the test.
    EXPECT_NE(make_map(1, 2).terrain, make_map(2, 2).terrain);
}

TEST(MapGenerator, GridSeatsAndRecordFields) {
    // The number of seats asked for is clamped to 2..8: 0 and 1 give two spawns, 9 and 1000 give
    // eight.
    const std::vector<std::pair<uint64_t, size_t>> seats{{0, 2}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {9, 8}, {1000, 8}};
    for (const auto& [asked, expect] : seats) {
        SCOPED_TRACE(asked);
        const GameMap m = make_map(5, asked);
        EXPECT_EQ(m.num_players, expect);
        EXPECT_EQ(m.spawn_positions.size(), expect);
    }
    // Neither side is a multiple of 20, and the partial cell is dropped: 2510 / 20 = 125.5 gives
    // 125 columns and 2030 / 20 = 101.5 gives 101 rows. The world size itself is kept unrounded.
    const GameMap m = generate_map(3, 2510.0f, 2030.0f, 2, {});
    EXPECT_EQ(m.grid_width, 125u);
    EXPECT_EQ(m.grid_height, 101u);
    EXPECT_EQ(m.terrain.size(), 125u * 101u);
    EXPECT_EQ(m.world_width, 2510.0f);
    EXPECT_EQ(m.world_height, 2030.0f);
    EXPECT_EQ(m.cell_size, 20.0f);
    EXPECT_EQ(m.blocked.width, 125u);
    EXPECT_EQ(m.blocked.height, 101u);
    EXPECT_EQ(m.blocked.cells, std::vector<uint8_t>(125u * 101u, 0));
    for (const ResourceNode& n : m.resource_nodes) EXPECT_FALSE(n.controlled_by.has_value());
}

TEST(MapGenerator, WorldsTooSmallOrNotFiniteAreFaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Spawns keep 200 units from each edge, so a side of 400 leaves no room at all and must fault,
    // while 401 below leaves one unit and is accepted. NaN is listed because it fails every
    // ordered comparison, so a plain "too small" test would let it through.
    for (const auto& [w, h] : std::vector<std::pair<float, float>>{
             {400.0f, 2500.0f}, {2500.0f, 400.0f}, {150.0f, 150.0f}, {nan, 2500.0f}, {2500.0f, inf}, {-1.0f, 2500.0f}}) {
        EXPECT_THROW(generate_map(1, w, h, 2, {}), EngineFault) << w << " x " << h;
    }
    EXPECT_NO_THROW(generate_map(1, 401.0f, 401.0f, 8, {}));
}

TEST(MapGenerator, SymmetricModeNeedsFewerThanThreeRawSeats) {
    // Three seats ignore the flag entirely: the same draws as without it.
    TerrainConfig plain;
    EXPECT_EQ(make_map(4, 3, symmetric_config()), make_map(4, 3, plain));
    // One raw seat still counts as a two-seat symmetric map.
    const GameMap one = make_map(4, 1, symmetric_config());
    ASSERT_EQ(one.spawn_positions.size(), 2u);
    EXPECT_EQ(one.spawn_positions[1].x, kWorld - one.spawn_positions[0].x);
    EXPECT_EQ(one.spawn_positions[1].y, kWorld - one.spawn_positions[0].y);
}

TEST(MapGenerator, SymmetricSpawnsAndNodePairsMirror) {
    for (uint64_t seed = 0; seed < 10; ++seed) {
        SCOPED_TRACE(seed);
        const GameMap m = make_map(seed, 2, symmetric_config());
        const Vec2 s0 = m.spawn_positions[0];
        // The mirror is a half turn about the map's centre, not a flip: both coordinates change,
        // (x, y) to (2500 - x, 2500 - y).
        EXPECT_EQ(m.spawn_positions[1], (Vec2{kWorld - s0.x, kWorld - s0.y}));
        // The spawns must lie 1400 apart; the factor 0.999 leaves room for float rounding in the
        // squared distance.
        EXPECT_GE(dist_sq(s0.x, s0.y, m.spawn_positions[1].x, m.spawn_positions[1].y), 1400.0f * 1400.0f * 0.999f);
        ASSERT_EQ(m.resource_nodes.size(), 8u);
        // A node and its mirror image are stored next to each other, so even indices hold one half
        // of a pair and the following odd index the other.
        for (size_t i = 0; i < m.resource_nodes.size(); i += 2) {
            const ResourceNode& a = m.resource_nodes[i];
            const ResourceNode& b = m.resource_nodes[i + 1];
            EXPECT_EQ(b.x, kWorld - a.x);
            EXPECT_EQ(b.y, kWorld - a.y);
            EXPECT_EQ(a.richness, b.richness);
        }
        // The first two pairs sit around spawn 0.
        for (size_t i : {0u, 2u}) {
            const ResourceNode& n = m.resource_nodes[i];
            EXPECT_LE(dist_sq(n.x, n.y, s0.x, s0.y), 350.0f * 350.0f + 1.0f);
        }
    }
}

TEST(MapGenerator, SymmetricTerrainIsTurnedHalf) {
    // Without mountains there is nothing for nodes, star spots or corridors to
    // carve, so the rotation shows unchanged.
    TerrainConfig c = symmetric_config();
    c.mountain_scatter = 0;
    for (uint64_t seed : {0u, 3u, 11u}) {
        SCOPED_TRACE(seed);
        const GameMap m = make_map(seed, 2, c);
        const size_t w = m.grid_width;
        const size_t h = m.grid_height;
        // A map of bare ground would pass the comparison below without proving anything, so hills
        // must be present.
        EXPECT_GT(count_cells(m, TerrainCell::Hill), 0u);
        // The odd middle row keeps its own cells, so it and the rows whose
        // slopes look at it are left out.
        for (size_t gy = 0; gy + 2 < h / 2; ++gy) {
            for (size_t gx = 0; gx < w; ++gx) {
                ASSERT_EQ(m.at(static_cast<int64_t>(gx), static_cast<int64_t>(gy)),
                          m.at(static_cast<int64_t>(w - 1 - gx), static_cast<int64_t>(h - 1 - gy)))
                    << gx << "," << gy;
            }
        }
    }
}

TEST(MapGenerator, SymmetricNodeCountsRoundToPairs) {
    // Stage one places two pairs whatever the count; stage two fills whole pairs.
    const std::vector<std::pair<uint64_t, size_t>> table{{0, 4}, {1, 4}, {7, 6}, {8, 8}};
    for (const auto& [asked, expect] : table) {
        SCOPED_TRACE(asked);
        TerrainConfig c = symmetric_config();
        c.resource_node_count = asked;
        EXPECT_EQ(make_map(9, 2, c).resource_nodes.size(), expect);
    }
}

// The first two lines use the default count, which depends on the seats. A count set in the config
// is taken exactly here, and 0 means no nodes, not the default.
TEST(MapGenerator, PlainNodeCounts) {
    EXPECT_EQ(make_map(6, 2).resource_nodes.size(), 8u);
    EXPECT_EQ(make_map(6, 8).resource_nodes.size(), 20u);
    for (uint64_t asked : {0u, 1u, 3u}) {
        TerrainConfig c;
        c.resource_node_count = asked;
        EXPECT_EQ(make_map(6, 3, c).resource_nodes.size(), asked);
    }
}

TEST(MapGenerator, FlatTerrainIsAllGround) {
    for (bool symmetric : {false, true}) {
        for (uint64_t seats : {2u, 8u}) {
            TerrainConfig c;
            c.flat_terrain = true;
            c.symmetric_two_player = symmetric;
            const GameMap flat = make_map(13, seats, c);
            EXPECT_EQ(count_cells(flat, TerrainCell::Ground), flat.terrain.size());
            // Spawns come before any terrain draw.
            c.flat_terrain = false;
            // If flat mode changed the order of draws, the spawns of the two maps would differ,
            // though seed and seats are the same.
            EXPECT_EQ(flat.spawn_positions, make_map(13, seats, c).spawn_positions);
        }
    }
}

TEST(MapGenerator, InvariantsHoldAcrossSeedsAndModes) {
    for (const Case& c : sample_cases()) {
        SCOPED_TRACE(describe(c));
        const GameMap m = make_case(c);

        // Spawn surroundings stay open.
        for (size_t gy = 0; gy < m.grid_height; ++gy) {
            for (size_t gx = 0; gx < m.grid_width; ++gx) {
                const Vec2 p = cell_centre(static_cast<int64_t>(gx), static_cast<int64_t>(gy));
                for (const Vec2& s : m.spawn_positions) {
                    if (dist_sq(p.x, p.y, s.x, s.y) >= 150.0f * 150.0f) continue;
                    const TerrainCell t = m.at(static_cast<int64_t>(gx), static_cast<int64_t>(gy));
                    // Slope is allowed because it is open ground that touches a hill, and a hill
                    // may begin just outside the 150 radius.
                    EXPECT_TRUE(t == TerrainCell::Ground || t == TerrainCell::Slope) << gx << "," << gy;
                }
            }
        }
        for (const Vec2& s : m.spawn_positions) {
            EXPECT_GE(s.x, 200.0f);
            EXPECT_LT(s.x, kWorld - 200.0f);
            EXPECT_GE(s.y, 200.0f);
            EXPECT_LT(s.y, kWorld - 200.0f);
        }

        // Nodes: 200 apart, never a mountain within one cell.
        for (size_t i = 0; i < m.resource_nodes.size(); ++i) {
            const ResourceNode& n = m.resource_nodes[i];
            EXPECT_GE(n.richness, 0.5f);
            EXPECT_LT(n.richness, 2.0f);
            EXPECT_FALSE(any_in_square(m, cell_of(n.x, n.y), 1, TerrainCell::Mountain));
            for (size_t j = 0; j < i; ++j) {
                // Squared distances are compared throughout, so 40000 stands for the 200 units;
                // the star spot checks use 160000 for 400 and 10000 for 100.
                EXPECT_GE(dist_sq(n.x, n.y, m.resource_nodes[j].x, m.resource_nodes[j].y), 40000.0f);
            }
        }

        // Star spots: the default tiers in order, 400 from spawns, 100 apart,
        // three cells of open ground around.
        ASSERT_EQ(m.star_spots.size(), 7u);
        const StarTier tiers[] = {StarTier::Weak,   StarTier::Weak,   StarTier::Weak,  StarTier::Weak,
                                  StarTier::Medium, StarTier::Medium, StarTier::Strong};
        for (size_t i = 0; i < m.star_spots.size(); ++i) {
            const StarSpot& s = m.star_spots[i];
            EXPECT_EQ(s.tier, tiers[i]);
            EXPECT_FALSE(any_in_square(m, cell_of(s.x, s.y), 3, TerrainCell::Mountain));
            for (const Vec2& p : m.spawn_positions) EXPECT_GE(dist_sq(s.x, s.y, p.x, p.y), 160000.0f);
            for (size_t j = 0; j < i; ++j) {
                EXPECT_GE(dist_sq(s.x, s.y, m.star_spots[j].x, m.star_spots[j].y), 10000.0f);
            }
        }

        // Every spawn reachable from spawn 0.
        const Vec2 s0 = m.spawn_positions[0];
        // The result holds one byte per cell in the same row order as the terrain, 1 for reached,
        // so it is indexed with y * width + x.
        const std::vector<uint8_t> reach = flood_fill_reachable(m, cell_of(s0.x, s0.y));
        for (const Vec2& s : m.spawn_positions) {
            const Cell cs = cell_of(s.x, s.y);
            EXPECT_EQ(reach[static_cast<size_t>(cs.y) * m.grid_width + static_cast<size_t>(cs.x)], 1);
        }

        // Slope exactly where open ground touches a hill.
        for (int32_t gy = 0; gy < static_cast<int32_t>(m.grid_height); ++gy) {
            for (int32_t gx = 0; gx < static_cast<int32_t>(m.grid_width); ++gx) {
                const TerrainCell t = m.at(gx, gy);
                const bool open = t == TerrainCell::Ground || t == TerrainCell::Slope;
                // The comparison works in both directions: it catches a slope with no hill beside
                // it and open ground beside a hill that was not made a slope. Diagonal neighbours
                // count too. As it runs on the finished map, it also covers cells opened late by
                // carving.
                const bool expect = open && any_in_square(m, Cell{gx, gy}, 1, TerrainCell::Hill);
                EXPECT_EQ(t == TerrainCell::Slope, expect) << gx << "," << gy;
            }
        }
    }
}

TEST(MapGenerator, KernelRadiusExtremesLeaveNoTerrain) {
    // Both ends of the range must give bare ground. The largest value would wrap if it were
    // doubled in 32 bits, so a change to the radius arithmetic should keep this case in mind.
    for (uint32_t k : {0u, std::numeric_limits<uint32_t>::max()}) {
        TerrainConfig c;
        c.kernel_radius = k;
        const GameMap m = make_map(2, 2, c);
        EXPECT_EQ(count_cells(m, TerrainCell::Ground), m.terrain.size()) << k;
    }
}

TEST(MapGenerator, CoverageCaps) {
    const size_t cells = 125u * 125u;
    TerrainConfig none;
    none.hill_coverage_pct = 0;
    none.mountain_coverage_pct = 0;
    const GameMap bare = make_map(8, 2, none);
    EXPECT_EQ(count_cells(bare, TerrainCell::Hill), 0u);
    EXPECT_EQ(count_cells(bare, TerrainCell::Slope), 0u);
    EXPECT_EQ(count_cells(bare, TerrainCell::Mountain), 0u);

    TerrainConfig tight;
    tight.hill_coverage_pct = 10;
    tight.mountain_coverage_pct = 5;
    TerrainConfig open;
    // An empty cap means no limit, whereas the 0 used above means no such terrain at all.
    open.hill_coverage_pct.reset();
    open.mountain_coverage_pct.reset();
    for (uint64_t seed : {8u, 21u}) {
        SCOPED_TRACE(seed);
        const GameMap capped = make_map(seed, 2, tight);
        const GameMap uncapped = make_map(seed, 2, open);
        // Integer division rounds the limit down: 10 percent of 15625 cells is 1562, and 5 percent
        // is 781.
        EXPECT_LE(count_cells(capped, TerrainCell::Hill), cells * 10 / 100);
        EXPECT_LE(count_cells(capped, TerrainCell::Mountain), cells * 5 / 100);
        // These two checks show that the seeds would go over the limits on their own, so the
        // capped results above come from the caps.
        EXPECT_GT(count_cells(uncapped, TerrainCell::Hill), cells * 10 / 100);
        EXPECT_GT(count_cells(uncapped, TerrainCell::Mountain), cells * 5 / 100);
    }
}

TEST(SpawnPlacement, FallbackTableFillsFailedRounds) {
    // A 401-unit world leaves a 1x1 range: every round fails after its first spawn.
    const std::vector<Vec2> table{{150, 150},   {1250, 150},  {2350, 150}, {2350, 750},
                                  {2350, 1350}, {1250, 1350}, {150, 1350}, {150, 750}};
    GameRng rng = GameRng::from_seed(77);
    const std::vector<Vec2> spawns = place_spawns(rng, 401.0f, 401.0f, 8, false);
    ASSERT_EQ(spawns.size(), 8u);
    EXPECT_GE(spawns[0].x, 200.0f);
    // The range runs from 200 up to, but not including, 401 - 200 = 201.
    EXPECT_LT(spawns[0].x, 201.0f);
    // Seat i takes entry i of the table, so entry 0 is passed over when the first spawn was drawn.
    // The points are fixed coordinates and are not scaled to the world.
    for (size_t i = 1; i < 8; ++i) EXPECT_EQ(spawns[i], table[i]) << i;
    EXPECT_EQ(spawns[7], (Vec2{150, 750}));
    // The same seed gives the same spawns through generate_map, which ties this step to the start
    // of the generator's random stream.
    EXPECT_EQ(generate_map(77, 401.0f, 401.0f, 8, {}).spawn_positions, spawns);

    // Symmetric: no point is far enough from its mirror, so nothing is mirrored.
    GameRng sym = GameRng::from_seed(77);
    // Both spawns come from the table here, the first one included, and the two are not mirror
    // images of each other.
    EXPECT_EQ(place_spawns(sym, 401.0f, 401.0f, 2, true), (std::vector<Vec2>{table[0], table[1]}));
}

TEST(SpawnPlacement, FirstRoundKeepsFullSpacing) {
    for (uint64_t seed = 0; seed < 20; ++seed) {
        GameRng rng = GameRng::from_seed(seed);
        const std::vector<Vec2> s = place_spawns(rng, kWorld, kWorld, 8, false);
        for (size_t i = 0; i < s.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                // A squared distance, so spawns must be at least about 529 units apart.
                EXPECT_GE(dist_sq(s[i].x, s[i].y, s[j].x, s[j].y), 279999.0f) << seed;
            }
        }
    }
}

TEST(TrimToCoverage, ClearsLeastSurroundedCellsFirst) {
    const std::vector<std::string> start{
        "......#",
        ".###...",
        ".###.#.",
        ".###...",
        ".......",
        ".......",
        "#.....#",
    };
    // The 13 set cells fall into groups: four with no neighbour, the block's four corners, its
    // four edges and its centre. Goal 9 removes the lone cells and goal 5 the corners, leaving a
    // plus. Both goals end exactly between two groups, so the expected rows do not depend on which
    // cell of a group goes first.
    const std::vector<LayerCase> table{
        {9, {".......", ".###...", ".###...", ".###...", ".......", ".......", "......."}},
        {5, {".......", "..#....", ".###...", "..#....", ".......", ".......", "......."}},
        {0, std::vector<std::string>(7, ".......")},
    };
    for (const LayerCase& r : table) {
        TerrainLayer layer = layer_from(start);
        GameRng rng = GameRng::from_seed(3);
        trim_to_coverage(layer, r.amount, rng);
        EXPECT_EQ(rows_of(layer), r.expect) << r.amount;
    }
}

TEST(TrimToCoverage, DrawsOncePerSetCellEvenWhenNothingGoes) {
    const TerrainLayer start = layer_from({"##.#", "#..#"});
    TerrainLayer layer = start;
    GameRng rng = GameRng::from_seed(5);
    // The copy is taken before the call, so it can be advanced by hand to the state the trimmed
    // generator should reach.
    GameRng expect = rng;
    trim_to_coverage(layer, 5, rng);
    EXPECT_EQ(layer, start);
    // Five cells are set and the goal is 5, so nothing is removed, yet five numbers are drawn. The
    // count matters to whatever draws from the same generator next: one draw more or less would
    // shift all its results.
    for (int i = 0; i < 5; ++i) expect.gen_below(1000);
    EXPECT_EQ(rng, expect);
}

TEST(TrimToCoverage, ReachesGoalDeterministically) {
    TerrainLayer layer{30, 30, {}};
    GameRng fill = GameRng::from_seed(1);
    for (size_t i = 0; i < 900; ++i) layer.cells.push_back(fill.gen_below(2) == 0 ? 1 : 0);
    TerrainLayer again = layer;
    GameRng a = GameRng::from_seed(2);
    GameRng b = GameRng::from_seed(2);
    trim_to_coverage(layer, 100, a);
    trim_to_coverage(again, 100, b);
    // About half of the 900 cells start set, well above the goal, and trimming must stop at
    // exactly 100.
    EXPECT_EQ(set_cells(layer), 100u);
    EXPECT_EQ(layer, again);
}

TEST(RemoveSmallBlobs, FourConnectedComponentsBySize) {
    const std::vector<std::string> start{
        "#.##..#",
        "......#",
        ".#...##",
        "..#....",
    };
    // The blobs have sizes 1, 2, 4, 1 and 1. The last two touch only at a corner and therefore
    // count as two single cells, both removed at minimum 2. A blob of exactly the minimum size
    // stays: the pair survives 2 and goes at 3, and the group of four goes at 5.
    const std::vector<LayerCase> table{
        {0, start},
        {1, start},
        {2, {"..##..#", "......#", ".....##", "......."}},
        {3, {"......#", "......#", ".....##", "......."}},
        {5, {".......", ".......", ".......", "......."}},
    };
    for (const LayerCase& r : table) {
        TerrainLayer layer = layer_from(start);
        remove_small_blobs(layer, r.amount);
        EXPECT_EQ(rows_of(layer), r.expect) << r.amount;
    }
}

TEST(FloodFillReachable, AvoidsMountainsAndMovesOrthogonally) {
    GameMap m = blank_map(5, 5);
    for (size_t gy = 0; gy < 4; ++gy) set_cell(m, 2, gy, TerrainCell::Mountain);
    set_cell(m, 0, 1, TerrainCell::Hill);
    const std::vector<uint8_t> reach = flood_fill_reachable(m, Cell{0, 0});
    EXPECT_EQ(reach[0 * 5 + 4], 1);  // round the wall through row 4
    EXPECT_EQ(reach[1 * 5 + 0], 1);  // hills are passable
    EXPECT_EQ(reach[0 * 5 + 2], 0);

    GameMap corner = blank_map(3, 3);
    set_cell(corner, 1, 0, TerrainCell::Mountain);
    set_cell(corner, 0, 1, TerrainCell::Mountain);
    std::vector<uint8_t> only_start(9, 0);
    only_start[0] = 1;
    EXPECT_EQ(flood_fill_reachable(corner, Cell{0, 0}), only_start);  // no diagonal step

    const std::vector<uint8_t> none(25, 0);
    // A start on a mountain or outside the grid reaches nothing, not even itself.
    EXPECT_EQ(flood_fill_reachable(m, Cell{2, 0}), none);
    EXPECT_EQ(flood_fill_reachable(m, Cell{-1, 0}), none);
    EXPECT_EQ(flood_fill_reachable(m, Cell{0, 5}), none);
}

TEST(ClearMountainsAround, SquareInsideGridKeepsHills) {
    GameMap m = blank_map(4, 4, TerrainCell::Mountain);
    set_cell(m, 1, 1, TerrainCell::Hill);
    clear_mountains_around(m, 10.0f, 30.0f, 1);  // cell (0, 1)
    // Radius 1 around cell (0, 1) covers columns -1 to 1 and rows 0 to 2. Column -1 is outside and
    // skipped, and the hill at (1, 1) stays although it lies in the square.
    const std::vector<std::string> expect{"..##", ".^##", "..##", "####"};
    for (size_t gy = 0; gy < 4; ++gy) {
        for (size_t gx = 0; gx < 4; ++gx) {
            // The string is indexed by the enum's numeric value, so its characters must follow the
            // order of TerrainCell; reordering the enum means reordering them.
            const char ch = ".^#/"[static_cast<int>(m.at(static_cast<int64_t>(gx), static_cast<int64_t>(gy)))];
            EXPECT_EQ(ch, expect[gy][gx]) << gx << "," << gy;
        }
    }
}

TEST(ConnectSpawns, CarvesFromFirstFringeCellInRowOrder) {
    GameMap m = blank_map(20, 10);
    for (size_t gy = 0; gy < 10; ++gy) {
        set_cell(m, 9, gy, TerrainCell::Mountain);
        set_cell(m, 10, gy, TerrainCell::Mountain);
    }
    // These positions fall in cells (2, 5) and (17, 5), one on each side of the two-column wall.
    m.spawn_positions = {{50, 110}, {350, 110}};
    connect_spawns(m);
    const std::vector<uint8_t> reach = flood_fill_reachable(m, Cell{2, 5});
    EXPECT_EQ(reach[5 * 20 + 17], 1);
    // The search starts at the top fringe cell and steps right first, so the
    // corridor is the 3x3 squares around (8..11, 0): rows 0 and 1.
    for (size_t gy = 0; gy < 10; ++gy) {
        const TerrainCell expect = gy < 2 ? TerrainCell::Ground : TerrainCell::Mountain;
        EXPECT_EQ(m.at(9, static_cast<int64_t>(gy)), expect) << gy;
        EXPECT_EQ(m.at(10, static_cast<int64_t>(gy)), expect) << gy;
    }
}

TEST(ConnectSpawns, NothingToReachMeansNoCarving) {
    GameMap m = blank_map(20, 10);
    for (size_t gy = 0; gy < 10; ++gy) set_cell(m, 9, gy, TerrainCell::Mountain);
    const std::vector<TerrainCell> before = m.terrain;
    // x = 1250 is column 62 of a 20-column grid and x = 190 is column 9, the wall itself. That
    // leaves spawn 0 with no usable partner, so the terrain must stay as it was.
    m.spawn_positions = {{50, 110}, {1250, 110}, {190, 110}};  // outside the grid, on the wall
    connect_spawns(m);
    EXPECT_EQ(m.terrain, before);
}

TEST(IsHillAt, HillOnlyInsideTheGrid) {
    GameMap m = blank_map(3, 3);
    set_cell(m, 0, 0, TerrainCell::Hill);
    set_cell(m, 1, 0, TerrainCell::Slope);
    set_cell(m, 2, 2, TerrainCell::Hill);
    EXPECT_TRUE(is_hill_at(m, 10.0f, 10.0f));
    EXPECT_TRUE(is_hill_at(m, -5.0f, 10.0f));   // truncation toward zero: column 0
    EXPECT_TRUE(is_hill_at(m, -19.9f, 10.0f));
    // -19.9 / 20 still truncates to 0, but -20 / 20 is -1, which is the first column outside the
    // grid.
    EXPECT_FALSE(is_hill_at(m, -20.0f, 10.0f));
    EXPECT_FALSE(is_hill_at(m, 30.0f, 10.0f));  // slope
    EXPECT_TRUE(is_hill_at(m, 59.9f, 59.9f));
    EXPECT_FALSE(is_hill_at(m, 60.0f, 50.0f));  // past the last column
    EXPECT_FALSE(is_hill_at(m, 50.0f, 60.0f));
}
