#include "fow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "convert.h"
#include "entity.h"
#include "fmath.h"
#include "game.h"
#include "map.h"

namespace quillmar {

namespace {

// Cells of a grid of the given size; the tables it indexes must hold them.
size_t checked_cell_count(size_t width, size_t height, size_t grid_size, size_t terrain_size) {
    size_t n = 0;
    if (__builtin_mul_overflow(width, height, &n) || grid_size < n || terrain_size < n) {
        fault("fog grid smaller than its map");
    }
    return n;
}

size_t map_cell_count(const GameMap& map) {
    return checked_cell_count(map.grid_width, map.grid_height, SIZE_MAX, map.terrain.size());
}

uint32_t bucket_hash(int32_t bx, int32_t by) {
    const uint64_t key = (uint64_t{static_cast<uint32_t>(bx)} << 32) | static_cast<uint32_t>(by);
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ULL) >> 32);
}

// First free slot of the key, or the slot already holding it.
uint32_t find_slot(const FowBuckets& t, int32_t bx, int32_t by) {
    const uint32_t mask = static_cast<uint32_t>(t.slots.size() - 1);
    uint32_t i = bucket_hash(bx, by) & mask;
    while (t.slots[i] != 0) {
        const FowBucket& b = t.buckets[t.slots[i] - 1];
        if (b.bx == bx && b.by == by) break;
        i = (i + 1) & mask;
    }
    return i;
}

void clear_buckets(FowBuckets& t) {
    for (const FowBucket& b : t.buckets) t.slots[b.slot] = 0;
    t.buckets.clear();
}

// Keeps the table at most half full; grows (and reallocates) only past the
// largest bucket count seen so far.
void reserve_bucket(FowBuckets& t) {
    if ((t.buckets.size() + 1) * 2 <= t.slots.size()) return;
    const size_t size = std::max<size_t>(64, t.slots.size() * 2);
    if (size > UINT32_MAX) fault("too many fog buckets");
    t.slots.assign(size, 0);
    for (size_t k = 0; k < t.buckets.size(); ++k) {
        FowBucket& b = t.buckets[k];
        b.slot = find_slot(t, b.bx, b.by);
        t.slots[b.slot] = static_cast<uint32_t>(k + 1);
    }
}

void add_to_bucket(FowBuckets& t, float x, float y, float radius) {
    const int32_t bx = f2i32(x / kFowBucketSize);
    const int32_t by = f2i32(y / kFowBucketSize);
    reserve_bucket(t);
    const uint32_t slot = find_slot(t, bx, by);
    if (t.slots[slot] == 0) {
        t.buckets.push_back(FowBucket{bx, by, x, y, 0.0f, slot});
        t.slots[slot] = static_cast<uint32_t>(t.buckets.size());
    }
    FowBucket& b = t.buckets[t.slots[slot] - 1];
    if (radius > b.radius) {
        b.x = x;
        b.y = y;
        b.radius = radius;
    }
}

// Walks the integer line from the source cell to the target; false when a
// Mountain cell strictly between them, inside the grid, blocks it.
bool line_of_sight(std::span<const TerrainCell> terrain, int64_t sx, int64_t sy, int64_t tx, int64_t ty, int64_t width,
                   int64_t height) {
    const int64_t ax = tx > sx ? tx - sx : sx - tx;
    const int64_t ay = ty > sy ? ty - sy : sy - ty;
    const int64_t step_x = sx < tx ? 1 : -1;
    const int64_t step_y = sy < ty ? 1 : -1;
    int64_t err = ax - ay;
    int64_t cx = sx;
    int64_t cy = sy;
    for (int64_t n = ax + ay + 2; n > 0; --n) {
        if (cx == tx && cy == ty) return true;
        const int64_t e2 = 2 * err;
        if (e2 > -ay) {
            cx += step_x;
            err -= ay;
        }
        if (e2 < ax) {
            cy += step_y;
            err += ax;
        }
        const bool is_end = (cx == sx && cy == sy) || (cx == tx && cy == ty);
        if (!is_end && cx >= 0 && cy >= 0 && cx < width && cy < height &&
            terrain[static_cast<size_t>(cy * width + cx)] == TerrainCell::Mountain) {
            return false;
        }
    }
    return true;
}

