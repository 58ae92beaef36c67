#include "pathfinding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "convert.h"
#include "fmath.h"

namespace quillmar {

namespace {

struct Offset {
    int64_t dc;
    int64_t dr;
};

// Straight neighbours, then diagonals, in the orders the searches expand them.
constexpr std::array<Offset, 4> kStraight{{{0, -1}, {0, 1}, {-1, 0}, {1, 0}}};
constexpr std::array<Offset, 4> kDiagonal{{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
constexpr std::array<Offset, 8> kEight{{{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

// Cell arithmetic runs in 64 bits: a saturated cell plus or minus one must
// not overflow.
size_t flat(const GameMap& map, int64_t col, int64_t row) {
    return static_cast<size_t>(row) * map.grid_width + static_cast<size_t>(col);
}

bool mountain_at(const GameMap& map, int64_t col, int64_t row) { return map.at(col, row) == TerrainCell::Mountain; }

Cell point_cell(const GameMap& map, Vec2 p) { return cell_of(p.x, p.y, map.cell_size); }

Cell narrow_cell(int64_t col, int64_t row) { return Cell{static_cast<int32_t>(col), static_cast<int32_t>(row)}; }

constexpr uint8_t direction_code(int64_t dc, int64_t dr) {
    const int64_t d = (dr + 1) * 3 + (dc + 1);
    return static_cast<uint8_t>(d > 4 ? d - 1 : d);
}

Offset decode_direction(uint8_t code) {
    const int64_t d = code >= 4 ? code + 1 : code;
    return Offset{d % 3 - 1, d / 3 - 1};
}

// The grid's size as the searches address it; a grid whose cell count does
// not fit a signed 32-bit product cannot be searched.
std::pair<int32_t, int32_t> grid_dims(const GameMap& map) {
    constexpr uint64_t kMax = static_cast<uint64_t>(INT32_MAX);
    const uint64_t w = map.grid_width;
    const uint64_t h = map.grid_height;
    if (w > kMax || h > kMax || w * h > kMax) fault("terrain grid too large");
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// At most `speed` along the segment toward c, landing on c when it is that near.
Vec2 advance(Vec2 p, Vec2 c, float speed) {
    const float len = fsqrt(dist_sq(c.x, c.y, p.x, p.y));
    if (speed >= len || len < 0.01f) return c;
    return Vec2{p.x + ((c.x - p.x) * speed) / len, p.y + ((c.y - p.y) * speed) / len};
}

// Bresenham line from a to b; every cell on it must be walkable. A cell
// leaving the grid ends the walk, so its length is bounded by the grid.
bool clear_line(const GameMap& map, Cell a, Cell b) {
    int64_t x = a.x;
    int64_t y = a.y;
    const int64_t x1 = b.x;
    const int64_t y1 = b.y;
    const int64_t dx = x1 > x ? x1 - x : x - x1;
    const int64_t dy = y1 > y ? y1 - y : y - y1;
    const int64_t sx = x < x1 ? 1 : -1;
    const int64_t sy = y < y1 ? 1 : -1;
    int64_t err = dx - dy;
    for (;;) {
        if (!is_walkable_cell(map, x, y)) return false;
        if (x == x1 && y == y1) return true;
        const int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

// Starts a new search generation with an empty queue.
uint64_t begin_search(FlowFieldScratch& s, const GameMap& map) {
    ensure_flow_scratch_size(s, map);
    s.queue.clear();
    return ++s.generation;
}

// Marks an in-grid cell as visited by the search; false when it already was.
bool visit(FlowFieldScratch& s, const GameMap& map, uint64_t gen, int64_t col, int64_t row) {
    const size_t i = flat(map, col, row);
    if (s.stamp[i] == gen) return false;
    s.stamp[i] = gen;
    return true;
}

// Breadth-first search from `start` (visited only when in the grid): every
// in-grid neighbour not yet visited is marked; the first one that is `found`
// ends the search, the others are expanded in turn. Uses the shared scratch
// when given, else a scratch of its own.
template <size_t N, typename Found>
std::optional<Cell> search_from(Cell start, const GameMap& map, FlowFieldScratch* shared,
                                const std::array<Offset, N>& order, Found found) {
    FlowFieldScratch local;
    FlowFieldScratch& s = shared ? *shared : local;
    const uint64_t gen = begin_search(s, map);
    if (map.in_grid(start.x, start.y)) visit(s, map, gen, start.x, start.y);
    s.queue.push_back(start);
    for (size_t head = 0; head < s.queue.size(); ++head) {
        const Cell c = s.queue[head];
        for (const Offset o : order) {
            const int64_t col = c.x + o.dc;
            const int64_t row = c.y + o.dr;
            if (!map.in_grid(col, row) || !visit(s, map, gen, col, row)) continue;
            if (found(col, row)) return narrow_cell(col, row);
            s.queue.push_back(narrow_cell(col, row));
        }
    }
    return std::nullopt;
}

// Calls visit(k, col, row) for the mountains among the cells within two
// columns and rows of c, rows then columns, c itself skipped; k numbers the
// 24 places in that order.
template <typename Visit>
void for_push_neighbours(const GameMap& map, Cell c, Visit visit) {
    size_t k = 0;
    for (int64_t dr = -2; dr <= 2; ++dr) {
        for (int64_t dc = -2; dc <= 2; ++dc) {
            if (dc == 0 && dr == 0) continue;
            const int64_t col = c.x + dc;
            const int64_t row = c.y + dr;
            if (map.in_grid(col, row) && mountain_at(map, col, row)) visit(k, col, row);
            ++k;
        }
    }
}

Vec2 nearest_non_mountain_impl(Vec2 p, const GameMap& map, FlowFieldScratch* shared) {
    const Cell start = point_cell(map, p);
    if (map.in_grid(start.x, start.y) && !mountain_at(map, start.x, start.y)) return p;
    const auto ground = [&](int64_t col, int64_t row) { return !mountain_at(map, col, row); };
    const std::optional<Cell> c = search_from(start, map, shared, kEight, ground);
    return c ? cell_centre(c->x, c->y, map.cell_size) : p;
}

Cell nearest_walkable_impl(Cell cell, const GameMap& map, FlowFieldScratch* shared) {
    const int64_t w = sat_narrow<int64_t>(map.grid_width);
    const int64_t h = sat_narrow<int64_t>(map.grid_height);
    // On an empty grid the clamp gives (0, 0), which is not in the grid.
    const Cell start = narrow_cell(std::max<int64_t>(0, std::min<int64_t>(cell.x, w - 1)),
                                   std::max<int64_t>(0, std::min<int64_t>(cell.y, h - 1)));
    if (is_walkable_cell(map, start.x, start.y) || !map.in_grid(start.x, start.y)) return start;
    const auto walkable = [&](int64_t col, int64_t row) { return is_walkable_cell(map, col, row); };
    return search_from(start, map, shared, kStraight, walkable).value_or(start);
}

}  // namespace

void rebuild_blocked_grid(GameMap& map, const std::vector<Building>& buildings) {
    BlockedGrid& grid = map.blocked;
    grid.width = map.grid_width;
    grid.height = map.grid_height;
    grid.cells.assign(grid.width * grid.height, 0);
    if (grid.cells.empty()) return;
    const float cell = map.cell_size;
    const int64_t w = sat_narrow<int64_t>(map.grid_width);
    const int64_t h = sat_narrow<int64_t>(map.grid_height);
    // A reach beyond the grid covers no more cells, so it is capped there.
    const int64_t reach = std::min(std::max<int64_t>(1, sat_cast<int64_t>(std::ceil(25.0f / cell))), std::max(w, h));
    for (const Building& b : buildings) {
        const Cell c0 = cell_of(b.x, b.y, cell);
        const int64_t col_lo = std::max<int64_t>(c0.x - reach, 0);
        const int64_t col_hi = std::min<int64_t>(c0.x + reach, w - 1);
        const int64_t row_lo = std::max<int64_t>(c0.y - reach, 0);
        const int64_t row_hi = std::min<int64_t>(c0.y + reach, h - 1);
        for (int64_t row = row_lo; row <= row_hi; ++row) {
            for (int64_t col = col_lo; col <= col_hi; ++col) {
                const Vec2 c = cell_centre(col, row, cell);
                if (dist_sq(c.x, c.y, b.x, b.y) < 625.0f) grid.cells[flat(map, col, row)] = 1;
            }
        }
    }
}

ClearanceField compute_clearance_field(const GameMap& map) {
    const auto [w, h] = grid_dims(map);
    ClearanceField field{w, h, std::vector<uint8_t>(map.grid_width * map.grid_height, 255)};
    std::vector<Cell> queue;
    queue.reserve(field.cells.size());
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = 0; col < w; ++col) {
            if (!mountain_at(map, col, row)) continue;
            field.cells[flat(map, col, row)] = 0;
            queue.push_back(Cell{col, row});
        }
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const Cell c = queue[head];
        const uint8_t g = field.cells[flat(map, c.x, c.y)];
        if (g > 253) continue;
        const auto next = static_cast<uint8_t>(g + 1);
        for (const Offset o : kStraight) {
            const int64_t col = c.x + o.dc;
            const int64_t row = c.y + o.dr;
            if (!map.in_grid(col, row)) continue;
            uint8_t& v = field.cells[flat(map, col, row)];
            if (v <= next) continue;
            v = next;
            queue.push_back(narrow_cell(col, row));
        }
    }
    return field;
}

FlowFieldScratch new_flow_field_scratch(int32_t width, int32_t height) {
    FlowFieldScratch s;
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    const size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    s.stamp.assign(n, 0);
    s.dist.assign(n, -1);
    s.dir.assign(n, kFlowUnreached);
    // Every cell enters a search's queue at most once, plus an outside start.
    s.queue.reserve(n + 1);
    return s;
}

void ensure_flow_scratch_size(FlowFieldScratch& scratch, const GameMap& map) {
    const auto [w, h] = grid_dims(map);
    if (w == scratch.width && h == scratch.height) return;
    scratch = new_flow_field_scratch(w, h);
}

namespace {

// Direction codes from each neighbour back toward the expanded cell.
constexpr std::array<uint8_t, 4> back_codes(const std::array<Offset, 4>& offsets) {
    std::array<uint8_t, 4> out{};
    for (size_t k = 0; k < 4; ++k) out[k] = direction_code(-offsets[k].dc, -offsets[k].dr);
    return out;
}
constexpr std::array<uint8_t, 4> kStraightBack = back_codes(kStraight);
constexpr std::array<uint8_t, 4> kDiagonalBack = back_codes(kDiagonal);

// The terrain and blocked cells addressed by flat cell number, for the
// search's inner loop. A blocked grid not shaped like the terrain grid is
// read through its own bounds-checked lookup instead.
struct Ground {
    const TerrainCell* terrain = nullptr;
    const uint8_t* blocked = nullptr;
    const BlockedGrid* grid = nullptr;

    bool mountain(size_t i) const { return terrain[i] == TerrainCell::Mountain; }
    bool is_blocked(size_t i, int64_t col, int64_t row) const {
        return blocked ? blocked[i] != 0 : grid->is_blocked(col, row);
    }
    bool walkable(size_t i, int64_t col, int64_t row) const { return !mountain(i) && !is_blocked(i, col, row); }
};

Ground ground_of(const GameMap& map, size_t cells) {
    if (map.terrain.size() < cells) fault("terrain smaller than its grid");
    const BlockedGrid& b = map.blocked;
    const bool same_shape = b.width == map.grid_width && b.height == map.grid_height && b.cells.size() >= cells;
    return Ground{map.terrain.data(), same_shape ? b.cells.data() : nullptr, &b};
}

// A field's search while it runs, held in locals: byte stores into the
// directions could otherwise alias the field's own members.
struct Search {
    uint8_t* dirs;
    uint32_t* queue;
    size_t tail;
    int64_t w;
    int64_t h;
    bool diagonals;
};

// Reaches the neighbour at offset o of the dequeued cell (cx, cy), flat
// number c, unless it was reached before or cannot be entered.
template <bool kDiagonal>
[[gnu::always_inline]] inline void reach_neighbour(Search& s, const Ground& g, size_t c, int64_t cx, int64_t cy,
                                                   Offset o, uint8_t code) {
    const int64_t col = cx + o.dc;
    const int64_t row = cy + o.dr;
    if (col < 0 || row < 0 || col >= s.w || row >= s.h) return;
    const size_t i = c + static_cast<size_t>(o.dr * s.w + o.dc);
    if (s.dirs[i] != kFlowUnreached || !g.walkable(i, col, row)) return;
    if constexpr (kDiagonal) {
        // The side cells (col, cy) and (cx, row) share a row or column with the step.
        const size_t side_a = c + static_cast<size_t>(o.dc);
        const size_t side_b = c + static_cast<size_t>(o.dr * s.w);
        if (g.mountain(side_a) || g.mountain(side_b)) return;
        if (g.is_blocked(side_a, col, cy) && g.is_blocked(side_b, cx, row)) return;
    }
    s.dirs[i] = code;
    s.queue[s.tail++] = static_cast<uint32_t>(i);
}

// The same step for a cell away from the grid's edge with a flat blocked
// grid: no bounds tests.
template <bool kDiagonal>
[[gnu::always_inline]] inline void reach_inner(Search& s, const Ground& g, size_t c, Offset o, uint8_t code) {
    const size_t i = c + static_cast<size_t>(o.dr * s.w + o.dc);
    if (s.dirs[i] != kFlowUnreached || g.mountain(i) || g.blocked[i] != 0) return;
    if constexpr (kDiagonal) {
        const size_t side_a = c + static_cast<size_t>(o.dc);
        const size_t side_b = c + static_cast<size_t>(o.dr * s.w);
        if (g.mountain(side_a) || g.mountain(side_b) || (g.blocked[side_a] != 0 && g.blocked[side_b] != 0)) return;
    }
    s.dirs[i] = code;
    s.queue[s.tail++] = static_cast<uint32_t>(i);
}

// Expands one dequeued cell: its straight, then its diagonal neighbours, in
// the search's order.
void expand_cell(Search& s, const Ground& g, size_t c, int64_t cx, int64_t cy) {
    if (g.blocked != nullptr && cx > 0 && cy > 0 && cx < s.w - 1 && cy < s.h - 1) {
        for (size_t k = 0; k < kStraight.size(); ++k) reach_inner<false>(s, g, c, kStraight[k], kStraightBack[k]);
        if (!s.diagonals) return;
        for (size_t k = 0; k < kDiagonal.size(); ++k) reach_inner<true>(s, g, c, kDiagonal[k], kDiagonalBack[k]);
        return;
    }
    for (size_t k = 0; k < kStraight.size(); ++k) reach_neighbour<false>(s, g, c, cx, cy, kStraight[k], kStraightBack[k]);
    if (!s.diagonals) return;
    for (size_t k = 0; k < kDiagonal.size(); ++k) reach_neighbour<true>(s, g, c, cx, cy, kDiagonal[k], kDiagonalBack[k]);
}

// Expands queued cells in order until cell `until` is reached or the queue
// runs out (any `until` beyond the grid expands everything). Each cell is
// expanded whole, so the codes set are those of the full search.
void expand_flow_field(FlowField& f, const GameMap& map, size_t until) {
    if (flow_field_complete(f)) return;
    const auto [w, h] = grid_dims(map);
    if (w != f.width || h != f.height) fault("flow field resumed on another grid");
    const size_t n = f.dirs.size();
    const Ground g = ground_of(map, n);
    Search s{f.dirs.data(), f.pending.data(), f.tail, w, h, f.diagonals};
    // Row and column of a queued cell without a division: c < 2^31, so the
    // estimate is at most one too large.
    const uint64_t uw = static_cast<uint64_t>(w);
    const uint64_t recip = (uint64_t{1} << 32) / uw + 1;
    size_t head = f.head;
    while (head < s.tail && !(until < n && s.dirs[until] != kFlowUnreached)) {
        // A cell queues at most eight more. The queue only holds the search's
        // frontier: expanded entries are dropped from its front, and it grows
        // (keeping its storage for reuse) only when the frontier outgrows it.
        if (s.tail + 8 > f.pending.size()) {
            std::copy(f.pending.begin() + static_cast<std::ptrdiff_t>(head),
                      f.pending.begin() + static_cast<std::ptrdiff_t>(s.tail), f.pending.begin());
            s.tail -= head;
            head = 0;
            if (s.tail + 8 > f.pending.size()) f.pending.resize(2 * f.pending.size() + 8);
            s.queue = f.pending.data();
        }
        const uint64_t c = s.queue[head++];
        uint64_t cy = (c * recip) >> 32;
        if (cy * uw > c) --cy;
        expand_cell(s, g, c, static_cast<int64_t>(c - cy * uw), static_cast<int64_t>(cy));
    }
    f.head = head;
    f.tail = s.tail;
}

// The legal steps from cell (cx, cy), flat number c, as reach_neighbour
// decides them, ignoring only whether the neighbour was reached.
uint8_t legal_steps(const Ground& g, size_t c, int64_t cx, int64_t cy, int64_t w, int64_t h) {
    uint8_t bits = 0;
    for (size_t k = 0; k < kEight.size(); ++k) {
        const Offset o = kEight[k];
        const int64_t col = cx + o.dc;
        const int64_t row = cy + o.dr;
        if (col < 0 || row < 0 || col >= w || row >= h) continue;
        const size_t i = c + static_cast<size_t>(o.dr * w + o.dc);
        if (!g.walkable(i, col, row)) continue;
        if (k >= kStraight.size()) {
            const size_t side_a = c + static_cast<size_t>(o.dc);
            const size_t side_b = c + static_cast<size_t>(o.dr * w);
            if (g.mountain(side_a) || g.mountain(side_b)) continue;
            if (g.is_blocked(side_a, col, cy) && g.is_blocked(side_b, cx, row)) continue;
        }
        bits = static_cast<uint8_t>(bits | (1U << k));
    }
    return bits;
}

// expand_flow_field over precomputed legal steps: one mask byte per
// dequeued cell, and the reached test is a select rather than a branch.
void expand_with_masks(FlowField& f, const MoveMasks& moves, size_t until) {
    if (flow_field_complete(f)) return;
    const size_t n = f.dirs.size();
    if (moves.width != static_cast<size_t>(f.width) || moves.height != static_cast<size_t>(f.height) ||
        moves.bits.size() != n) {
        fault("flow field resumed on another grid");
    }
    const auto w = static_cast<int64_t>(f.width);
    std::array<size_t, 8> step{};
    std::array<uint8_t, 8> code{};
    for (size_t k = 0; k < kEight.size(); ++k) {
        step[k] = static_cast<size_t>(kEight[k].dr * w + kEight[k].dc);
        code[k] = k < kStraight.size() ? kStraightBack[k] : kDiagonalBack[k - kStraight.size()];
    }
    const uint8_t keep = f.diagonals ? 0xff : 0x0f;
    const uint8_t* bits = moves.bits.data();
    uint8_t* dirs = f.dirs.data();
    uint32_t* queue = f.pending.data();
    size_t head = f.head;
    size_t tail = f.tail;
    while (head < tail && !(until < n && dirs[until] != kFlowUnreached)) {
        if (tail + 8 > f.pending.size()) {
            std::copy(f.pending.begin() + static_cast<std::ptrdiff_t>(head),
                      f.pending.begin() + static_cast<std::ptrdiff_t>(tail), f.pending.begin());
            tail -= head;
            head = 0;
            if (tail + 8 > f.pending.size()) f.pending.resize(2 * f.pending.size() + 8);
            queue = f.pending.data();
        }
        const size_t c = queue[head++];
        const unsigned m = bits[c] & keep;
        // Reaches neighbour k unless it was reached before.
        const auto reach = [&](size_t k) {
            const size_t i = c + step[k];
            const uint8_t d = dirs[i];
            const bool fresh = d == kFlowUnreached;
            dirs[i] = fresh ? code[k] : d;
            queue[tail] = static_cast<uint32_t>(i);
            tail += fresh ? 1 : 0;
        };
        if (m == 0xff) {
            // Open ground all round, the common case: no step to test.
#pragma GCC unroll 8
            for (size_t k = 0; k < 8; ++k) reach(k);
        } else {
#pragma GCC unroll 8
            for (size_t k = 0; k < 8; ++k) {
                if ((m >> k & 1U) != 0) reach(k);
            }
        }
    }
    f.head = head;
    f.tail = tail;
}

}  // namespace

constexpr size_t kInitialQueue = 1024;

void start_flow_field(FlowField& field, Cell goal, const GameMap& map, bool diagonals) {
    const auto [w, h] = grid_dims(map);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    field.width = w;
    field.height = h;
    field.diagonals = diagonals;
    field.serial = 0;
    field.dirs.assign(n, kFlowUnreached);
    // The frontier of a search on this grid rarely needs more; the queue
    // grows when it does and keeps its storage for the next field.
    if (field.pending.size() < kInitialQueue) field.pending.resize(kInitialQueue);
    field.head = 0;
    field.tail = 0;
    if (!map.in_grid(goal.x, goal.y)) return;
    const size_t g = flat(map, goal.x, goal.y);
    field.dirs[g] = kFlowAtGoal;
    field.pending[field.tail++] = static_cast<uint32_t>(g);
}

uint8_t flow_direction(FlowField& field, const GameMap& map, int64_t col, int64_t row) {
    if (col < 0 || row < 0 || col >= field.width || row >= field.height) return kFlowUnreached;
    const size_t i = static_cast<size_t>(row) * static_cast<size_t>(field.width) + static_cast<size_t>(col);
    if (i >= field.dirs.size()) return kFlowUnreached;
    if (field.dirs[i] == kFlowUnreached) expand_flow_field(field, map, i);
    return field.dirs[i];
}

const MoveMasks& refresh_move_masks(MoveMasks& moves, const GameMap& map) {
    const auto [w, h] = grid_dims(map);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const Ground g = ground_of(map, n);
    const BlockedGrid& b = map.blocked;
    const bool same = moves.width == map.grid_width && moves.height == map.grid_height &&
                      moves.blocked_width == b.width && moves.blocked_height == b.height &&
                      moves.terrain.size() == n && moves.blocked == b.cells &&
                      std::memcmp(moves.terrain.data(), map.terrain.data(), n * sizeof(TerrainCell)) == 0;
    if (same) return moves;
    moves.width = map.grid_width;
    moves.height = map.grid_height;
    moves.terrain.assign(map.terrain.begin(), map.terrain.begin() + static_cast<std::ptrdiff_t>(n));
    moves.blocked_width = b.width;
    moves.blocked_height = b.height;
    moves.blocked = b.cells;
    moves.bits.resize(n);
    moves.mountains_near.resize(n);
    ++moves.version;
    size_t c = 0;
    for (int64_t row = 0; row < h; ++row) {
        for (int64_t col = 0; col < w; ++col, ++c) {
            moves.bits[c] = legal_steps(g, c, col, row, w, h);
            uint32_t near = 0;
            for_push_neighbours(map, Cell{static_cast<int32_t>(col), static_cast<int32_t>(row)},
                                [&](size_t k, int64_t, int64_t) { near |= 1U << k; });
            moves.mountains_near[c] = near;
        }
    }
    return moves;
}

FlowField compute_flow_field(Cell goal, const GameMap& map, bool diagonals, FlowFieldScratch& s) {
    // The scratch still follows the map's size as before; the field itself
    // marks the cells it reached.
    begin_search(s, map);
    FlowField field;
    start_flow_field(field, goal, map, diagonals);
    expand_flow_field(field, map, SIZE_MAX);
    return field;
}

namespace {

// step_toward with the direction of the position's cell read through `direction(col, row)`.
template <typename Direction>
Vec2 step_along(Vec2 pos, Vec2 goal, float speed, const GameMap& map, Direction direction) {
    const float d2 = dist_sq(pos.x, pos.y, goal.x, goal.y);
    if (d2 < 1.0f) return goal;
    const Cell pc = point_cell(map, pos);
    if (d2 < 400.0f && map.in_grid(pc.x, pc.y) && clear_line(map, pc, point_cell(map, goal))) {
        const Vec2 dest = advance(pos, goal, speed);
        return is_walkable_point(map, dest.x, dest.y) ? dest : pos;
    }
    const uint8_t code = direction(pc.x, pc.y);
    if (code == kFlowAtGoal) {
        // The goal point may be anything a command or formation produced; a
        // non-finite one must not turn the position into NaN.
        const Vec2 dest = advance(pos, goal, speed);
        const bool finite = std::isfinite(dest.x) && std::isfinite(dest.y);
        return finite && point_cell(map, dest) == pc && is_walkable_cell(map, pc.x, pc.y) ? dest : pos;
    }
    if (code > 7) return pos;
    const Offset o = decode_direction(code);
    const Vec2 dest = advance(pos, cell_centre(pc.x + o.dc, pc.y + o.dr, map.cell_size), speed);
    return is_walkable_point(map, dest.x, dest.y) ? dest : pos;
}

}  // namespace

Vec2 step_toward(Vec2 pos, Vec2 goal, float speed, const GameMap& map, FlowField& field) {
    return step_along(pos, goal, speed, map,
                      [&](int64_t col, int64_t row) { return flow_direction(field, map, col, row); });
}

Vec2 step_toward(Vec2 pos, Vec2 goal, float speed, const GameMap& map, FlowField& field, const MoveMasks& moves,
                 FlowMemo& memo) {
    return step_along(pos, goal, speed, map, [&](int64_t col, int64_t row) {
        if (field.serial != 0 && memo.serial == field.serial && memo.col == col && memo.row == row) return memo.code;
        uint8_t code = kFlowUnreached;
        if (col >= 0 && row >= 0 && col < field.width && row < field.height) {
            const size_t i = static_cast<size_t>(row) * static_cast<size_t>(field.width) + static_cast<size_t>(col);
            if (i < field.dirs.size()) {
                if (field.dirs[i] == kFlowUnreached) expand_with_masks(field, moves, i);
                code = field.dirs[i];
            }
        }
        memo.serial = field.serial;
        memo.col = col;
        memo.row = row;
        memo.code = code;
        return code;
    });
}

namespace {

// The push of push_out_of_mountains from the mountains that `each` hands
// over, in order: each(visit) calls visit(col, row) for them.
template <typename Each>
Vec2 push_from_mountains(Vec2 pos, const GameMap& map, float strength, Each each) {
    const float radius = 1.5f * map.cell_size;
    float fx = 0.0f;
    float fy = 0.0f;
    each([&](int64_t col, int64_t row) {
        const Vec2 c = cell_centre(col, row, map.cell_size);
        const float vx = pos.x - c.x;
        const float vy = pos.y - c.y;
        const float m = fsqrt(dist_sq(pos.x, pos.y, c.x, c.y));
        if (m < radius && m > 0.1f) {
            const float w = (radius - m) / radius;
            fx += w * (vx / m);
            fy += w * (vy / m);
        }
    });
    if (fx == 0.0f && fy == 0.0f) return pos;
    const Vec2 out{pos.x + strength * fx, pos.y + strength * fy};
    const Cell oc = point_cell(map, out);
    return map.in_grid(oc.x, oc.y) && !mountain_at(map, oc.x, oc.y) ? out : pos;
}

// The point's cell when a push may apply: in the grid and, with a
// clearance field, not far from every mountain.
std::optional<Cell> push_cell(Vec2 pos, const GameMap& map, const ClearanceField* clearance) {
    const Cell pc = point_cell(map, pos);
    if (!map.in_grid(pc.x, pc.y)) return std::nullopt;
    if (clearance && pc.x < clearance->width && pc.y < clearance->height) {
        const size_t i = static_cast<size_t>(pc.y) * static_cast<size_t>(clearance->width) + static_cast<size_t>(pc.x);
        if (i < clearance->cells.size() && clearance->cells[i] > 2) return std::nullopt;
    }
    return pc;
}

}  // namespace

Vec2 push_out_of_mountains(Vec2 pos, const GameMap& map, float strength, const ClearanceField* clearance) {
    const std::optional<Cell> pc = push_cell(pos, map, clearance);
    if (!pc) return pos;
    return push_from_mountains(pos, map, strength, [&](auto visit) {
        for_push_neighbours(map, *pc, [&](size_t, int64_t col, int64_t row) { visit(col, row); });
    });
}

Vec2 push_out_of_mountains(Vec2 pos, const GameMap& map, float strength, const ClearanceField* clearance,
                           const MoveMasks& moves) {
    const std::optional<Cell> pc = push_cell(pos, map, clearance);
    if (!pc) return pos;
    const size_t i = flat(map, pc->x, pc->y);
    if (moves.width != map.grid_width || moves.height != map.grid_height || i >= moves.mountains_near.size()) {
        fault("step masks not refreshed for this map");
    }
    return push_from_mountains(pos, map, strength, [&](auto visit) {
        for (uint32_t near = moves.mountains_near[i]; near != 0; near &= near - 1) {
            const auto k = static_cast<size_t>(std::countr_zero(near));
            const size_t o = k < 12 ? k : k + 1;  // the cell itself is skipped
            visit(pc->x + static_cast<int64_t>(o % 5) - 2, pc->y + static_cast<int64_t>(o / 5) - 2);
        }
    });
}

Vec2 nearest_non_mountain_point(Vec2 p, const GameMap& map) { return nearest_non_mountain_impl(p, map, nullptr); }

Vec2 nearest_non_mountain_point(Vec2 p, const GameMap& map, FlowFieldScratch& scratch) {
    return nearest_non_mountain_impl(p, map, &scratch);
}

Cell nearest_walkable_cell(Cell cell, const GameMap& map) { return nearest_walkable_impl(cell, map, nullptr); }

Cell nearest_walkable_cell(Cell cell, const GameMap& map, FlowFieldScratch& scratch) {
    return nearest_walkable_impl(cell, map, &scratch);
}

namespace {

// The index entry of the goal cell, or where it would go.
template <typename Index>
auto index_position(Index& index, Cell goal) {
    return std::lower_bound(index.begin(), index.end(), goal,
                            [](const std::pair<Cell, uint32_t>& e, Cell c) { return CellLess{}(e.first, c); });
}

// The goal's entry in the by-cell table, or null when it lies outside.
template <typename Cache>
auto* table_entry(Cache& cache, Cell goal) {
    const bool inside = goal.x >= 0 && goal.y >= 0 && goal.x < cache.table_width && goal.y < cache.table_height;
    const size_t i = static_cast<size_t>(goal.y) * static_cast<size_t>(cache.table_width) + static_cast<size_t>(goal.x);
    return inside ? &cache.by_cell[i] : nullptr;
}

// The field stored under the goal cell, const or not as the cache is.
template <typename Cache>
auto* find_in(Cache& cache, Cell goal) {
    if (const auto* e = table_entry(cache, goal)) return *e == 0 ? nullptr : &cache.pool[*e - 1];
    const auto it = index_position(cache.index, goal);
    return it == cache.index.end() || it->first != goal ? nullptr : &cache.pool[it->second];
}

void forget_slot(FlowFieldCache& cache, const std::pair<Cell, uint32_t>& e) {
    cache.free_slots.push_back(e.second);
    if (uint32_t* t = table_entry(cache, e.first)) *t = 0;
}

// A trimmed field goes aside; past the bound the oldest spare is freed.
void keep_spare(FlowFieldCache& cache, const std::pair<Cell, uint32_t>& e) {
    if (uint32_t* t = table_entry(cache, e.first)) *t = 0;
    if (cache.spares.size() >= kFlowSpareLimit) {
        cache.free_slots.push_back(cache.spares.front().second);
        cache.spares.erase(cache.spares.begin());
    }
    cache.spares.push_back(e);
}

// Takes the spare field of the goal cell back out, if there is one.
std::optional<uint32_t> take_spare(FlowFieldCache& cache, Cell goal) {
    const auto it = std::find_if(cache.spares.begin(), cache.spares.end(),
                                 [&](const std::pair<Cell, uint32_t>& e) { return e.first == goal; });
    if (it == cache.spares.end()) return std::nullopt;
    const uint32_t slot = it->second;
    cache.spares.erase(it);
    return slot;
}

// Sizes the by-cell table to the grid, refilling it from the index when the
// grid's size differs from the last one.
void fit_table(FlowFieldCache& cache, const GameMap& map) {
    const auto [w, h] = grid_dims(map);
    if (w == cache.table_width && h == cache.table_height) return;
    cache.table_width = w;
    cache.table_height = h;
    cache.by_cell.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (const auto& e : cache.index) {
        if (uint32_t* t = table_entry(cache, e.first)) *t = e.second + 1;
    }
}

// The slot under the goal cell, taking a free (or new) slot for a new goal.
FlowField& slot_for(FlowFieldCache& cache, Cell goal) {
    const auto it = index_position(cache.index, goal);
    if (it != cache.index.end() && it->first == goal) return cache.pool[it->second];
    uint32_t slot = 0;
    if (!cache.free_slots.empty()) {
        slot = cache.free_slots.back();
        cache.free_slots.pop_back();
    } else {
        if (cache.pool.size() >= UINT32_MAX - 1) fault("too many flow fields");
        slot = static_cast<uint32_t>(cache.pool.size());
        cache.pool.emplace_back();
    }
    cache.index.insert(it, {goal, slot});
    if (uint32_t* t = table_entry(cache, goal)) *t = slot + 1;
    return cache.pool[slot];
}

}  // namespace

void clear_flow_field_cache(FlowFieldCache& cache) {
    for (const auto& e : cache.index) forget_slot(cache, e);
    cache.index.clear();
    for (const auto& e : cache.spares) cache.free_slots.push_back(e.second);
    cache.spares.clear();
}

const FlowField* find_flow_field(const FlowFieldCache& cache, Cell goal) { return find_in(cache, goal); }

FlowField* find_flow_field(FlowFieldCache& cache, Cell goal) { return find_in(cache, goal); }

const FlowField& store_flow_field(FlowFieldCache& cache, Cell goal, FlowField field) {
    FlowField& slot = slot_for(cache, goal);
    slot = std::move(field);
    return slot;
}

FlowField& start_cached_flow_field(FlowFieldCache& cache, Cell goal, const GameMap& map, bool diagonals) {
    fit_table(cache, map);
    if (find_in(cache, goal) == nullptr) {
        if (const std::optional<uint32_t> spare = take_spare(cache, goal)) {
            FlowField& field = cache.pool[*spare];
            const auto [w, h] = grid_dims(map);
            if (field.width == w && field.height == h && field.diagonals == diagonals) {
                cache.index.insert(index_position(cache.index, goal), {goal, *spare});
                if (uint32_t* t = table_entry(cache, goal)) *t = *spare + 1;
                field.serial = cache.next_serial++;
                return field;
            }
            cache.free_slots.push_back(*spare);
        }
    }
    FlowField& slot = slot_for(cache, goal);
    start_flow_field(slot, goal, map, diagonals);
    slot.serial = cache.next_serial++;
    return slot;
}

size_t flow_field_count(const FlowFieldCache& cache) { return cache.index.size(); }

void retain_flow_fields(FlowFieldCache& cache, std::span<const Cell> keep) {
    const CellLess less;
    if (!std::is_sorted(keep.begin(), keep.end(), less)) fault("flow field keep list not sorted");
    // Both sides are in CellLess order: one merge walk decides every entry.
    auto k = keep.begin();
    size_t kept = 0;
    for (const auto& e : cache.index) {
        while (k != keep.end() && less(*k, e.first)) ++k;
        if (k != keep.end() && !less(e.first, *k)) {
            cache.index[kept++] = e;
        } else {
            keep_spare(cache, e);
        }
    }
    cache.index.resize(kept);
}

}  // namespace quillmar
