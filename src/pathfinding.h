// Blocked cells, mountain clearance and cached flow fields toward goal cells,
// with the point queries that movement, production and commands use.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "entity.h"
#include "map.h"

namespace quillmar {

// Steps from every cell to its nearest mountain (4-neighbour), 0 on
// mountains, at most 254; 255 where no mountain is within reach.
struct ClearanceField {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> cells;  // row by row
};

// Direction codes of a flow field: 0..7 name the neighbour to step to,
// row by row around the cell with the cell itself skipped.
inline constexpr uint8_t kFlowUnreached = 255;
// The goal cell's own code: a unit standing there heads straight for its
// goal point, without leaving the goal cell, instead of freezing or
// stepping out to a neighbour and back.
inline constexpr uint8_t kFlowAtGoal = 8;

// A field is expanded lazily: its breadth-first search runs only until the
// cells looked up are reached and keeps its queue to resume from, so the
// directions read are exactly those a full search gives. A field is only
// valid on the grid it was started on; the cache is emptied whenever the
// blocked cells change and terrain never changes during a match.
struct FlowField {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> dirs;      // row by row; kFlowUnreached until reached
    // Search queue of flat cell numbers in [head, tail), kept for reuse.
    std::vector<uint32_t> pending;
    size_t head = 0;
    size_t tail = 0;
    bool diagonals = true;
    // Nonzero for a field started in a cache: unique among the fields that
    // cache ever started, so a direction read from it can be remembered.
    uint64_t serial = 0;
};

// Whether the field's search has expanded every cell it can reach.
inline bool flow_field_complete(const FlowField& f) { return f.head >= f.tail; }

// Orders cells by (column, row), the order movement sorts its goal cells in.
struct CellLess {
    bool operator()(const Cell& a, const Cell& b) const { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

// The steps a search may take, one byte per cell: bit k is set when the
// k-th neighbour in expansion order (straight, then diagonal) is in the grid
// and walkable, and for a diagonal when neither side cell is a mountain and
// not both are blocked. Built from the terrain and blocked cells it keeps a
// copy of, and rebuilt whenever either differs.
struct MoveMasks {
    size_t width = 0;
    size_t height = 0;
    std::vector<TerrainCell> terrain;
    size_t blocked_width = 0;
    size_t blocked_height = 0;
    std::vector<uint8_t> blocked;
    std::vector<uint8_t> bits;  // row by row
    // Per cell, bit k set when the k-th in-grid cell of its 5 x 5
    // neighbourhood (rows, then columns, the cell itself skipped) is a mountain.
    std::vector<uint32_t> mountains_near;
    uint64_t version = 0;       // counts the rebuilds
};

// Flow fields by goal cell, kept in (column, row) order so walking it never
// depends on hashing. Fields live in a pool of slots; a dropped field's slot
// keeps its storage and serves the next new field, so a steady match
// allocates nothing here.
struct FlowFieldCache {
    std::vector<std::pair<Cell, uint32_t>> index;  // sorted by CellLess; slot in `pool`
    std::vector<FlowField> pool;
    std::vector<uint32_t> free_slots;
    // Slot + 1 (0: none) of the field of each cell of the grid last started
    // on, row by row, so lookups of in-grid goals need no search.
    std::vector<uint32_t> by_cell;
    int32_t table_width = 0;
    int32_t table_height = 0;
    uint64_t next_serial = 1;
    MoveMasks moves;
    // Fields trimmed from the cache, oldest first, at most kFlowSpareLimit:
    // a trimmed goal cell wanted again takes its field back instead of being
    // searched anew (the search would give the same directions). Emptied
    // with the cache, so every spare was started on the current grid.
    std::vector<std::pair<Cell, uint32_t>> spares;
};

// Bound of the trimmed fields kept aside, one grid-sized direction array
// and a search queue each.
inline constexpr size_t kFlowSpareLimit = 512;

// A direction a unit read from a cached field: a reached cell's direction
// never changes, nor does an unreached one once the search has run out, so
// while the unit stays in the cell and follows the same field it is reused.
struct FlowMemo {
    EntityId unit = 0;
    uint64_t serial = 0;  // 0: nothing remembered
    int64_t col = 0;
    int64_t row = 0;
    uint8_t code = kFlowUnreached;
};

// Reusable breadth-first search state. A cell belongs to the current search
// only when its stamp equals the generation, so searches never clear arrays.
struct FlowFieldScratch {
    std::vector<uint64_t> stamp;
    std::vector<int32_t> dist;
    std::vector<uint8_t> dir;
    std::vector<Cell> queue;  // first in, first out; capacity kept for every search
    uint64_t generation = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// In the grid, not a mountain and not under a building.
// Inline: every step and push asks.
inline bool is_walkable_cell(const GameMap& map, int64_t col, int64_t row) {
    return map.in_grid(col, row) && map.at(col, row) != TerrainCell::Mountain && !map.blocked.is_blocked(col, row);
}
inline bool is_walkable_point(const GameMap& map, float x, float y) {
    const Cell c = cell_of(x, y, map.cell_size);
    return is_walkable_cell(map, c.x, c.y);
}

void rebuild_blocked_grid(GameMap& map, const std::vector<Building>& buildings);
ClearanceField compute_clearance_field(const GameMap& map);

FlowFieldScratch new_flow_field_scratch(int32_t width, int32_t height);
void ensure_flow_scratch_size(FlowFieldScratch& scratch, const GameMap& map);
// The whole field toward the goal cell, every reachable cell expanded.
FlowField compute_flow_field(Cell goal, const GameMap& map, bool diagonals, FlowFieldScratch& scratch);
// Starts the field toward the goal cell in `field`, reusing its storage;
// nothing beyond the goal is expanded yet.
void start_flow_field(FlowField& field, Cell goal, const GameMap& map, bool diagonals);
// The direction code of cell (col, row), expanding the search as far as it
// takes to decide it; kFlowUnreached outside the field or where the goal
// cannot be reached from. `map` must be the grid the field was started on.
uint8_t flow_direction(FlowField& field, const GameMap& map, int64_t col, int64_t row);

// Brings the masks up to date with the map's terrain and blocked cells.
const MoveMasks& refresh_move_masks(MoveMasks& moves, const GameMap& map);

// One step of at most `speed` toward `goal`: straight when it is near and in
// plain sight, else along `field` (the field of the goal's cell).
Vec2 step_toward(Vec2 pos, Vec2 goal, float speed, const GameMap& map, FlowField& field);
// The same step, expanding through masks refreshed for this map and reusing
// the unit's remembered direction where it still holds.
Vec2 step_toward(Vec2 pos, Vec2 goal, float speed, const GameMap& map, FlowField& field, const MoveMasks& moves,
                 FlowMemo& memo);

// Pushes a point away from mountain cells within two cells of it; the
// clearance field, when given, skips points far from every mountain.
Vec2 push_out_of_mountains(Vec2 pos, const GameMap& map, float strength, const ClearanceField* clearance = nullptr);
// The same push, visiting only the mountains the masks, refreshed for this
// map, list near the point's cell.
Vec2 push_out_of_mountains(Vec2 pos, const GameMap& map, float strength, const ClearanceField* clearance,
                           const MoveMasks& moves);

// The point itself on in-grid non-mountain ground, else the centre of the
// nearest non-mountain cell (the point itself when there is none). The
// scratch overloads reuse its arrays; the others allocate only when they
// have to search.
Vec2 nearest_non_mountain_point(Vec2 p, const GameMap& map);
Vec2 nearest_non_mountain_point(Vec2 p, const GameMap& map, FlowFieldScratch& scratch);

// The cell itself when walkable, else the nearest walkable cell to it after
// clamping into the grid (the clamped cell when none is walkable). For any
// cell this is also its snapped goal cell.
Cell nearest_walkable_cell(Cell cell, const GameMap& map);
Cell nearest_walkable_cell(Cell cell, const GameMap& map, FlowFieldScratch& scratch);

void clear_flow_field_cache(FlowFieldCache& cache);
const FlowField* find_flow_field(const FlowFieldCache& cache, Cell goal);
FlowField* find_flow_field(FlowFieldCache& cache, Cell goal);
// Stores the field under its goal cell, replacing one stored there before.
const FlowField& store_flow_field(FlowFieldCache& cache, Cell goal, FlowField field);
// Starts a lazily expanded field toward `goal` under that cell, in a pooled slot.
FlowField& start_cached_flow_field(FlowFieldCache& cache, Cell goal, const GameMap& map, bool diagonals);
size_t flow_field_count(const FlowFieldCache& cache);
// Drops every field whose goal cell is not in `keep`, which must be sorted
// by CellLess (duplicates allowed).
void retain_flow_fields(FlowFieldCache& cache, std::span<const Cell> keep);

}  // namespace quillmar