// Makes the table count the map's terrain, rebuilding it only when the
// terrain or its size changed since the last build.
MountainTable& mountain_table(MountainTable& t, const GameMap& map) {
    const size_t n = map_cell_count(map);
    const bool same = t.width == map.grid_width && t.height == map.grid_height && t.terrain.size() == n &&
                      std::memcmp(t.terrain.data(), map.terrain.data(), n * sizeof(TerrainCell)) == 0;
    if (same) return t;
    t.width = map.grid_width;
    t.height = map.grid_height;
    t.terrain.assign(map.terrain.begin(), map.terrain.begin() + static_cast<std::ptrdiff_t>(n));
    const size_t stride = t.width + 1;
    t.sums.assign((t.height + 1) * stride, 0);
    for (size_t r = 0; r < t.height; ++r) {
        uint32_t row_count = 0;
        for (size_t c = 0; c < t.width; ++c) {
            row_count += t.terrain[r * t.width + c] == TerrainCell::Mountain ? 1U : 0U;
            t.sums[(r + 1) * stride + c + 1] = t.sums[r * stride + c + 1] + row_count;
        }
    }
    constexpr auto kSpan = static_cast<size_t>(2 * kSightReach + 1);
    t.sight.assign((n * kSpan * kSpan + 3) / 4, 0);
    t.sight_rows.assign(n * kSpan, 0);
    t.sight_ready.assign(n, 0);
    ++t.builds;
    return t;
}

// Whether the in-grid part of the box between two cells (either may lie
// off the grid) holds no mountain.
bool clear_box(const MountainTable& t, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    const int64_t w = sat_narrow<int64_t>(t.width);
    const int64_t h = sat_narrow<int64_t>(t.height);
    const int64_t c0 = std::max<int64_t>(std::min(ax, bx), 0);
    const int64_t c1 = std::min<int64_t>(std::max(ax, bx), w - 1);
    const int64_t r0 = std::max<int64_t>(std::min(ay, by), 0);
    const int64_t r1 = std::min<int64_t>(std::max(ay, by), h - 1);
    if (c0 > c1 || r0 > r1) return true;
    const size_t stride = t.width + 1;
    const auto at = [&](int64_t r, int64_t c) { return t.sums[static_cast<size_t>(r) * stride + static_cast<size_t>(c)]; };
    return at(r1 + 1, c1 + 1) - at(r0, c1 + 1) - at(r1 + 1, c0) + at(r0, c0) == 0;
}

// line_of_sight, remembered per source cell for targets near it.
bool cached_line_of_sight(MountainTable& t, std::span<const TerrainCell> terrain, int64_t sx, int64_t sy, int64_t tx,
                          int64_t ty, int64_t width, int64_t height) {
    constexpr int64_t kSpan = 2 * kSightReach + 1;
    const int64_t dx = tx - sx;
    const int64_t dy = ty - sy;
    const bool cached = sx >= 0 && sy >= 0 && sx < width && sy < height && dx >= -kSightReach &&
                        dx <= kSightReach && dy >= -kSightReach && dy <= kSightReach;
    // A walk stays inside the box of its two end cells: with no mountain
    // there, the line is clear without one.
    if (!cached) return clear_box(t, sx, sy, tx, ty) || line_of_sight(terrain, sx, sy, tx, ty, width, height);
    const auto e = static_cast<size_t>(((sy * width + sx) * kSpan + (dy + kSightReach)) * kSpan + (dx + kSightReach));
    uint8_t& byte = t.sight[e / 4];
    const unsigned shift = static_cast<unsigned>(e % 4) * 2;
    const unsigned known = (static_cast<unsigned>(byte) >> shift) & 3U;
    if (known != 0) return known == 1;
    const bool clear = clear_box(t, sx, sy, tx, ty) || line_of_sight(terrain, sx, sy, tx, ty, width, height);
    byte = static_cast<uint8_t>(byte | ((clear ? 1U : 2U) << shift));
    return clear;
}

// The sight window of an in-grid source cell as row bitsets, built on first
// use: bit dx + kSightReach of row dy + kSightReach is set when the source
// sees the in-grid cell at that offset (cells off the grid stay clear).
const uint32_t* source_sight(MountainTable& t, std::span<const TerrainCell> terrain, int64_t sx, int64_t sy,
                             int64_t width, int64_t height) {
    constexpr int64_t kSpan = 2 * kSightReach + 1;
    const auto cell = static_cast<size_t>(sy * width + sx);
    uint32_t* rows = t.sight_rows.data() + cell * static_cast<size_t>(kSpan);
    if (t.sight_ready[cell] != 0) return rows;
    for (int64_t dy = -kSightReach; dy <= kSightReach; ++dy) {
        uint32_t bits = 0;
        const int64_t ty = sy + dy;
        for (int64_t dx = -kSightReach; dx <= kSightReach && ty >= 0 && ty < height; ++dx) {
            const int64_t tx = sx + dx;
            if (tx < 0 || tx >= width) continue;
            if (clear_box(t, sx, sy, tx, ty) || line_of_sight(terrain, sx, sy, tx, ty, width, height)) {
                bits |= 1U << (dx + kSightReach);
            }
        }
        rows[dy + kSightReach] = bits;
    }
    t.sight_ready[cell] = 1;
    return rows;
}

