// Trimmed flow fields kept aside: a goal cell wanted again gets the
// directions a fresh search gives, and the store stays bounded and empties
// with the cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pathfinding.h"

using namespace quillmar;

namespace {

GameMap walled_map() {
    const std::vector<std::string> rows{
        "..........", ".####.....", "....#..#..", "..#.#..#..", "..#....#..",
        "..######..", "..........", ".#.#.#.#..",
    };
    GameMap m;
    m.grid_height = rows.size();
    m.grid_width = rows[0].size();
    m.world_width = static_cast<float>(m.grid_width) * kCellSize;
    m.world_height = static_cast<float>(m.grid_height) * kCellSize;
    m.blocked = BlockedGrid{m.grid_width, m.grid_height, std::vector<uint8_t>(m.grid_width * m.grid_height, 0)};
    for (const std::string& row : rows) {
        for (char ch : row) m.terrain.push_back(ch == '#' ? TerrainCell::Mountain : TerrainCell::Ground);
    }
    return m;
}

// Every cell's direction, read the way steering reads them.
std::vector<uint8_t> all_directions(FlowField& f, const GameMap& m) {
    std::vector<uint8_t> out;
    for (int64_t row = 0; row < static_cast<int64_t>(m.grid_height); ++row) {
        for (int64_t col = 0; col < static_cast<int64_t>(m.grid_width); ++col) out.push_back(flow_direction(f, m, col, row));
    }
    return out;
}

TEST(FlowFieldSpares, TrimmedFieldComesBackWithFreshDirectionsAndNewSerial) {
    const GameMap m = walled_map();
    FlowFieldCache cache;
    const Cell goal{8, 6};
    FlowField& first = start_cached_flow_field(cache, goal, m, true);
    const uint64_t old_serial = first.serial;
    // Partly expanded when trimmed: the search resumes where it stopped.
    EXPECT_NE(flow_direction(first, m, 7, 6), kFlowUnreached);
    retain_flow_fields(cache, std::vector<Cell>{});
    EXPECT_EQ(find_flow_field(cache, goal), nullptr);
    ASSERT_EQ(cache.spares.size(), 1u);

    FlowField& back = start_cached_flow_field(cache, goal, m, true);
    EXPECT_GT(back.serial, old_serial);
    EXPECT_TRUE(cache.spares.empty());
    EXPECT_EQ(find_flow_field(cache, goal), &back);
    FlowField fresh = compute_flow_field(goal, m, true, *std::make_unique<FlowFieldScratch>());
    EXPECT_EQ(all_directions(back, m), fresh.dirs);
}

TEST(FlowFieldSpares, BoundedOldestFirstAndEmptiedWithTheCache) {
    GameMap m = walled_map();
    m.grid_width = 40;
    m.grid_height = 20;
    m.terrain.assign(800, TerrainCell::Ground);
    m.blocked = BlockedGrid{40, 20, std::vector<uint8_t>(800, 0)};
    FlowFieldCache cache;
    const size_t n = kFlowSpareLimit + 10;
    for (size_t k = 0; k < n; ++k) {
        start_cached_flow_field(cache, Cell{static_cast<int32_t>(k % 40), static_cast<int32_t>(k / 40)}, m, true);
    }
    // Trimmed in the index's (column, row) order; the ten trimmed first are freed.
    const Cell eleventh = cache.index[10].first;
    retain_flow_fields(cache, std::vector<Cell>{});
    ASSERT_EQ(cache.spares.size(), kFlowSpareLimit);
    EXPECT_EQ(cache.spares.front().first, eleventh);
    // Every slot is either spare or free: nothing leaks.
    EXPECT_EQ(cache.spares.size() + cache.free_slots.size(), cache.pool.size());

    clear_flow_field_cache(cache);
    EXPECT_TRUE(cache.spares.empty());
    EXPECT_EQ(cache.free_slots.size(), cache.pool.size());
    // After a clear the cell is searched anew on the grid as it now stands.
    m.terrain[1 * 40 + 1] = TerrainCell::Mountain;
    FlowField& again = start_cached_flow_field(cache, Cell{0, 0}, m, true);
    FlowField fresh = compute_flow_field(Cell{0, 0}, m, true, *std::make_unique<FlowFieldScratch>());
    EXPECT_EQ(all_directions(again, m), fresh.dirs);
}

}  // namespace
