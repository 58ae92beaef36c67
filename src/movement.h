// Unit movement: targets, acquisition, steering and separation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "entity.h"
#include "map.h"
#include "pathfinding.h"
#include "types.h"

namespace quillmar {

struct Game;

// A target found by a unit's own search, applied after every unit was examined.
struct Acquisition {
    uint32_t unit = 0;
    EntityId target = 0;
};

// One distinct goal cell and how many goal points snapped to it.
struct GoalCount {
    Cell cell;
    uint32_t count = 0;
};

// A unit in its separation cell; sorted by (column, row, index), equal cells
// form one bucket.
struct SeparationEntry {
    int32_t col = 0;
    int32_t row = 0;
    uint32_t unit = 0;
};

// One bucket: entries [begin, end) of the sorted entry list.
struct SeparationBucket {
    int32_t col = 0;
    int32_t row = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
};

// Where a tracked unit, building or star stands; sorted by (id, seq).
struct TrackedPosition {
    EntityId id = 0;
    uint32_t seq = 0;  // insertion order: units, then buildings, then stars
    Vec2 pos;
};

// What the separation pair rule reads of a unit.
struct PairSide {
    float x = 0.0f;
    float y = 0.0f;
    EntityId id = 0;
    uint8_t type = 0;
    bool busy = false;      // attacking or cooling down
    bool targeted = false;  // it has an attack target
};

// Two bucket entries closer than their pair radius, in the order found.
struct PairHit {
    uint32_t p = 0;
    uint32_t q = 0;
};

// What the pair rule adds to a's push and takes from b's.
struct PairPush {
    float ax = 0.0f;
    float ay = 0.0f;
    float bx = 0.0f;
    float by = 0.0f;
};

// Per-unit pushes gathered before any unit moves.
struct SeparationAccumulators {
    std::vector<float> x;
    std::vector<float> y;
};

// The snapped cells of the last few goal points of a unit, valid while the
// step masks (and so the terrain and blocked cells) stay as they were: a
// unit's destination and formation point stay put for many ticks.
struct GoalCellMemo {
    static constexpr size_t kPoints = 3;
    EntityId unit = 0;
    uint64_t version = 0;  // the masks' version; 0: nothing remembered
    std::array<uint64_t, kPoints> point{};  // the bits of x and y
    std::array<Cell, kPoints> cell{};
    uint8_t filled = 0;
    uint8_t next = 0;  // the entry replaced next
};

// The snapped cells a unit steers by this tick, taken when the goal cells
// are gathered: its steering goal's and, when known, its destination's.
struct SteerCells {
    Cell goal{};
    Cell destination{};
    bool destination_known = false;
};

// Working lists of the movement phase, cleared and refilled every tick so a
// steady tick allocates nothing. Only `scan` carries over: each unit is
// rescanned every second tick, and the other half keeps its entries, stale
// ones included.
struct MovementScratch {
    std::vector<std::optional<Vec2>> scan;  // per unit index
    std::vector<Acquisition> acquired;
    std::vector<Cell> goal_cells;
    std::vector<GoalCount> goal_counts;
    std::vector<uint32_t> cell_count;  // per grid cell, zero between ticks
    std::vector<uint32_t> touched;     // (column, row) ranks of the cells counted this tick
    std::vector<uint8_t> engaged;  // per unit index, 1 when engaged
    SeparationAccumulators push;   // per unit index
    std::vector<SeparationEntry> bucket_entries;
    std::vector<SeparationBucket> buckets;
    std::vector<uint32_t> bin_start;                // counting sort of the entries
    std::vector<SeparationEntry> sorted_entries;   // its output, swapped with bucket_entries
    std::vector<float> entry_x;                    // per sorted entry: its unit's position
    std::vector<float> entry_y;
    std::vector<uint8_t> entry_tactical;           // 1 when its unit keeps tactical spacing
    std::vector<float> entry_reach_sq;             // its own pair radius, squared
    std::vector<PairSide> entry_side;              // what the pair rule reads of its unit
    std::vector<PairHit> pair_hits;                // pairs that push, in the rule's order, a block at a time
    std::vector<PairPush> pair_pushes;             // their pushes, in the same order
    std::vector<TrackedPosition> tracked;
    std::vector<TrackedPosition> tracked_spare;  // merge buffer, swapped with `tracked`
    std::vector<FlowMemo> flow_memo;             // per unit index, checked against the unit's id
    std::vector<GoalCellMemo> goal_memo;         // the same
    std::vector<SteerCells> steer_cells;         // per unit index, this tick's
};

// At most this many new flow fields per tick; the cache is trimmed to the
// tick's goal cells once it holds more than kFlowCacheTrim fields.
inline constexpr uint32_t kNewFlowFieldsPerTick = 6;
inline constexpr size_t kFlowCacheTrim = 300;

// The movement phase of the tick, over the first unit grid and the tick's
// level table.
void move_units(Game& game, const LevelTable& levels);

// Gathers the push between units i and j when they are closer than r (r2 is
// r squared): each moves by the other's share of the pair's mass.
void separate_unit_pair(const std::vector<Unit>& units, size_t i, size_t j, SeparationAccumulators& acc, float r,
                        float r2);

}  // namespace quillmar