// Sets row[c0 + k] to 1 for every set bit k of bits.
void mark_bits(uint8_t* row, int64_t c0, uint32_t bits) {
    while (bits != 0) {
        row[c0 + std::countr_zero(bits)] = 1;
        bits &= bits - 1;
    }
}

// Byte k of entry b is bit k of b: eight cells' flags from eight bits.
constexpr std::array<uint64_t, 256> kBitBytes = [] {
    std::array<uint64_t, 256> t{};
    for (size_t b = 0; b < 256; ++b) {
        for (size_t k = 0; k < 8; ++k) t[b] |= uint64_t{(b >> k) & 1U} << (8 * k);
    }
    return t;
}();

// Marks seen the cells of bits (bit k: cell c0 + k) in a row of 0/1 bytes:
// eight bytes OR-ed in at a time where the row holds the window's 24.
void mark_window(uint8_t* row, int64_t c0, int64_t width, uint32_t bits) {
    if (c0 < 0 || c0 + 24 > width || std::endian::native != std::endian::little) {
        mark_bits(row, c0, bits);
        return;
    }
    for (int64_t at = c0; bits != 0; at += 8, bits >>= 8) {
        uint64_t v = 0;
        std::memcpy(&v, row + at, sizeof v);
        v |= kBitBytes[bits & 0xffU];
        std::memcpy(row + at, &v, sizeof v);
    }
}

// reveal within the sight window of an in-grid source cell: each row's
// cells in range by the exact distance test, among them those the source
// sees (every one when `los` is null), are marked. Cells marked again were
// already seen, so the result is that of the cell-by-cell walk.
void reveal_window(uint8_t* grid, int64_t width, int64_t sx, int64_t sy, int64_t dx_lo, int64_t dx_hi, int64_t dy_lo,
                   int64_t dy_hi, float x, float y, float r2, float cell_size, const uint32_t* los) {
    // Each column's square of dist_sq, shared by every row; columns off the
    // window are never in range.
    constexpr size_t kLanes = 24;
    alignas(16) std::array<float, kLanes> xx{};
    xx.fill(std::numeric_limits<float>::infinity());
    for (int64_t dx = dx_lo; dx <= dx_hi; ++dx) {
        const float ddx = cell_centre(sx + dx, sy, cell_size).x - x;
        xx[static_cast<size_t>(dx + kSightReach)] = ddx * ddx;
    }
    const __m128 limit = _mm_set1_ps(r2);
    for (int64_t dy = dy_lo; dy <= dy_hi; ++dy) {
        const int64_t w = sy + dy;
        const float ddy = cell_centre(sx, w, cell_size).y - y;
        const float yy = ddy * ddy;
        if (!(yy <= r2)) continue;
        // The cells in range, all columns at once, each by dist_sq's own sum
        // and test; columns off the window hold +inf and never pass.
        const __m128 row_sq = _mm_set1_ps(yy);
        uint32_t run = 0;
        for (size_t k = 0; k < kLanes; k += 4) {
            const __m128 d2 = _mm_add_ps(_mm_load_ps(xx.data() + k), row_sq);
            run |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmple_ps(d2, limit))) << k;
        }
        const uint32_t seen = los ? los[dy + kSightReach] & run : run;
        if (seen != 0) mark_window(grid + static_cast<size_t>(w * width), sx - kSightReach, width, seen);
    }
}

// The first zero byte of row[c .. end), or end. Chord runs are short, so
// eight bytes are tested at a time inline rather than through memchr; the
// lowest flagged byte of a word is always a true zero.
int64_t first_unseen(const uint8_t* row, int64_t c, int64_t end) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    for (; c + 8 <= end; c += 8) {
        uint64_t v = 0;
        std::memcpy(&v, row + c, sizeof v);
        if (const uint64_t z = (v - kOnes) & ~v & kHighs) {
            if constexpr (std::endian::native == std::endian::little) return c + std::countr_zero(z) / 8;
            break;  // elsewhere the bytes are tested one by one
        }
    }
    while (c < end && row[c] != 0) ++c;
    return c;
}

