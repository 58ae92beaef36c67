// Entity records of a match and the spatial grid that answers proximity
// queries over them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "convert.h"
#include "fmath.h"
#include "types.h"

#include <emmintrin.h>

namespace quillmar {

// A unit's heading in radians. Nothing in the rules reads it, so a step
// keeps only the movement it comes from and the angle, atan2f of exactly
// those floats, is worked out when someone reads it. Reads and writes look
// like a plain float's.
class Facing {
public:
    Facing() = default;
    Facing& operator=(float angle) {
        a_ = angle;
        b_ = std::numeric_limits<float>::quiet_NaN();
        return *this;
    }
    // The heading becomes atan2(y, x). Neither may be NaN: a NaN second
    // value marks a stored angle.
    void point_along(float y, float x) {
        a_ = y;
        b_ = x;
    }
    operator float() const { return b_ != b_ ? a_ : fatan2(a_, b_); }
    friend bool operator==(const Facing& p, const Facing& q) { return static_cast<float>(p) == static_cast<float>(q); }

private:
    float a_ = 0.0f;
    float b_ = std::numeric_limits<float>::quiet_NaN();
};

struct Unit {
    EntityId id = 0;
    uint8_t owner = 0;
    UnitType unit_type = UnitType::Square;
    float x = 0.0f;
    float y = 0.0f;
    float prev_x = 0.0f;
    float prev_y = 0.0f;
    Facing facing;
    int32_t hp = 0;
    std::optional<Vec2> destination;
    std::optional<EntityId> target;
    std::optional<Vec2> return_point;
    std::optional<Vec2> patrol_origin;
    std::optional<Vec2> formation_offset;
    uint32_t attack_cooldown = 0;
    uint32_t attack_timer = 0;
    bool attack_moving = false;
    Stance stance = Stance::Attack;
    Spacing spacing = Spacing::Normal;
    friend bool operator==(const Unit&, const Unit&) = default;
};

inline constexpr std::array<int32_t, 3> kUnitBaseHp{100, 60, 100};

struct Building {
    EntityId id = 0;
    uint8_t owner = 0;
    BuildingKind kind = BuildingKind::Squarracks;
    float x = 0.0f;
    float y = 0.0f;
    int32_t hp = 0;
    std::array<uint32_t, kUpgradeKindCount> upgrades{};
    bool spawn_toggle = false;
    uint32_t spawn_progress = 0;
    uint32_t tower_cooldown = 0;
    uint32_t level(UpgradeKind k) const { return upgrades[idx(k)]; }
    friend bool operator==(const Building&, const Building&) = default;
};

inline constexpr int32_t kBuildingMaxHp = 1500;
inline constexpr int32_t kTowerMaxHp = 800;
inline int32_t building_max_hp(BuildingKind k) { return k == BuildingKind::ArrowTower ? kTowerMaxHp : kBuildingMaxHp; }

struct Star {
    float x = 0.0f;
    float y = 0.0f;
    float home_x = 0.0f;
    float home_y = 0.0f;
    EntityId id = 0;
    int32_t hp = 0;
    int32_t max_hp = 0;
    uint32_t melee_cooldown = 0;
    uint32_t volley_cooldown = 0;
    uint32_t pulse_charge = 0;
    uint32_t pulse_cooldown = 0;
    StarTier tier = StarTier::Weak;
    bool is_aggroed = false;
    uint8_t aggro_seat = 0;
    friend bool operator==(const Star&, const Star&) = default;
};

inline constexpr std::array<int32_t, 3> kStarMaxHp{300, 750, 1500};
inline constexpr std::array<uint32_t, 3> kStarPulseCooldown{0, 300, 240};

// A new star at its home, as set-up and the periodic spawn make it.
inline Star new_star(EntityId id, StarTier tier, float x, float y) {
    Star s;
    s.x = x;
    s.y = y;
    s.home_x = x;
    s.home_y = y;
    s.id = id;
    s.tier = tier;
    s.hp = kStarMaxHp[idx(tier)];
    s.max_hp = s.hp;
    s.pulse_cooldown = kStarPulseCooldown[idx(tier)];
    return s;
}

struct Projectile {
    Vec2 position;
    Vec2 velocity;
    int32_t damage = 0;
    uint32_t ticks_left = 0;
    float building_factor = 1.0f;
    float splash_radius = 0.0f;
    std::optional<uint8_t> source_seat;  // absent for a star's shot
    bool from_hill = false;
    bool splash = false;
    friend bool operator==(const Projectile&, const Projectile&) = default;
};

// Uniform buckets of entity indices. Positions are multiplied by the inverse
// cell size, never divided by the cell size. The buckets are laid out flat:
// cell c holds entries[cell_start[c] .. cell_start[c + 1]), cells row by row
// and each cell's indices in list order, so the cells of one row of a walk
// are one contiguous run.
struct SpatialGrid {
    std::vector<uint32_t> cell_start;  // width * height + 1 offsets into entries
    std::vector<uint32_t> entries;     // entity indices, cell after cell
    std::vector<uint32_t> used_cells;  // non-empty cells, in first-use order
    std::vector<uint32_t> fill;        // rebuild scratch: per cell, its count
    std::vector<uint32_t> entity_cell; // rebuild scratch: per entity, its cell
    std::vector<uint8_t> row_used;     // rebuild scratch: per row, 1 while it holds an entity
    // Per row, the offset every cell of it holds when the row was empty at
    // the last rebuild (kRowMixed when it was not): an empty row already
    // holding its offset needs no rewrite.
    std::vector<uint32_t> row_fill;
    // Positions and owners of the entries, in entry order, as copied by
    // snapshot_grid_units, so hot walks read them without touching records.
    std::vector<float> snap_x;
    std::vector<float> snap_y;
    std::vector<uint8_t> snap_owner;
    // Per cell, the seats its entries belong to (seat_bit of each owner),
    // set by the rebuilds, and kSeatPad more zeros so walks can read eight at
    // a time; walks skip cells that can hold nothing they want.
    std::vector<uint16_t> cell_seats;
    uint64_t width = 0;
    uint64_t height = 0;
    float inv_cell_size = 0.0f;
};

inline constexpr uint32_t kRowMixed = UINT32_MAX;

// A grid of the given inverse cell size covering the world with a margin of
// two cells: trunc(world * inv) + 2 per side.
SpatialGrid new_spatial_grid(float world_width, float world_height, float inv_cell_size);

// Refill from the entities' positions. Every array keeps its storage, so a
// steady tick allocates nothing.
void rebuild_unit_grid(SpatialGrid& grid, const std::vector<Unit>& units);
void rebuild_building_grid(SpatialGrid& grid, const std::vector<Building>& buildings);

// Number of cells of the grid, and the indices held by one of them.
inline uint64_t grid_cell_count(const SpatialGrid& grid) {
    return grid.cell_start.empty() ? 0 : grid.cell_start.size() - 1;
}
std::span<const uint32_t> grid_cell(const SpatialGrid& grid, uint64_t cell);

// One walk over the cells c0..c1 x r0..r1 (inclusive): rows ascending, then
// columns ascending, then each cell's indices in list order. It is its own
// iterator and borrows the grid, which must not be rebuilt during the walk.
// The walk only preselects; callers apply the exact squared-distance test.
//   for (uint32_t i : query_grid_cells(grid, x, y, r)) { const Unit& u = units.at(i); ... }
struct GridCellRange {
    const SpatialGrid* grid = nullptr;
    uint64_t c0 = 0;
    uint64_t c1 = 0;
    uint64_t r0 = 0;
    uint64_t r1 = 0;
    uint64_t row = 0;               // current row
    const uint32_t* pos = nullptr;  // inside the current row's run; equal to run_end once the walk is done
    const uint32_t* run_end = nullptr;

