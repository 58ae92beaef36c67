// Terrain and map generation: the grid of 20-unit cells, spawns, resource
// nodes and star spots of a match.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "convert.h"
#include "rng.h"
#include "types.h"

namespace quillmar {

struct ResourceNode {
    float x = 0.0f;
    float y = 0.0f;
    float richness = 0.0f;                 // in [0.5, 2.0)
    std::optional<uint8_t> controlled_by;  // seat, absent when nobody holds it
    friend bool operator==(const ResourceNode&, const ResourceNode&) = default;
};

struct StarSpot {
    float x = 0.0f;
    float y = 0.0f;
    StarTier tier = StarTier::Weak;
    friend bool operator==(const StarSpot&, const StarSpot&) = default;
};

// One byte per cell, 1 where a building's footprint blocks movement.
struct BlockedGrid {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> cells;
    // Cells outside this grid read as open.
    bool is_blocked(int64_t col, int64_t row) const {
        if (col < 0 || row < 0 || static_cast<uint64_t>(col) >= width || static_cast<uint64_t>(row) >= height) {
            return false;
        }
        const size_t i = static_cast<size_t>(row) * width + static_cast<size_t>(col);
        return i < cells.size() && cells[i] != 0;
    }
    friend bool operator==(const BlockedGrid&, const BlockedGrid&) = default;
};

struct TerrainConfig {
    uint32_t hill_scatter = 44;
    uint32_t hill_passes = 6;
    float hill_born_frac = 0.55f;
    float hill_survive_frac = 0.45f;
    uint64_t hill_min_blob = 10;
    uint32_t mountain_scatter = 44;
    uint32_t mountain_passes = 4;
    float mountain_born_frac = 0.55f;
    float mountain_survive_frac = 0.45f;
    uint64_t mountain_min_blob = 15;
    uint32_t kernel_radius = 2;
    std::optional<uint32_t> hill_coverage_pct = 28;
    std::optional<uint32_t> mountain_coverage_pct = 11;
    bool flat_terrain = false;
    std::optional<uint64_t> resource_node_count;
    std::optional<std::vector<std::pair<StarTier, uint32_t>>> star_count_config;
    bool symmetric_two_player = false;
    friend bool operator==(const TerrainConfig&, const TerrainConfig&) = default;
};

struct GameMap {
    std::vector<TerrainCell> terrain;  // row by row: index gy * grid_width + gx
    std::vector<ResourceNode> resource_nodes;
    std::vector<StarSpot> star_spots;
    std::vector<Vec2> spawn_positions;
    BlockedGrid blocked;
    size_t grid_width = 0;
    size_t grid_height = 0;
    size_t num_players = 2;
    float world_width = 0.0f;
    float world_height = 0.0f;
    float cell_size = kCellSize;

    bool in_grid(int64_t gx, int64_t gy) const {
        return gx >= 0 && gy >= 0 && static_cast<uint64_t>(gx) < grid_width &&
               static_cast<uint64_t>(gy) < grid_height;
    }
    TerrainCell at(int64_t gx, int64_t gy) const {
        return terrain[static_cast<size_t>(gy) * grid_width + static_cast<size_t>(gx)];
    }
    friend bool operator==(const GameMap&, const GameMap&) = default;
};

// Cell of a world point: each coordinate divided by the cell size and
// truncated toward zero with saturation, so (-5, 300) lies in column 0.
struct Cell {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};
inline Cell cell_of(float x, float y, float cell_size = kCellSize) {
    return Cell{f2i32(x / cell_size), f2i32(y / cell_size)};
}
inline Vec2 cell_centre(int64_t gx, int64_t gy, float cell_size = kCellSize) {
    return Vec2{(static_cast<float>(gx) + 0.5f) * cell_size, (static_cast<float>(gy) + 0.5f) * cell_size};
}

GameMap generate_map(uint64_t seed, float world_width, float world_height, uint64_t seats,
                     const TerrainConfig& config);

// True when the point's cell is in the grid and is Hill (Slope does not count).
bool is_hill_at(const GameMap& map, float x, float y);

// One 0/1 byte per cell, row by row: the generator's working hill and
// mountain layers.
struct TerrainLayer {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> cells;
    friend bool operator==(const TerrainLayer&, const TerrainLayer&) = default;
};

// Generator steps, exposed so their rules can be checked on their own.

// Spawn rounds with shrinking spacing, the mirror in symmetric mode and the
// fixed table for whatever is still missing. `seats` is already clamped.
std::vector<Vec2> place_spawns(GameRng& rng, float world_width, float world_height, size_t seats, bool symmetric);
// 1 for every cell reachable from `start` by 4-neighbour steps avoiding
// Mountain; all 0 when the start is outside the grid or a mountain.
std::vector<uint8_t> flood_fill_reachable(const GameMap& map, Cell start);
// Unsets every 4-connected blob of fewer than `min_cells` set cells.
void remove_small_blobs(TerrainLayer& layer, uint64_t min_cells);
// Clears the set cells with the fewest set neighbours (random tie-break) until
// at most `goal` remain; draws one integer per set cell even when none go.
void trim_to_coverage(TerrainLayer& layer, uint64_t goal, GameRng& rng);
// Mountain cells of the (2r+1)x(2r+1) square around the point's cell become
// Ground; hills stay.
void clear_mountains_around(GameMap& map, float x, float y, uint32_t radius);
// Carves 3-cell-wide corridors so every spawn is reachable from spawn 0.
void connect_spawns(GameMap& map);

// Seat count as every constructor clamps it: below 3 gives 2, above 8 gives 8.
inline size_t clamp_seats(uint64_t seats) {
    if (seats < 3) return 2;
    if (seats > 8) return 8;
    return static_cast<size_t>(seats);
}

}  // namespace quillmar
