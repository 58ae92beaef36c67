// Fog of war: what each seat sees this tick and what it has ever seen.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "types.h"

namespace quillmar {

struct Game;
struct GameMap;
struct Unit;
struct Building;

// Vision radii in world units. Unit radii scale with the seat's vision
// multiplier; building radii do not.
inline constexpr std::array<float, kUnitTypeCount> kUnitVision{160.0f, 130.0f, 200.0f};
inline constexpr float kBuildingVision = 140.0f;
inline constexpr float kTowerVision = 200.0f;
// Side of the square buckets that group units before revealing.
inline constexpr float kFowBucketSize = 40.0f;

// One byte per terrain cell, row by row, 1 where the seat sees. Empty until
// the seat's first refresh, then grid_width * grid_height bytes.
struct VisibilityGrid {
    std::vector<uint8_t> cells;
};

// The unit with the widest vision of one bucket (the earliest among equals).
struct FowBucket {
    int32_t bx = 0;
    int32_t by = 0;
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
    uint32_t slot = 0;  // its entry in the slot table
};

// Mountain counts of every grid rectangle from a summed-area table: a line
// of sight whose bounding box holds no mountain needs no walk. Kept with the
// terrain it was built from and rebuilt whenever that differs.
struct MountainTable {
    size_t width = 0;
    size_t height = 0;
    std::vector<TerrainCell> terrain;  // the terrain the table counts
    std::vector<uint32_t> sums;        // (height + 1) x (width + 1): mountains above and left of each corner
    // Sight lines already walked, two bits per (source cell, target offset
    // within kSightReach): 0 not yet known, 1 clear, 2 blocked. A line
    // depends only on its end cells and the terrain.
    std::vector<uint8_t> sight;
    // The same lines as bitsets, per source cell: for each target row dy of
    // the window, bit dx + kSightReach set when the line is clear. Built the
    // first time the cell is a source; sight_ready marks the cells built.
    std::vector<uint32_t> sight_rows;  // cells * (2 * kSightReach + 1)
    std::vector<uint8_t> sight_ready;  // per cell
    uint64_t builds = 0;               // counts the rebuilds
};
inline constexpr int64_t kSightReach = 10;

// What one seat's buildings see, kept while they stand where they stood
// with the same sight on the same terrain: buildings rarely move, and the
// cells a refresh marks are the union of its sources' cells, whatever order
// they come in.
struct BuildingSight {
    std::vector<float> sources;  // x, y and radius of each building, in list order
    uint64_t terrain_build = 0;  // the mountain table's build it was made on; 0: none
    std::vector<uint8_t> cells;
};

// Units grouped by bucket: an open-addressing table over the occupied buckets.
// Emptied, never shrunk, so a steady match allocates nothing here.
struct FowBuckets {
    std::vector<FowBucket> buckets;  // occupied, in first-use order
    std::vector<uint32_t> slots;     // 0 empty, else bucket index + 1; size a power of two
    MountainTable mountains;
    std::array<BuildingSight, kMaxSeats> building_sight;
    std::vector<float> sources;  // scratch: this refresh's building sources
};

// Marks the cells within `radius` of (x, y) that the source sees: a cell is
// seen when its centre is in range and the integer line to it crosses no
// Mountain (the end cells never block, nor do cells outside the grid).
void reveal_circle(std::span<uint8_t> grid, std::span<const TerrainCell> terrain, float x, float y, float radius,
                   size_t grid_width, size_t grid_height, float cell_size);

// The same marks through the table's remembered sight lines, as a refresh
// reveals; the table follows the map's terrain.
void reveal_circle(std::span<uint8_t> grid, const GameMap& map, float x, float y, float radius, MountainTable& table);

// Fills `out` with what the seat's units and buildings see. `out` is resized
// to the map's cell count and reused, so steady refreshes allocate nothing.
void compute_visibility(const std::vector<Unit>& units, const std::vector<Building>& buildings, const GameMap& map,
                        uint8_t seat, float vision_mult, FowBuckets& buckets, VisibilityGrid& out);

// Recomputes the seat's visible grid and adds it to the seat's explored grid.
void update_fog_of_war(Game& game, uint8_t seat);
// Marks every cell of both grids of the seat seen.
void reveal_all_fog(Game& game, uint8_t seat);

}  // namespace quillmar
