#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fmath.h"
#include "pathfinding.h"

using namespace quillmar;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kIMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIMax = std::numeric_limits<int32_t>::max();

// '.' ground, '#' mountain, '/' slope, 'B' ground under a building.
GameMap grid_map(const std::vector<std::string>& rows) {
    GameMap m;
    m.grid_height = rows.size();
    m.grid_width = rows.empty() ? 0 : rows[0].size();
    m.world_width = static_cast<float>(m.grid_width) * kCellSize;
    m.world_height = static_cast<float>(m.grid_height) * kCellSize;
    m.blocked = BlockedGrid{m.grid_width, m.grid_height, {}};
    for (const std::string& row : rows) {
        for (char ch : row) {
            m.terrain.push_back(ch == '#' ? TerrainCell::Mountain : ch == '/' ? TerrainCell::Slope : TerrainCell::Ground);
            m.blocked.cells.push_back(ch == 'B' ? 1 : 0);
        }
    }
    return m;
}

GameMap open_map(size_t w, size_t h) { return grid_map(std::vector<std::string>(h, std::string(w, '.'))); }

std::vector<Cell> blocked_cells(const GameMap& m) {
    std::vector<Cell> out;
    for (int32_t r = 0; r < static_cast<int32_t>(m.grid_height); ++r) {
        for (int32_t c = 0; c < static_cast<int32_t>(m.grid_width); ++c) {
            if (m.blocked.is_blocked(c, r)) out.push_back({c, r});
        }
    }
    return out;
}

Building building_at(float x, float y) {
    Building b;
    b.x = x;
    b.y = y;
    return b;
}

uint8_t code_at(const FlowField& f, Cell c) {
    return f.dirs[static_cast<size_t>(c.y) * static_cast<size_t>(f.width) + static_cast<size_t>(c.x)];
}

FlowField field_to(const GameMap& m, Cell goal) {
    FlowFieldScratch s = new_flow_field_scratch(0, 0);
    return compute_flow_field(goal, m, true, s);
}

Cell cell_at(Vec2 p) { return cell_of(p.x, p.y); }

// Steps until the position stops changing or `limit` steps ran.
std::vector<Vec2> walk(Vec2 p, Vec2 goal, float speed, const GameMap& m, FlowField& f, int limit) {
    std::vector<Vec2> path{p};
    for (int i = 0; i < limit; ++i) {
        const Vec2 next = step_toward(path.back(), goal, speed, m, f);
        if (next == path.back()) break;
        path.push_back(next);
    }
    return path;
}

}  // namespace

TEST(BlockedGrid, FootprintIsStrictlyWithin25OfTheCentre) {
    struct Case {
        float x, y;
        std::vector<Cell> cells;
    };
    const std::vector<Case> cases{
        {30, 30, {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}},  // cell centre: straight neighbours at 400, diagonals 800
        {40, 40, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},          // cell corner
        {45, 50, {{2, 1}, {1, 2}, {2, 2}, {2, 3}}},  // (1, 1) and (3, 2) sit at exactly 625: not blocked
        {-10, 30, {{0, 1}}},                                 // truncation puts it in column 0
        {kNaN, 30, {}},
        {kInf, 30, {}},
        {-kInf, -kInf, {}},
        {5000, 5000, {}},
    };
    for (const Case& c : cases) {
        GameMap m = open_map(8, 8);
        m.blocked = {};  // the rebuild sizes the grid itself
        rebuild_blocked_grid(m, {building_at(c.x, c.y)});
        EXPECT_EQ(m.blocked.cells.size(), 64u);
        EXPECT_EQ(blocked_cells(m), c.cells) << c.x << "," << c.y;
    }
}

TEST(BlockedGrid, RebuildForgetsBuildingsThatAreGone) {
    GameMap m = open_map(8, 8);
    rebuild_blocked_grid(m, {building_at(30, 30), building_at(130, 130)});
    EXPECT_EQ(blocked_cells(m).size(), 10u);
    rebuild_blocked_grid(m, {building_at(130, 130)});
    EXPECT_EQ(blocked_cells(m).size(), 5u);
    EXPECT_FALSE(m.blocked.is_blocked(1, 1));
    rebuild_blocked_grid(m, {});
    EXPECT_TRUE(blocked_cells(m).empty());
}