void reveal(std::span<uint8_t> grid, std::span<const TerrainCell> terrain, float x, float y, float radius,
            size_t grid_width, size_t grid_height, float cell_size, MountainTable* table) {
    checked_cell_count(grid_width, grid_height, grid.size(), terrain.size());
    const int64_t sx = f2i32(x / cell_size);
    const int64_t sy = f2i32(y / cell_size);
    const int64_t reach = f2i32(std::ceil(radius / cell_size));
    if (reach < 0) return;
    const int64_t width = sat_narrow<int64_t>(grid_width);
    const int64_t height = sat_narrow<int64_t>(grid_height);
    const float r2 = radius * radius;
    // Offsets that leave the grid are skipped, so walk only those inside it,
    // still row by row and column by column.
    const int64_t dy_lo = std::max(-reach, -sy);
    const int64_t dy_hi = std::min(reach, height - 1 - sy);
    const int64_t dx_lo = std::max(-reach, -sx);
    const int64_t dx_hi = std::min(reach, width - 1 - sx);
    if (dy_lo > dy_hi || dx_lo > dx_hi) return;
    // A walk stays inside the box of its two end cells; with no mountain in
    // the whole square, or in a cell's box, every line is clear.
    const bool open_square = table && clear_box(*table, sx + dx_lo, sy + dy_lo, sx + dx_hi, sy + dy_hi);
    const auto sees = [&](int64_t c, int64_t w) {
        if (open_square || (c == sx && w == sy)) return true;
        if (!table) return line_of_sight(terrain, sx, sy, c, w, width, height);
        return cached_line_of_sight(*table, terrain, sx, sy, c, w, width, height);
    };
    // Cells already seen stay seen, so each row jumps from one unseen cell to
    // the next; overlapping sources then cost little.
    // Within bounds where float error is far below a cell, each row's walk is
    // narrowed to the columns around the circle's chord, with a cell to
    // spare either side; the exact distance test still decides every cell.
    const bool chords = std::isfinite(x) && std::isfinite(y) && fabs32(x) <= 1.0e6f && fabs32(y) <= 1.0e6f &&
                        radius <= 1.0e4f && cell_size >= 1.0f && cell_size <= 1.0e3f;
    // Within the sight window every row's cells in range are one run: cut
    // it from the source's sight bitsets instead of testing cell by cell.
    // Cells set again were already seen, so the result is the same.
    if (chords && table && reach <= kSightReach && sx >= 0 && sy >= 0 && sx < width && sy < height) {
        const uint32_t* los = open_square ? nullptr : source_sight(*table, terrain, sx, sy, width, height);
        reveal_window(grid.data(), width, sx, sy, dx_lo, dx_hi, dy_lo, dy_hi, x, y, r2, cell_size, los);
        return;
    }
    for (int64_t dy = dy_lo; dy <= dy_hi; ++dy) {
        const int64_t w = sy + dy;
        // dist_sq adds the column's square to this one: a row whose own
        // square exceeds r2 holds no cell in range.
        const float ddy = cell_centre(sx, w, cell_size).y - y;
        const float yy = ddy * ddy;
        if (!(yy <= r2)) continue;
        uint8_t* row = grid.data() + static_cast<size_t>(w * width);
        int64_t c_begin = sx + dx_lo;
        int64_t c_end = sx + dx_hi + 1;
        // Where other sources already saw all of the row, or all of the
        // chord below, nothing is left to do.
        c_begin = first_unseen(row, c_begin, c_end);
        if (c_begin == c_end) continue;
        const auto in_range = [&](int64_t c) {
            const Vec2 centre = cell_centre(c, w, cell_size);
            return dist_sq(centre.x, centre.y, x, y) <= r2;
        };
        bool all_in_range = false;
        if (chords) {
            const float half = fsqrt(r2 - yy);
            c_begin = std::max(c_begin, static_cast<int64_t>(f2i32(ffloor((x - half) / cell_size))) - 1);
            c_end = std::min(c_end, static_cast<int64_t>(f2i32(ffloor((x + half) / cell_size))) + 2);
            c_begin = first_unseen(row, c_begin, c_end);
            if (c_begin == c_end) continue;
            // Along a row the distance only grows away from the source's
            // column, so the cells in range form one run: trim the ends to
            // it and the cells between need no test of their own.
            while (c_begin < c_end && !in_range(c_begin)) ++c_begin;
            while (c_end > c_begin && !in_range(c_end - 1)) --c_end;
            all_in_range = true;
        }
        for (int64_t c = c_begin; c < c_end; ++c) {
            c = first_unseen(row, c, c_end);
            if (c == c_end) break;
            if (!all_in_range && !in_range(c)) continue;
            if (sees(c, w)) row[c] = 1;
        }
    }
}