    uint32_t operator*() const { return *pos; }
    GridCellRange& operator++() {
        if (++pos == run_end) settle();
        return *this;
    }
    bool operator==(std::default_sentinel_t) const { return pos == run_end; }
    GridCellRange begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }

    // The run of the current row's cells c0..c1.
    void enter_row() {
        const uint32_t* e = grid->entries.data();
        const uint64_t first = row * grid->width + c0;
        pos = e + grid->cell_start[first];
        run_end = e + grid->cell_start[first + (c1 - c0) + 1];
    }
    // Steps on past empty rows; at the end of the last row the walk is done.
    void settle() {
        while (pos == run_end && row < r1) {
            ++row;
            enter_row();
        }
    }
};

// The cells that can hold a point within r of (x, y).
GridCellRange query_grid_cells(const SpatialGrid& grid, float x, float y, float r);

// Faults unless the grid's cell arrays match its size, which every walk and
// rebuild relies on.
void check_grid_shape(const SpatialGrid& grid);

// Negative and NaN cell numbers land in the first column or row, anything
// beyond the grid in the last.
inline uint64_t clamp_to_grid(int32_t v, uint64_t n) { return v < 0 ? 0 : std::min(static_cast<uint64_t>(v), n - 1); }

// The same cells, for walk_grid_entries and walk_grid_others only: the
// range is not positioned on its first entry, so it is no iterator. Inline,
// as the scans ask it for every unit.
[[gnu::always_inline]] inline GridCellRange query_grid_rect(const SpatialGrid& grid, float x, float y, float r) {
    uint64_t cells = 0;
    if (grid.width == 0 || grid.height == 0 || __builtin_mul_overflow(grid.width, grid.height, &cells) ||
        grid.cell_start.size() - 1 != cells || grid.fill.size() != cells) {
        check_grid_shape(grid);
    }
    const float inv = grid.inv_cell_size;
    GridCellRange range;
    range.grid = &grid;
    range.c0 = clamp_to_grid(f2i32((x - r) * inv), grid.width);
    range.c1 = clamp_to_grid(f2i32((x + r) * inv), grid.width);
    range.r0 = clamp_to_grid(f2i32((y - r) * inv), grid.height);
    range.r1 = clamp_to_grid(f2i32((y + r) * inv), grid.height);
    return range;
}