TEST(ClearanceField, CountsStraightStepsToTheNearestMountain) {
    const GameMap flat = open_map(6, 4);
    const ClearanceField none = compute_clearance_field(flat);
    EXPECT_EQ(none.width, 6);
    EXPECT_EQ(none.height, 4);
    EXPECT_EQ(none.cells, std::vector<uint8_t>(24, 255));

    const GameMap m = grid_map({"......", "......", "..#...", "......"});
    const ClearanceField f = compute_clearance_field(m);
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 6; ++c) {
            EXPECT_EQ(f.cells[static_cast<size_t>(r * 6 + c)], std::abs(c - 2) + std::abs(r - 2)) << c << "," << r;
        }
    }
}

TEST(ClearanceField, StopsGrowingAt254) {
    const GameMap m = grid_map({"#" + std::string(299, '.')});
    const ClearanceField f = compute_clearance_field(m);
    EXPECT_EQ(f.cells[253], 253);
    EXPECT_EQ(f.cells[254], 254);
    EXPECT_EQ(f.cells[255], 255);
    EXPECT_EQ(f.cells[299], 255);
}

TEST(FlowField, LeadsAroundMountainsThroughTheGap) {
    const GameMap m = grid_map({
        "..........",
        "..........",
        "#######...",
        "..........",
        "..........",
    });
    const Cell goal{0, 0};
    FlowField f = field_to(m, goal);
    // Hand-counted shortest path: seven steps to (7, 3), up through the gap
    // (no diagonal past the wall's end), then along row 0.
    Cell c{0, 4};
    int steps = 0;
    while (!(c == goal) && steps < 100) {
        const uint8_t code = code_at(f, c);
        ASSERT_LT(code, 8) << c.x << "," << c.y;
        const int d = code >= 4 ? code + 1 : code;
        c = {c.x + d % 3 - 1, c.y + d / 3 - 1};
        ASSERT_TRUE(is_walkable_cell(m, c.x, c.y));
        ++steps;
    }
    EXPECT_EQ(steps, 16);

    // A unit following the field arrives without ever standing on a mountain.
    const Vec2 target{10, 10};
    const std::vector<Vec2> path = walk({10, 90}, target, 1.5f, m, f, 1000);
    for (const Vec2& p : path) EXPECT_TRUE(is_walkable_point(m, p.x, p.y));
    EXPECT_EQ(path.back(), target);
}

TEST(FlowField, DiagonalNeedsNoMountainBesideItAndOneOpenSide) {
    // Goal (0, 0); the code of (1, 1) tells how it was reached.
    struct Case {
        std::vector<std::string> rows;
        bool diagonals;
        uint8_t code;
    };
    const std::vector<Case> cases{
        {{"..", ".."}, true, 0},                // straight diagonal
        {{".B", ".."}, true, 0},                // one blocked side does not prevent it
        {{".B", "B."}, true, kFlowUnreached},   // squeezing between two blocked cells
        {{".#", ".."}, true, 3},                // past a mountain: round by (0, 1)
        {{"..", "#."}, true, 1},                // round by (1, 0)
        {{"..", ".."}, false, 3},               // no diagonals at all
    };
    for (const Case& c : cases) {
        const GameMap m = grid_map(c.rows);
        FlowFieldScratch s = new_flow_field_scratch(2, 2);
        EXPECT_EQ(code_at(compute_flow_field({0, 0}, m, c.diagonals, s), {1, 1}), c.code) << c.rows[0] << c.rows[1];
    }
}

TEST(FlowField, UnreachableAndOutsideGoalsGive255) {
    const GameMap m = grid_map({".....", ".###.", ".#.#.", ".###.", "....."});
    FlowField f = field_to(m, {0, 0});
    EXPECT_EQ(code_at(f, {2, 2}), kFlowUnreached);  // walled-in pocket
    EXPECT_EQ(code_at(f, {1, 1}), kFlowUnreached);  // mountain
    EXPECT_NE(code_at(f, {4, 4}), kFlowUnreached);
    // A unit in the pocket stays put.
    EXPECT_EQ(step_toward({50, 50}, {10, 10}, 3.0f, m, f), (Vec2{50, 50}));

    for (const Cell goal : {Cell{-1, 0}, Cell{5, 0}, Cell{0, 5}, Cell{kIMax, kIMin}, Cell{kIMin, kIMax}}) {
        FlowField out = field_to(m, goal);
        EXPECT_EQ(out.width, 5);
        EXPECT_EQ(out.dirs, std::vector<uint8_t>(25, kFlowUnreached));
    }
}