// explored[i] becomes 1 where visible[i] is 1, sixteen bytes at a time.
void merge_seen(uint8_t* explored, const uint8_t* visible, size_t n) {
    const __m128i ones = _mm_set1_epi8(1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(visible + i));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(explored + i));
        const __m128i seen = _mm_cmpeq_epi8(v, ones);
        const __m128i merged = _mm_or_si128(_mm_andnot_si128(seen, e), _mm_and_si128(seen, ones));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(explored + i), merged);
    }
    for (; i < n; ++i) explored[i] = visible[i] == 1 ? uint8_t{1} : explored[i];
}

}  // namespace

void reveal_circle(std::span<uint8_t> grid, std::span<const TerrainCell> terrain, float x, float y, float radius,
                   size_t grid_width, size_t grid_height, float cell_size) {
    reveal(grid, terrain, x, y, radius, grid_width, grid_height, cell_size, nullptr);
}

void reveal_circle(std::span<uint8_t> grid, const GameMap& map, float x, float y, float radius, MountainTable& table) {
    MountainTable& t = mountain_table(table, map);
    reveal(grid, map.terrain, x, y, radius, map.grid_width, map.grid_height, map.cell_size, &t);
}

void compute_visibility(const std::vector<Unit>& units, const std::vector<Building>& buildings, const GameMap& map,
                        uint8_t seat, float vision_mult, FowBuckets& buckets, VisibilityGrid& out) {
    const size_t n = map_cell_count(map);
    MountainTable& table = mountain_table(buckets.mountains, map);
    const auto reveal_into = [&](std::vector<uint8_t>& grid, float x, float y, float radius) {
        reveal(grid, map.terrain, x, y, radius, map.grid_width, map.grid_height, map.cell_size, &table);
    };
    // The buildings' cells first, from the seat's kept copy when nothing
    // they depend on changed; the units' cells are added to them.
    std::vector<float>& sources = buckets.sources;
    sources.clear();
    for (const Building& b : buildings) {
        if (b.owner != seat) continue;
        sources.insert(sources.end(), {b.x, b.y, b.kind == BuildingKind::ArrowTower ? kTowerVision : kBuildingVision});
    }
    BuildingSight& kept = at_checked(buckets.building_sight, seat, "seat");
    // Compared bit for bit, so a NaN position matches itself.
    const bool same = kept.terrain_build == table.builds && kept.cells.size() == n &&
                      kept.sources.size() == sources.size() &&
                      (sources.empty() ||
                       std::memcmp(kept.sources.data(), sources.data(), sources.size() * sizeof(float)) == 0);
    if (!same) {
        kept.cells.assign(n, 0);
        for (size_t k = 0; k < sources.size(); k += 3) reveal_into(kept.cells, sources[k], sources[k + 1], sources[k + 2]);
        kept.sources = sources;
        kept.terrain_build = table.builds;
    }
    out.cells = kept.cells;

    clear_buckets(buckets);
    for (const Unit& u : units) {
        if (u.owner != seat) continue;
        const float radius = at_checked(kUnitVision, idx(u.unit_type), "unit type") * vision_mult;
        add_to_bucket(buckets, u.x, u.y, radius);
    }
    for (const FowBucket& b : buckets.buckets) reveal_into(out.cells, b.x, b.y, b.radius);
}

void update_fog_of_war(Game& game, uint8_t seat) {
    VisibilityGrid& visible = at_checked(game.visible, seat, "seat");
    VisibilityGrid& explored = at_checked(game.explored, seat, "seat");
    const float vision_mult = at_checked(game.buffs, seat, "seat").vision_mult;
    compute_visibility(game.units, game.buildings, game.map, seat, vision_mult, game.fow_buckets, visible);
    const size_t n = visible.cells.size();
    if (explored.cells.size() != n) explored.cells.assign(n, 0);
    merge_seen(explored.cells.data(), visible.cells.data(), n);
}

void reveal_all_fog(Game& game, uint8_t seat) {
    VisibilityGrid& visible = at_checked(game.visible, seat, "seat");
    VisibilityGrid& explored = at_checked(game.explored, seat, "seat");
    const size_t n = map_cell_count(game.map);
    visible.cells.assign(n, 1);
    explored.cells.assign(n, 1);
}

}  // namespace quillmar
