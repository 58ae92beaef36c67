#include "entity.h"

#include <algorithm>
#include <limits>

#include "convert.h"
#include "fmath.h"

namespace quillmar {

namespace {

// Cell numbers and entity indices are stored as 32-bit values.
constexpr uint64_t kMaxStored = std::numeric_limits<uint32_t>::max();

// Every walk and rebuild indexes cells by row * width + col, which is safe
// only while the cell arrays match the grid's size.
void check_shape(const SpatialGrid& grid) {
    if (grid.width == 0 || grid.height == 0) fault("spatial grid has no cells");
    const uint64_t cells = sat_mul(grid.width, grid.height);
    if (grid.cell_start.size() != sat_add<uint64_t>(cells, 1) || grid.fill.size() != cells) {
        fault("spatial grid cells do not match its size");
    }
}

// Negative and NaN coordinates land in the first column or row, anything
// beyond the world in the last.
uint64_t cell_row(const SpatialGrid& grid, float y) { return std::min(f2u64(y * grid.inv_cell_size), grid.height - 1); }

uint64_t cell_number(const SpatialGrid& grid, float x, uint64_t row) {
    return row * grid.width + std::min(f2u64(x * grid.inv_cell_size), grid.width - 1);
}

// A counting sort by cell: only the cells named in used_cells are reset, and
// filling each cell from its end backwards keeps list order within it.
template <typename Entity>
void rebuild_grid(SpatialGrid& grid, const std::vector<Entity>& list) {
    check_shape(grid);
    if (list.size() >= kMaxStored) fault("too many entities for a spatial grid");
    const size_t cells = grid.fill.size();
    if (grid.cell_seats.size() != cells + kSeatPad) grid.cell_seats.assign(cells + kSeatPad, 0);
    if (grid.row_used.size() != grid.height) grid.row_used.assign(grid.height, 0);
    if (grid.row_fill.size() != grid.height) grid.row_fill.assign(grid.height, kRowMixed);
    for (uint32_t c : grid.used_cells) {
        at_checked(grid.fill, c, "spatial grid cell") = 0;
        grid.cell_seats[c] = 0;
    }
    grid.used_cells.clear();
    const size_t n = list.size();
    grid.entity_cell.resize(n);
    grid.entries.resize(n);
    uint32_t* fill = grid.fill.data();
    for (size_t i = 0; i < n; ++i) {
        const uint64_t row = cell_row(grid, list[i].y);
        const auto c = static_cast<uint32_t>(cell_number(grid, list[i].x, row));
        grid.row_used[row] = 1;
        grid.entity_cell[i] = c;
        grid.cell_seats[c] = static_cast<uint16_t>(grid.cell_seats[c] | seat_bit(list[i].owner));
        if (fill[c]++ == 0) grid.used_cells.push_back(c);
    }
    // cell_start[c] first holds the end of cell c, and is moved down to its
    // start as the cell is filled.
    // Rows holding no entity all start where the run stands; most already
    // do from the last rebuild.
    uint32_t* start = grid.cell_start.data();
    uint32_t* row_fill = grid.row_fill.data();
    uint32_t run = 0;
    for (uint64_t row = 0; row < grid.height; ++row) {
        uint32_t* first = start + row * grid.width;
        if (grid.row_used[row] == 0) {
            if (row_fill[row] == run) continue;
            row_fill[row] = run;
            const __m128i v = _mm_set1_epi32(static_cast<int>(run));
            uint64_t c = 0;
            for (; c + 4 <= grid.width; c += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(first + c), v);
            for (; c < grid.width; ++c) first[c] = run;
            continue;
        }
        grid.row_used[row] = 0;
        row_fill[row] = kRowMixed;
        const uint32_t* counts = fill + row * grid.width;
        for (uint64_t c = 0; c < grid.width; ++c) {
            run += counts[c];
            first[c] = run;
        }
    }
    start[cells] = run;
    for (size_t i = n; i-- > 0;) grid.entries[--start[grid.entity_cell[i]]] = static_cast<uint32_t>(i);
}

// Inclusive, and false for a NaN distance or radius.
bool within(float d2, float r2) { return d2 <= r2; }

// The first unit met within r of centre that accept admits, replaced only by
// one strictly nearer to reference.
template <typename Accept>
std::optional<size_t> nearest_unit(const SpatialGrid& grid, const std::vector<Unit>& units, Vec2 centre, float r,
                                   Vec2 reference, Accept accept) {
    const float r2 = r * r;
    std::optional<size_t> best;
    float best_d2 = 0.0f;
    for (uint32_t i : query_grid_cells(grid, centre.x, centre.y, r)) {
        const Unit& u = at_checked(units, i, "unit");
        if (!accept(u) || !within(dist_sq(centre.x, centre.y, u.x, u.y), r2)) continue;
        const float d2 = dist_sq(reference.x, reference.y, u.x, u.y);
        if (!best || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

template <typename Accept>
bool any_unit_within(const SpatialGrid& grid, const std::vector<Unit>& units, Vec2 centre, float r, Accept accept) {
    const float r2 = r * r;
    for (uint32_t i : query_grid_cells(grid, centre.x, centre.y, r)) {
        const Unit& u = at_checked(units, i, "unit");
        if (accept(u) && within(dist_sq(centre.x, centre.y, u.x, u.y), r2)) return true;
    }
    return false;
}

}  // namespace

SpatialGrid new_spatial_grid(float world_width, float world_height, float inv_cell_size) {
    SpatialGrid grid;
    grid.inv_cell_size = inv_cell_size;
    grid.width = sat_add<uint64_t>(f2u64(world_width * inv_cell_size), 2);
    grid.height = sat_add<uint64_t>(f2u64(world_height * inv_cell_size), 2);
    const uint64_t count = sat_mul(grid.width, grid.height);
    if (count > kMaxStored) fault("spatial grid too large");
    grid.cell_start.assign(static_cast<size_t>(count) + 1, 0);
    grid.fill.assign(static_cast<size_t>(count), 0);
    // Every cell can be in use at once; reserving now keeps rebuilds free of growth.
    grid.used_cells.reserve(static_cast<size_t>(count));
    return grid;
}

void rebuild_unit_grid(SpatialGrid& grid, const std::vector<Unit>& units) { rebuild_grid(grid, units); }

void rebuild_building_grid(SpatialGrid& grid, const std::vector<Building>& buildings) {
    rebuild_grid(grid, buildings);
}

void check_grid_shape(const SpatialGrid& grid) { check_shape(grid); }

GridCellRange query_grid_cells(const SpatialGrid& grid, float x, float y, float r) {
    GridCellRange range = query_grid_rect(grid, x, y, r);
    range.row = range.r0;
    // A negative radius inverts the rectangle, which then walks nothing.
    if (range.c0 <= range.c1 && range.r0 <= range.r1) {
        range.enter_row();
        range.settle();
    }
    return range;
}

void snapshot_grid_units(SpatialGrid& grid, const std::vector<Unit>& units) {
    const size_t n = grid.entries.size();
    grid.snap_x.resize(n + kSnapPad);
    grid.snap_y.resize(n + kSnapPad);
    grid.snap_owner.resize(n + kSnapPad);
    for (size_t k = n; k < n + kSnapPad; ++k) {
        grid.snap_x[k] = std::numeric_limits<float>::infinity();
        grid.snap_y[k] = std::numeric_limits<float>::infinity();
        grid.snap_owner[k] = 0;
    }
    for (size_t k = 0; k < n; ++k) {
        const Unit& u = at_checked(units, grid.entries[k], "unit");
        grid.snap_x[k] = u.x;
        grid.snap_y[k] = u.y;
        grid.snap_owner[k] = u.owner;
    }
}

std::span<const uint32_t> grid_cell(const SpatialGrid& grid, uint64_t cell) {
    check_shape(grid);
    if (cell >= grid_cell_count(grid)) fault("spatial grid cell index out of range");
    const uint32_t* e = grid.entries.data();
    return {e + grid.cell_start[cell], e + grid.cell_start[cell + 1]};
}

std::optional<NearestEnemy> nearest_enemy_unit(const SpatialGrid& grid, const std::vector<Unit>& units,
                                               size_t unit, float r) {
    const Unit& self = at_checked(units, unit, "unit");
    const Vec2 at{self.x, self.y};
    // As nearest_unit, skipping the cells of the unit's own seat alone.
    const float r2 = r * r;
    std::optional<size_t> found;
    float best_d2 = 0.0f;
    walk_grid_others(query_grid_rect(grid, at.x, at.y, r), self.owner, [&](uint32_t k) {
        const uint32_t i = grid.entries[k];
        const Unit& u = at_checked(units, i, "unit");
        if (u.owner == self.owner) return false;
        const float d2 = dist_sq(at.x, at.y, u.x, u.y);
        if (within(d2, r2) && (!found || d2 < best_d2)) {
            found = i;
            best_d2 = d2;
        }
        return false;
    });
    if (!found) return std::nullopt;
    const Unit& u = units[*found];
    return NearestEnemy{u.id, dist_sq(at.x, at.y, u.x, u.y)};
}

bool enemy_unit_within(const SpatialGrid& grid, const std::vector<Unit>& units, size_t unit, float r) {
    const Unit& self = at_checked(units, unit, "unit");
    return any_unit_within(grid, units, Vec2{self.x, self.y}, r,
                           [owner = self.owner](const Unit& u) { return u.owner != owner; });
}

std::optional<size_t> nearest_seat_unit(const SpatialGrid& grid, const std::vector<Unit>& units, uint8_t seat,
                                        Vec2 centre, float r, Vec2 reference) {
    return nearest_unit(grid, units, centre, r, reference, [seat](const Unit& u) { return u.owner == seat; });
}

bool seat_unit_within(const SpatialGrid& grid, const std::vector<Unit>& units, uint8_t seat, Vec2 centre,
                      float r) {
    return any_unit_within(grid, units, centre, r, [seat](const Unit& u) { return u.owner == seat; });
}

}  // namespace quillmar