TEST(FlowField, ScratchIsReusedWithoutLeakingEarlierSearches) {
    const GameMap m = grid_map({"......", "..#...", "..#...", "......"});
    FlowFieldScratch s = new_flow_field_scratch(6, 4);
    const uint64_t* stamps = s.stamp.data();
    const size_t queue_capacity = s.queue.capacity();
    const FlowField a = compute_flow_field({0, 0}, m, true, s);
    compute_flow_field({5, 3}, m, true, s);
    compute_flow_field({9, 9}, m, true, s);
    EXPECT_EQ(compute_flow_field({0, 0}, m, true, s).dirs, a.dirs);
    EXPECT_EQ(a.dirs, field_to(m, {0, 0}).dirs);
    EXPECT_EQ(s.generation, 4u);
    EXPECT_EQ(s.stamp.data(), stamps);
    EXPECT_EQ(s.queue.capacity(), queue_capacity);

    // A grid of another size replaces the arrays and restarts the generations.
    ensure_flow_scratch_size(s, open_map(3, 2));
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(s.generation, 0u);
    EXPECT_EQ(s.stamp, std::vector<uint64_t>(6, 0));
    EXPECT_EQ(s.dist, std::vector<int32_t>(6, -1));
    EXPECT_EQ(s.dir, std::vector<uint8_t>(6, kFlowUnreached));
}

TEST(StepToward, NearGoalsAreTakenStraight) {
    const GameMap m = open_map(10, 10);
    FlowField f = field_to(m, {5, 5});
    EXPECT_EQ(step_toward({110.5f, 110}, {110, 110}, 1.5f, m, f), (Vec2{110, 110}));
    EXPECT_EQ(step_toward({100, 100}, {115, 100}, 1.5f, m, f), (Vec2{101.5f, 100}));
    EXPECT_EQ(step_toward({100, 100}, {115, 100}, 20.0f, m, f), (Vec2{115, 100}));
}

TEST(StepToward, MountainOnTheLineFallsBackToTheField) {
    // The goal point lies on a mountain; its snapped cell is (6, 4) above it.
    GameMap m = open_map(10, 10);
    m.terrain[5 * 10 + 6] = TerrainCell::Mountain;
    const Cell goal_cell = nearest_walkable_cell({6, 5}, m);
    ASSERT_EQ(goal_cell, (Cell{6, 4}));
    FlowField f = field_to(m, goal_cell);
    // The diagonal past the mountain is refused, so the field says up.
    EXPECT_EQ(step_toward({110, 110}, {125, 110}, 1.5f, m, f), (Vec2{110, 108.5f}));
}

TEST(StepToward, NeverEntersABlockedCell) {
    // (1, 1) may step diagonally to the goal beside one blocked cell, but a
    // unit off the cell's centre would cut through that cell: it waits.
    const GameMap m = grid_map({".B.", "...", "..."});
    FlowField f = field_to(m, {0, 0});
    ASSERT_EQ(code_at(f, {1, 1}), 0);
    EXPECT_EQ(step_toward({35, 21}, {10, 10}, 3.0f, m, f), (Vec2{35, 21}));
    EXPECT_NE(step_toward({30, 30}, {10, 10}, 3.0f, m, f), (Vec2{30, 30}));
}

TEST(StepToward, UnitInTheGoalCellFarFromTheGoalPointArrives) {
    // Opposite corners of one cell are more than 20 apart, so the straight
    // step does not apply; the goal cell's own code leads to the point.
    const GameMap m = open_map(10, 10);
    FlowField f = field_to(m, {1, 1});
    EXPECT_EQ(code_at(f, {1, 1}), kFlowAtGoal);
    const Vec2 goal{39, 39};
    const std::vector<Vec2> path = walk({21, 21}, goal, 1.5f, m, f, 100);
    for (const Vec2& p : path) EXPECT_EQ(cell_at(p), (Cell{1, 1}));
    EXPECT_EQ(path.back(), goal);
}

TEST(StepToward, UnitInTheGoalCellOfABlockedPointClosesInWithoutLeaving) {
    // Goal point on a building centre; its snapped cell is two rows above.
    GameMap m = open_map(6, 6);
    rebuild_blocked_grid(m, {building_at(30, 70)});
    const Cell goal_cell = nearest_walkable_cell({1, 3}, m);
    ASSERT_EQ(goal_cell, (Cell{1, 1}));
    FlowField f = field_to(m, goal_cell);
    const Vec2 goal{30, 70};
    const std::vector<Vec2> path = walk({30, 30}, goal, 1.5f, m, f, 100);
    ASSERT_GT(path.size(), 1u);
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(cell_at(path[i]), goal_cell);
        if (i > 0) {
            EXPECT_LT(dist_sq(path[i].x, path[i].y, goal.x, goal.y), dist_sq(path[i - 1].x, path[i - 1].y, goal.x, goal.y));
        }
    }
    EXPECT_LE(fsqrt(dist_sq(path.back().x, path.back().y, goal.x, goal.y)), 31.5f);
    EXPECT_EQ(step_toward(path.back(), goal, 1.5f, m, f), path.back());  // settled, not bouncing
}