// Copies the entries' positions and owners from the list the grid was built
// from. The copy stands only while no unit moves and the grid is not rebuilt.
// kSnapPad more entries follow, at +inf with owner 0, so walks may read
// four at a time past a run's end.
void snapshot_grid_units(SpatialGrid& grid, const std::vector<Unit>& units);

// Calls visit(k) for every entry k of the walk over the range, in walk order,
// until visit returns true; returns whether it did. Entries index the grid's
// entries and snapshot arrays.
template <typename Visit>
bool walk_grid_entries(const GridCellRange& range, Visit visit) {
    if (range.c0 > range.c1 || range.r0 > range.r1) return false;
    const SpatialGrid& g = *range.grid;
    for (uint64_t row = range.r0; row <= range.r1; ++row) {
        const uint64_t first = row * g.width + range.c0;
        const uint32_t end = g.cell_start[first + (range.c1 - range.c0) + 1];
        for (uint32_t k = g.cell_start[first]; k < end; ++k) {
            if (visit(k)) return true;
        }
    }
    return false;
}

inline constexpr size_t kSeatPad = 8;
inline constexpr size_t kSnapPad = 3;

// An owner's bit in a cell's seat mask; owners beyond the seats share one.
inline uint16_t seat_bit(uint8_t owner) {
    return static_cast<uint16_t>(owner < kMaxSeats ? 1U << owner : 1U << kMaxSeats);
}

// As walk_grid_entries, but passing over the cells whose entries all belong
// to `own`, and handing over each cell's entries as one run: visit(k0, k1)
// for entries k0 .. k1 - 1, in walk order, until visit returns true. For
// visits that ignore own entries anyway, the result is the same.
template <typename VisitRun>
bool walk_grid_other_runs(const GridCellRange& range, uint8_t own, VisitRun visit) {
    const SpatialGrid& g = *range.grid;
    if (own >= kMaxSeats || g.cell_seats.size() != g.cell_start.size() - 1 + kSeatPad) {
        if (range.c0 > range.c1 || range.r0 > range.r1) return false;
        for (uint64_t row = range.r0; row <= range.r1; ++row) {
            const uint64_t first = row * g.width + range.c0;
            if (visit(g.cell_start[first], g.cell_start[first + (range.c1 - range.c0) + 1])) return true;
        }
        return false;
    }
    if (range.c0 > range.c1 || range.r0 > range.r1) return false;
    const __m128i only_own = _mm_set1_epi16(static_cast<short>(seat_bit(own)));
    const __m128i none = _mm_setzero_si128();
    const uint16_t* seats = g.cell_seats.data();
    const uint32_t* start = g.cell_start.data();
    for (uint64_t row = range.r0; row <= range.r1; ++row) {
        const uint64_t first = row * g.width + range.c0;
        const uint64_t count = range.c1 - range.c0 + 1;
        // Eight cells at a time: a bit for each that holds another owner.
        for (uint64_t at = 0; at < count; at += 8) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seats + first + at));
            const __m128i skip = _mm_or_si128(_mm_cmpeq_epi16(s, only_own), _mm_cmpeq_epi16(s, none));
            auto wanted = static_cast<unsigned>(~_mm_movemask_epi8(_mm_packs_epi16(skip, skip)) & 0xff);
            if (count - at < 8) wanted &= (1U << (count - at)) - 1;
            while (wanted != 0) {
                const uint64_t cell = first + at + static_cast<uint64_t>(std::countr_zero(wanted));
                wanted &= wanted - 1;
                if (visit(start[cell], start[cell + 1])) return true;
            }
        }
    }
    return false;
}

// The same walk entry by entry: visit(k) until it returns true.
template <typename Visit>
bool walk_grid_others(const GridCellRange& range, uint8_t own, Visit visit) {
    return walk_grid_other_runs(range, own, [&](uint32_t k0, uint32_t k1) {
        for (uint32_t k = k0; k < k1; ++k) {
            if (visit(k)) return true;
        }
        return false;
    });
}

struct NearestEnemy {
    EntityId id = 0;
    float dist_sq = 0.0f;
    friend bool operator==(const NearestEnemy&, const NearestEnemy&) = default;
};

// Range tests are inclusive on squared distances (r * r >= d * d) and a NaN
// distance fails them. Ties go to the first unit met in the walk.

// The nearest unit of another owner within r of units[unit].
std::optional<NearestEnemy> nearest_enemy_unit(const SpatialGrid& grid, const std::vector<Unit>& units,
                                               size_t unit, float r);
// Whether any unit of another owner lies within r of units[unit].
bool enemy_unit_within(const SpatialGrid& grid, const std::vector<Unit>& units, size_t unit, float r);
// Among the units of seat within r of centre, the index of the one nearest to
// reference.
std::optional<size_t> nearest_seat_unit(const SpatialGrid& grid, const std::vector<Unit>& units, uint8_t seat,
                                        Vec2 centre, float r, Vec2 reference);
// Whether any unit of seat lies within r of centre.
bool seat_unit_within(const SpatialGrid& grid, const std::vector<Unit>& units, uint8_t seat, Vec2 centre,
                      float r);

}  // namespace quillmar
