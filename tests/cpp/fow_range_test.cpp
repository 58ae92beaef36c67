// The fog refresh's fast path marks exactly the cells the distance rule
// names: from every source cell of a full-size map, at positions across the
// cell and at every kind of radius the sight window serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fow.h"
#include "map.h"

using namespace quillmar;

namespace {

constexpr size_t kSide = 125;

GameMap open_ground() {
    GameMap m;
    m.grid_width = kSide;
    m.grid_height = kSide;
    m.cell_size = kCellSize;
    m.world_width = kSide * kCellSize;
    m.world_height = kSide * kCellSize;
    m.terrain.assign(kSide * kSide, TerrainCell::Ground);
    m.blocked = BlockedGrid{kSide, kSide, std::vector<uint8_t>(kSide * kSide, 0)};
    return m;
}

// The rule itself: every in-grid cell within the reach whose centre passes
// the inclusive distance test, checked against the grid, which is cleared
// again. Returns the number of differences.
size_t differences(std::vector<uint8_t>& grid, float x, float y, float radius) {
    const float s = kCellSize;
    const int64_t sx = static_cast<int64_t>(x / s);
    const int64_t sy = static_cast<int64_t>(y / s);
    const auto reach = static_cast<int64_t>(std::ceil(radius / s));
    const float r2 = radius * radius;
    size_t wrong = 0;
    for (int64_t w = sy - reach; w <= sy + reach; ++w) {
        for (int64_t c = sx - reach; c <= sx + reach; ++c) {
            if (c < 0 || w < 0 || c >= static_cast<int64_t>(kSide) || w >= static_cast<int64_t>(kSide)) continue;
            const float dx = (static_cast<float>(c) + 0.5f) * s - x;
            const float dy = (static_cast<float>(w) + 0.5f) * s - y;
            const float dxx = dx * dx;
            const float dyy = dy * dy;
            const uint8_t want = dxx + dyy <= r2 ? 1 : 0;
            uint8_t& got = grid[static_cast<size_t>(w) * kSide + static_cast<size_t>(c)];
            wrong += got != want ? 1 : 0;
            got = 0;
        }
    }
    return wrong;
}

TEST(FogRange, SightWindowMarksExactlyTheCellsInRange) {
    const GameMap map = open_ground();
    MountainTable table;
    std::vector<uint8_t> grid(kSide * kSide, 0);
    // The unit and building radii, some raised by vision items, and radii
    // on and just off whole and half cells, up to the window's 200.
    const std::vector<float> radii{130.0f, 140.0f, 160.0f, 200.0f, 130.0f * 1.1f, 160.0f * 1.25f,
                                   0.0f, 10.0f, 19.99f, 20.0f, 57.3f, 199.99f};
    size_t wrong = 0;
    size_t reveals = 0;
    for (size_t row = 0; row < kSide; ++row) {
        for (size_t col = 0; col < kSide; ++col) {
            const float x0 = static_cast<float>(col) * kCellSize;
            const float y0 = static_cast<float>(row) * kCellSize;
            const float x1 = std::nextafter(x0 + kCellSize, 0.0f);
            const float y1 = std::nextafter(y0 + kCellSize, 0.0f);
            const float positions[][2] = {{x0, y0}, {x0 + 10.0f, y0 + 10.0f}, {x1, y1}, {x0 + 3.7f, y1}};
            for (const auto& p : positions) {
                for (const float r : radii) {
                    reveal_circle(grid, map, p[0], p[1], r, table);
                    wrong += differences(grid, p[0], p[1], r);
                    ++reveals;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "over " << reveals << " reveals";
    // Nothing was marked outside the reach either.
    EXPECT_EQ(std::count(grid.begin(), grid.end(), 1), 0);
}

}  // namespace