TEST(StepToward, NonFiniteInputsStayDefined) {
    const GameMap m = open_map(10, 10);
    // An infinite or NaN goal snaps to a cell as the conversion says; units
    // walk to that cell and stop there with a finite position.
    struct Case {
        Vec2 goal;
        Cell cell;
    };
    for (const Case& c : {Case{{kInf, 50}, {9, 2}}, Case{{-kInf, kInf}, {0, 9}}, Case{{kNaN, 150}, {0, 7}},
                          Case{{kNaN, kNaN}, {0, 0}}}) {
        const Cell goal_cell = nearest_walkable_cell(cell_of(c.goal.x, c.goal.y), m);
        ASSERT_EQ(goal_cell, c.cell);
        FlowField f = field_to(m, goal_cell);
        const std::vector<Vec2> path = walk({110, 110}, c.goal, 3.0f, m, f, 500);
        EXPECT_LT(path.size(), 500u);
        EXPECT_TRUE(std::isfinite(path.back().x) && std::isfinite(path.back().y));
        EXPECT_EQ(cell_at(path.back()), c.cell);
    }
    FlowField f = field_to(m, {5, 5});
    // Positions outside the grid (as infinite ones saturate to) do not move.
    for (const Vec2 p : {Vec2{kInf, 50}, Vec2{-kInf, 50}, Vec2{50, -kInf}, Vec2{-30, 50}}) {
        const Vec2 q = step_toward(p, {110, 110}, 1.5f, m, f);
        EXPECT_EQ(q, p);
    }
    // A line that leaves the grid is not straight: the field takes over.
    FlowField up = field_to(m, {9, 0});
    EXPECT_EQ(step_toward({190, 110}, {205, 110}, 1.5f, m, up), (Vec2{190, 108.5f}));
}

TEST(NearestNonMountainPoint, OpenGroundIsReturnedUnchanged) {
    const GameMap m = open_map(5, 5);
    EXPECT_EQ(nearest_non_mountain_point({33.3f, 47.1f}, m), (Vec2{33.3f, 47.1f}));
    EXPECT_EQ(nearest_non_mountain_point({-5, 7}, m), (Vec2{-5, 7}));  // column 0 by truncation
    EXPECT_TRUE(std::isnan(nearest_non_mountain_point({kNaN, 7}, m).x));
}

TEST(NearestNonMountainPoint, SnapsToTheFirstGroundCellInNeighbourOrder) {
    struct Case {
        std::vector<std::string> rows;
        Vec2 p;
        Vec2 want;
    };
    const std::vector<Case> cases{
        {{".....", ".....", "..#..", ".....", "....."}, {55, 55}, {50, 30}},  // up first
        {{".....", "..#..", "..#..", ".....", "....."}, {55, 55}, {50, 70}},  // then down
        {{".....", ".###.", ".###.", ".###.", "....."}, {55, 55}, {50, 10}},  // expands (2, 1) first
        {{"#####", "#####", "#####", "#####", "#####"}, {55, 55}, {55, 55}},  // nothing to find
        {{".....", ".....", ".....", ".....", "....."}, {-30, 50}, {10, 50}},  // left of the grid
        {{"#....", ".....", ".....", ".....", "....."}, {kNaN, kNaN}, {10, 30}},  // NaN lies in (0, 0)
        {{".....", ".....", ".....", ".....", "....."}, {kInf, 50}, {kInf, 50}},  // too far out to search
        {{".....", ".....", ".....", ".....", "....."}, {-kInf, -kInf}, {-kInf, -kInf}},
    };
    FlowFieldScratch s = new_flow_field_scratch(5, 5);
    for (const Case& c : cases) {
        const GameMap m = grid_map(c.rows);
        EXPECT_EQ(nearest_non_mountain_point(c.p, m), c.want) << c.p.x << "," << c.p.y;
        EXPECT_EQ(nearest_non_mountain_point(c.p, m, s), c.want);
    }
}

TEST(NearestWalkableCell, ClampsIntoTheGridThenSearchesStraightNeighbours) {
    GameMap m = open_map(125, 125);
    struct Case {
        Cell in;
        Cell want;
    };
    for (const Case& c : {Case{{-5, 300}, {0, 124}}, Case{{kIMin, kIMax}, {0, 124}}, Case{{kIMax, kIMin}, {124, 0}},
                          Case{{kIMax, kIMax}, {124, 124}}, Case{{7, 7}, {7, 7}}}) {
        EXPECT_EQ(nearest_walkable_cell(c.in, m), c.want);
    }
    m.terrain[124 * 125 + 0] = TerrainCell::Mountain;
    EXPECT_EQ(nearest_walkable_cell({-5, 300}, m), (Cell{0, 123}));

    // Under a building centred on (1, 3) the nearest open cell is two rows up.
    GameMap b = open_map(6, 6);
    rebuild_blocked_grid(b, {building_at(30, 70)});
    FlowFieldScratch s = new_flow_field_scratch(6, 6);
    EXPECT_EQ(nearest_walkable_cell({1, 3}, b), (Cell{1, 1}));
    EXPECT_EQ(nearest_walkable_cell({1, 3}, b, s), (Cell{1, 1}));
    EXPECT_EQ(nearest_walkable_cell({0, 3}, b, s), (Cell{0, 2}));

    EXPECT_EQ(nearest_walkable_cell({-3, 9}, grid_map({"##", "##"})), (Cell{0, 1}));
    EXPECT_EQ(nearest_walkable_cell({4, 4}, GameMap{}), (Cell{0, 0}));
}

TEST(PushOutOfMountains, PushesAwayFromNearbyMountains) {
    GameMap m = open_map(14, 10);
    m.terrain[5 * 14 + 5] = TerrainCell::Mountain;
    // 15 from the mountain's centre: weight (30 - 15) / 30 along +x, halved.
    EXPECT_EQ(push_out_of_mountains({125, 110}, m, 0.5f), (Vec2{125.25f, 110}));
    EXPECT_EQ(push_out_of_mountains({145, 110}, m, 0.5f), (Vec2{145, 110}));  // 35 away: no push
    EXPECT_EQ(push_out_of_mountains({230, 30}, open_map(14, 10), 0.5f), (Vec2{230, 30}));

    // A push that would land on a mountain is refused.
    m.terrain[5 * 14 + 11] = TerrainCell::Mountain;
    EXPECT_EQ(push_out_of_mountains({125, 110}, m, 200.0f), (Vec2{125, 110}));
    EXPECT_EQ(push_out_of_mountains({125, 110}, m, 180.0f), (Vec2{215, 110}));

    // The clearance field only skips points at least three steps away.
    const ClearanceField real = compute_clearance_field(m);
    EXPECT_EQ(push_out_of_mountains({125, 110}, m, 0.5f, &real), (Vec2{125.25f, 110}));
    ClearanceField far{14, 10, std::vector<uint8_t>(140, 3)};
    EXPECT_EQ(push_out_of_mountains({125, 110}, m, 0.5f, &far), (Vec2{125, 110}));

    for (const Vec2 p : {Vec2{-30, 110}, Vec2{kInf, 110}, Vec2{110, -kInf}}) {
        EXPECT_EQ(push_out_of_mountains(p, m, 0.5f, &real), p);
    }
    EXPECT_TRUE(std::isnan(push_out_of_mountains({kNaN, kNaN}, m, 0.5f).x));
}

TEST(FlowFieldCache, StoresFindsTrimsAndClears) {
    const GameMap m = open_map(4, 4);
    FlowFieldCache cache;
    for (const Cell c : {Cell{3, 0}, Cell{0, 2}, Cell{1, 1}, Cell{0, 1}}) store_flow_field(cache, c, field_to(m, c));
    EXPECT_EQ(flow_field_count(cache), 4u);
    ASSERT_NE(find_flow_field(cache, {1, 1}), nullptr);
    EXPECT_EQ(code_at(*find_flow_field(cache, {1, 1}), {1, 1}), kFlowAtGoal);
    EXPECT_EQ(find_flow_field(cache, {2, 2}), nullptr);

    std::vector<Cell> order;
    for (const auto& [cell, slot] : cache.index) order.push_back(cell);
    EXPECT_EQ(order, (std::vector<Cell>{{0, 1}, {0, 2}, {1, 1}, {3, 0}}));

    const std::vector<Cell> keep{{0, 0}, {0, 2}, {0, 2}, {3, 0}, {3, 3}};
    retain_flow_fields(cache, keep);
    EXPECT_EQ(flow_field_count(cache), 2u);
    EXPECT_NE(find_flow_field(cache, {0, 2}), nullptr);
    EXPECT_NE(find_flow_field(cache, {3, 0}), nullptr);
    const std::vector<Cell> unsorted{{3, 0}, {0, 2}};
    EXPECT_THROW(retain_flow_fields(cache, unsorted), EngineFault);

    clear_flow_field_cache(cache);
    EXPECT_EQ(flow_field_count(cache), 0u);
}
