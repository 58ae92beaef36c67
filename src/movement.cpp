#include "movement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include <xmmintrin.h>

#include "convert.h"
#include "fmath.h"
#include "game.h"
#include "pathfinding.h"

namespace quillmar {

namespace {

constexpr std::array<float, kUnitTypeCount> kBaseSpeed{1.5f, 1.875f, 3.125f};
constexpr std::array<float, kUnitTypeCount> kAcquireRadius{120.0f, 200.0f, 120.0f};
constexpr std::array<float, kUnitTypeCount> kMass{100.0f, 60.0f, 150.0f};

// Engagement reach as squared distances: enemy units, enemy buildings, stars.
struct EngageReach {
    float unit_radius;
    float building_sq;
    float star_sq;
};
constexpr EngageReach kMeleeReach{13.0f, 1089.0f, 1936.0f};
constexpr EngageReach kCircleReach{105.0f, 11025.0f, 11025.0f};

constexpr float kScanRadius = 100.0f;
constexpr float kScanRadiusSq = 10000.0f;
// A Circle holds its ground while its next shot is this far off.
constexpr uint32_t kCircleMoveCooldown = 12;
constexpr float kSlopeFactor = 0.65f;
constexpr float kSpeedPerLevel = 0.08f;
constexpr float kFacingMinMoveSq = 0.0001f;
constexpr float kArriveSq = 1.0f;
constexpr float kArriveFormationSq = 100.0f;
constexpr float kMountainPush = 0.5f;

constexpr float kSeparationCell = 20.0f;
constexpr float kPairRadius = 10.0f;
constexpr float kTacticalPairRadius = 30.0f;
constexpr float kBuildingPushRadius = 30.0f;
constexpr float kStarPushRadius = 41.0f;
constexpr float kMinPush = 0.001f;

struct NeighbourOffset {
    int64_t dc;
    int64_t dr;
};
// Each pair of neighbouring buckets is visited once, from the earlier one.
constexpr std::array<NeighbourOffset, 4> kBucketNeighbours{{{1, 0}, {0, 1}, {1, 1}, {-1, 1}}};

size_t type_index(const Unit& u) {
    const size_t t = idx(u.unit_type);
    if (t >= kUnitTypeCount) fault("unit type out of range");
    return t;
}

bool same_parity(size_t index, uint32_t tick) { return index % 2 == tick % 2; }

// No precondition on the value: NaN passes through.
float clamp_to(float v, float hi) {
    if (v < 0.0f) return 0.0f;
    if (v > hi) return hi;
    return v;
}

Vec2 clamp_to_world(const GameMap& map, float x, float y) {
    return Vec2{clamp_to(x, map.world_width), clamp_to(y, map.world_height)};
}

Vec2 position(const Unit& u) { return Vec2{u.x, u.y}; }

void place(Unit& u, Vec2 p) {
    u.x = p.x;
    u.y = p.y;
}

bool in_grid_ground(const GameMap& map, Cell c) {
    return map.in_grid(c.x, c.y) && map.at(c.x, c.y) != TerrainCell::Mountain;
}

Cell point_cell(const GameMap& map, Vec2 p) { return cell_of(p.x, p.y, map.cell_size); }

Cell snapped_cell(Game& game, Vec2 p) {
    return nearest_walkable_cell(point_cell(game.map, p), game.map, game.flow_scratch);
}

// snapped_cell of a goal point of unit i, remembered across ticks.
Cell unit_goal_cell(Game& game, size_t i, Vec2 p) {
    GoalCellMemo& m = game.movement.goal_memo[i];
    const uint64_t version = game.flow_cache.moves.version;
    const EntityId id = game.units[i].id;
    if (m.unit != id || m.version != version) m = GoalCellMemo{id, version};
    const uint64_t key = (uint64_t{std::bit_cast<uint32_t>(p.x)} << 32) | std::bit_cast<uint32_t>(p.y);
    for (size_t k = 0; k < m.filled; ++k) {
        if (m.point[k] == key) return m.cell[k];
    }
    const Cell c = snapped_cell(game, p);
    const size_t at = m.filled < GoalCellMemo::kPoints ? m.filled++ : m.next;
    m.next = static_cast<uint8_t>((at + 1) % GoalCellMemo::kPoints);
    m.point[at] = key;
    m.cell[at] = c;
    return c;
}

Vec2 walkable_centre(Game& game, Cell c) {
    const Cell w = nearest_walkable_cell(c, game.map, game.flow_scratch);
    return cell_centre(w.x, w.y, game.map.cell_size);
}

// Step 3: off the grid or on a mountain, to the nearest open ground; under a
// building, to the nearest walkable cell.
void unstick(Game& game) {
    const GameMap& map = game.map;
    for (Unit& u : game.units) {
        const Cell c = point_cell(map, position(u));
        if (!in_grid_ground(map, c)) {
            place(u, nearest_non_mountain_point(position(u), map, game.flow_scratch));
        } else if (map.blocked.is_blocked(c.x, c.y)) {
            place(u, walkable_centre(game, c));
        }
    }
}

// Step 4: destinations follow live targets; a lost target sends the unit
// back to where it acquired it.
void track_targets(Game& game) {
    if (std::none_of(game.units.begin(), game.units.end(), [](const Unit& u) { return u.target.has_value(); })) {
        return;
    }
    std::vector<TrackedPosition>& tracked = game.movement.tracked;
    tracked.clear();
    uint32_t seq = 0;
    for (const Unit& u : game.units) tracked.push_back({u.id, seq++, position(u)});
    const auto units_end = static_cast<std::ptrdiff_t>(tracked.size());
    for (const Building& b : game.buildings) tracked.push_back({b.id, seq++, Vec2{b.x, b.y}});
    const auto buildings_end = static_cast<std::ptrdiff_t>(tracked.size());
    for (const Star& s : game.stars) tracked.push_back({s.id, seq++, Vec2{s.x, s.y}});
    const auto by_key = [](const TrackedPosition& a, const TrackedPosition& b) {
        return a.id != b.id ? a.id < b.id : a.seq < b.seq;
    };
    // The lists are usually in creation order, so already sorted by id: then
    // merging the three runs gives the sort's order (the keys are unique).
    const auto begin = tracked.begin();
    const auto mid1 = begin + units_end;
    const auto mid2 = begin + buildings_end;
    if (std::is_sorted(begin, mid1, by_key) && std::is_sorted(mid1, mid2, by_key) &&
        std::is_sorted(mid2, tracked.end(), by_key)) {
        std::vector<TrackedPosition>& out = game.movement.tracked_spare;
        out.resize(tracked.size());
        const auto two = std::merge(mid1, mid2, mid2, tracked.end(), out.begin(), by_key);
        std::copy(out.begin(), two, mid1);
        std::merge(begin, mid1, mid1, tracked.end(), out.begin(), by_key);
        tracked.swap(out);
    } else {
        std::sort(begin, tracked.end(), by_key);
    }

    for (Unit& u : game.units) {
        if (!u.target) continue;
        // Ids are unique; were one repeated, the entry inserted last would stand.
        const auto past = std::upper_bound(tracked.begin(), tracked.end(), *u.target,
                                           [](EntityId id, const TrackedPosition& t) { return id < t.id; });
        if (past != tracked.begin() && std::prev(past)->id == *u.target) {
            u.destination = std::prev(past)->pos;
            continue;
        }
        u.target.reset();
        u.attack_moving = false;
        u.destination = u.return_point;
        u.return_point.reset();
    }
}

bool may_acquire(const Unit& u) {
    return u.stance == Stance::Attack && !u.target && !u.patrol_origin &&
           ((!u.destination && !u.attack_moving) || u.return_point);
}

// Step 5: idle units of the tick's parity pick the nearest enemy unit.
void acquire_targets(Game& game) {
    std::vector<Acquisition>& acquired = game.movement.acquired;
    acquired.clear();
    for (size_t i = 0; i < game.units.size(); ++i) {
        const Unit& u = game.units[i];
        if (!same_parity(i, game.tick) || !may_acquire(u)) continue;
        const auto found = nearest_enemy_unit(game.unit_grid, game.units, i, kAcquireRadius[type_index(u)]);
        if (found) acquired.push_back({static_cast<uint32_t>(i), found->id});
    }
    for (const Acquisition& a : acquired) {
        Unit& u = game.units[a.unit];
        u.return_point = position(u);
        u.target = a.target;
        u.attack_moving = true;
    }
}

// The entry of the scan's unit candidate: the first met in the walk among
// the enemies within the scan radius at the least squared distance, which
// is what "a later one wins only when strictly nearer" keeps. Four entries
// at a time, each lane keeping its own first least; the lanes' results are
// then merged by (distance, entry), entries growing along the walk.
std::optional<uint32_t> nearest_scanned_entry(const SpatialGrid& grid, const Unit& self) {
    const __m128 sx = _mm_set1_ps(self.x);
    const __m128 sy = _mm_set1_ps(self.y);
    const __m128 limit = _mm_set1_ps(kScanRadiusSq);
    const __m128i own = _mm_set1_epi8(static_cast<char>(self.owner));
    const __m128i lane_k = _mm_setr_epi32(0, 1, 2, 3);
    __m128 best = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128i best_k = _mm_setzero_si128();
    const float* xs = grid.snap_x.data();
    const float* ys = grid.snap_y.data();
    const uint8_t* owners = grid.snap_owner.data();
    if (grid.snap_x.size() < grid.entries.size() + kSnapPad || grid.snap_y.size() < grid.snap_x.size() ||
        grid.snap_owner.size() < grid.snap_x.size()) {
        fault("unit grid snapshot not taken");
    }
    walk_grid_other_runs(query_grid_rect(grid, self.x, self.y, kScanRadius), self.owner, [&](uint32_t k0, uint32_t k1) {
        for (uint32_t k = k0; k < k1; k += 4) {
            const __m128 dx = _mm_sub_ps(sx, _mm_loadu_ps(xs + k));
            const __m128 dy = _mm_sub_ps(sy, _mm_loadu_ps(ys + k));
            const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            uint32_t four = 0;
            std::memcpy(&four, owners + k, sizeof four);
            const __m128i same = _mm_cmpeq_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), own);
            const __m128i same32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(same, same), _mm_unpacklo_epi8(same, same));
            const unsigned lanes = k1 - k >= 4 ? 0xfU : (1U << (k1 - k)) - 1U;
            // In range, of another owner, within the run and strictly nearer than the lane's best.
            const __m128 take = _mm_andnot_ps(_mm_castsi128_ps(same32),
                                              _mm_and_ps(_mm_cmple_ps(d2, limit), _mm_cmplt_ps(d2, best)));
            const auto hits = static_cast<unsigned>(_mm_movemask_ps(take)) & lanes;
            if (hits == 0) continue;
            const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(-(hits & 1U ? 1 : 0), -(hits & 2U ? 1 : 0),
                                                                -(hits & 4U ? 1 : 0), -(hits & 8U ? 1 : 0)));
            best = _mm_or_ps(_mm_and_ps(mask, d2), _mm_andnot_ps(mask, best));
            const __m128i ks = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(k)), lane_k);
            best_k = _mm_or_si128(_mm_and_si128(_mm_castps_si128(mask), ks),
                                  _mm_andnot_si128(_mm_castps_si128(mask), best_k));
        }
        return false;
    });
    alignas(16) std::array<float, 4> d;
    alignas(16) std::array<uint32_t, 4> e;
    _mm_store_ps(d.data(), best);
    _mm_store_si128(reinterpret_cast<__m128i*>(e.data()), best_k);
    std::optional<uint32_t> found;
    float found_d2 = 0.0f;
    for (size_t l = 0; l < 4; ++l) {
        if (!(d[l] <= kScanRadiusSq)) continue;
        if (!found || d[l] < found_d2 || (d[l] == found_d2 && e[l] < *found)) {
            found = e[l];
            found_d2 = d[l];
        }
    }
    return found;
}

// The nearest enemy unit (through the grid) or enemy building within the
// scan radius; a later candidate wins only when strictly nearer. Units are
// read from the grid's snapshot, taken after the last move of the phase.
std::optional<Vec2> nearest_scanned_enemy(const Game& game, size_t i) {
    const Unit& self = game.units[i];
    std::optional<Vec2> best;
    float best_d2 = 0.0f;
    const auto consider = [&](uint8_t owner, float x, float y) {
        if (owner == self.owner) return;
        const float d2 = dist_sq(self.x, self.y, x, y);
        if (!(d2 <= kScanRadiusSq)) return;
        if (!best || d2 < best_d2) {
            best = Vec2{x, y};
            best_d2 = d2;
        }
    };
    const SpatialGrid& grid = game.unit_grid;
    if (const std::optional<uint32_t> k = nearest_scanned_entry(grid, self)) {
        best = Vec2{grid.snap_x[*k], grid.snap_y[*k]};
        best_d2 = dist_sq(self.x, self.y, best->x, best->y);
    }
    for (const Building& b : game.buildings) consider(b.owner, b.x, b.y);
    return best;
}

// Step 6: half of the units, by parity, rescan; the other half keep theirs.
void scan_attack_moves(Game& game) {
    std::vector<std::optional<Vec2>>& scan = game.movement.scan;
    scan.resize(game.units.size());
    for (size_t i = 0; i < game.units.size(); ++i) {
        if (!same_parity(i, game.tick)) continue;
        const Unit& u = game.units[i];
        scan[i].reset();
        if (u.attack_moving && u.destination && !u.target) scan[i] = nearest_scanned_enemy(game, i);
    }
}

// The point a unit heads for this tick, if any: a scanned enemy, else its
// destination (moved by its formation offset when `with_offset`).
std::optional<Vec2> steering_goal(const Game& game, size_t i) {
    const Unit& u = game.units[i];
    if (game.movement.scan[i]) return game.movement.scan[i];
    if (!u.destination) return std::nullopt;
    if (!u.formation_offset) return u.destination;
    return clamp_to_world(game.map, u.destination->x + u.formation_offset->x,
                          u.destination->y + u.formation_offset->y);
}

// Counts the goal cells in a per-cell table instead of sorting them, when
// all lie in the grid (snapped cells do, on any non-empty grid): the same
// distinct cells and counts, in the same (column, row) order. False, with
// nothing changed, when a cell lies outside.
bool count_goal_cells_by_grid(const GameMap& map, MovementScratch& m) {
    const auto w = static_cast<int64_t>(map.grid_width);
    const auto h = static_cast<int64_t>(map.grid_height);
    for (const Cell c : m.goal_cells) {
        if (!map.in_grid(c.x, c.y)) return false;
    }
    if (w * h > INT32_MAX) return false;
    const auto n = static_cast<size_t>(w * h);
    if (m.cell_count.size() != n) m.cell_count.assign(n, 0);
    // Cells are noted by their (column, row) rank, col * h + row, so plain
    // number order is CellLess order: sort the few in use, or sweep the grid
    // column by column when they are many.
    m.touched.clear();
    for (const Cell c : m.goal_cells) {
        const size_t i = static_cast<size_t>(c.y * w + c.x);
        if (m.cell_count[i]++ == 0) m.touched.push_back(static_cast<uint32_t>(c.x * h + c.y));
    }
    if (m.touched.size() * 16 < n) {
        std::sort(m.touched.begin(), m.touched.end());
    } else {
        m.touched.clear();
        for (int64_t col = 0; col < w; ++col) {
            for (int64_t row = 0; row < h; ++row) {
                if (m.cell_count[static_cast<size_t>(row * w + col)] != 0) {
                    m.touched.push_back(static_cast<uint32_t>(col * h + row));
                }
            }
        }
    }
    m.goal_cells.clear();
    m.goal_counts.clear();
    for (const uint32_t rank : m.touched) {
        const Cell c{static_cast<int32_t>(rank / h), static_cast<int32_t>(rank % h)};
        const size_t i = static_cast<size_t>(c.y * w + c.x);
        m.goal_cells.push_back(c);
        m.goal_counts.push_back({c, m.cell_count[i]});
        m.cell_count[i] = 0;
    }
    return true;
}

// Steps 7 and 8: every wanted cell, counted, and the cache trimmed to them
// once it has grown large.
void gather_goal_cells(Game& game) {
    MovementScratch& m = game.movement;
    m.goal_cells.clear();
    m.steer_cells.resize(game.units.size());
    for (size_t i = 0; i < game.units.size(); ++i) {
        const Unit& u = game.units[i];
        const std::optional<Vec2> goal = m.scan[i] ? m.scan[i] : u.destination;
        if (!goal) continue;
        const Cell first = unit_goal_cell(game, i, *goal);
        m.goal_cells.push_back(first);
        // The same points steering_goal gives: the scanned enemy, else the
        // destination, moved by the formation offset when there is one.
        m.steer_cells[i] = SteerCells{first, first, !m.scan[i]};
        if (m.scan[i] || !u.formation_offset) continue;
        const Vec2 offset = clamp_to_world(game.map, goal->x + u.formation_offset->x, goal->y + u.formation_offset->y);
        const Cell second = unit_goal_cell(game, i, offset);
        m.steer_cells[i].goal = second;
        if (second != first) m.goal_cells.push_back(second);
    }

    if (!count_goal_cells_by_grid(game.map, m)) {
        std::sort(m.goal_cells.begin(), m.goal_cells.end(), CellLess{});
        m.goal_counts.clear();
        for (const Cell c : m.goal_cells) {
            if (!m.goal_counts.empty() && m.goal_counts.back().cell == c) {
                ++m.goal_counts.back().count;
            } else {
                m.goal_counts.push_back({c, 1});
            }
        }
        m.goal_cells.erase(std::unique(m.goal_cells.begin(), m.goal_cells.end()), m.goal_cells.end());
    }
    if (flow_field_count(game.flow_cache) > kFlowCacheTrim) retain_flow_fields(game.flow_cache, m.goal_cells);
}

// Step 9: the most wanted uncached cells get fields, at most six per tick.
// Equal counts keep (column, row) order, whatever the number of cells.
void compute_wanted_fields(Game& game) {
    const auto first = [](const GoalCount& a, const GoalCount& b) {
        if (a.count != b.count) return a.count > b.count;
        return CellLess{}(a.cell, b.cell);
    };
    // Only the first few uncached cells in that order are wanted: they are
    // picked in one pass (cells are distinct) instead of sorting them all.
    std::array<GoalCount, kNewFlowFieldsPerTick> picked{};
    size_t n = 0;
    for (const GoalCount& g : game.movement.goal_counts) {
        if (find_flow_field(game.flow_cache, g.cell)) continue;
        if (n == picked.size() && !first(g, picked.back())) continue;
        size_t at = n < picked.size() ? n++ : picked.size() - 1;
        for (; at > 0 && first(g, picked[at - 1]); --at) picked[at] = picked[at - 1];
        picked[at] = g;
    }
    for (size_t k = 0; k < n; ++k) start_cached_flow_field(game.flow_cache, picked[k].cell, game.map, true);
}

bool engaged(const Game& game, size_t i) {
    const Unit& u = game.units[i];
    const EngageReach& reach = type_index(u) == idx(UnitType::Circle) ? kCircleReach : kMeleeReach;
    // As enemy_unit_within, over the grid's snapshot.
    const SpatialGrid& grid = game.unit_grid;
    const float r2 = reach.unit_radius * reach.unit_radius;
    const GridCellRange near = query_grid_rect(grid, u.x, u.y, reach.unit_radius);
    const bool unit_near = walk_grid_others(near, u.owner, [&](uint32_t k) {
        return grid.snap_owner[k] != u.owner && dist_sq(u.x, u.y, grid.snap_x[k], grid.snap_y[k]) <= r2;
    });
    if (unit_near) return true;
    for (const Building& b : game.buildings) {
        if (b.owner != u.owner && dist_sq(u.x, u.y, b.x, b.y) <= reach.building_sq) return true;
    }
    for (const Star& s : game.stars) {
        if (dist_sq(u.x, u.y, s.x, s.y) <= reach.star_sq) return true;
    }
    return false;
}

// Step 10: units that fight and have something within reach stand still.
void flag_engaged(Game& game) {
    std::vector<uint8_t>& flags = game.movement.engaged;
    flags.assign(game.units.size(), 0);
    for (size_t i = 0; i < game.units.size(); ++i) {
        const Unit& u = game.units[i];
        if (!u.attack_moving && !u.target) continue;
        flags[i] = engaged(game, i) ? 1 : 0;
    }
}

float unit_speed(const Game& game, const LevelTable& levels, const Unit& u) {
    const size_t t = type_index(u);
    const Cell c = point_cell(game.map, position(u));
    const bool slope = game.map.in_grid(c.x, c.y) && game.map.at(c.x, c.y) == TerrainCell::Slope;
    const float terrain = slope ? kSlopeFactor : 1.0f;
    const float buff = at_checked(game.buffs, u.owner, "seat").speed_mult[t];
    const uint32_t level = at_checked(levels, u.owner, "seat").move_speed(u.unit_type);
    const float upgrade = 1.0f + kSpeedPerLevel * static_cast<float>(level);
    return kBaseSpeed[t] * buff * upgrade * terrain;
}

// The field toward the goal's cell, else toward the destination's own cell.
// The cells are those gathered this tick: nothing a unit steers by changes
// between the gathering and its step.
FlowField* steering_field(Game& game, size_t i) {
    SteerCells& cells = game.movement.steer_cells[i];
    if (FlowField* f = find_flow_field(game.flow_cache, cells.goal)) return f;
    if (!cells.destination_known) {
        cells.destination = unit_goal_cell(game, i, *game.units[i].destination);
        cells.destination_known = true;
    }
    if (cells.destination == cells.goal) return nullptr;
    return find_flow_field(game.flow_cache, cells.destination);
}

bool holds_still(const Game& game, size_t i) {
    const Unit& u = game.units[i];
    if (!u.destination || u.attack_timer != 0 || game.movement.engaged[i] != 0) return true;
    return u.unit_type == UnitType::Circle && u.attack_cooldown > kCircleMoveCooldown;
}

void arrive(Unit& u) {
    if (u.patrol_origin) {
        std::swap(*u.destination, *u.patrol_origin);
        u.formation_offset.reset();
        return;
    }
    u.destination.reset();
    u.formation_offset.reset();
    u.attack_moving = false;
}

// What unit i's step reads before it moves: whether it moves, its goal and
// the field it follows.
struct SteerPlan {
    bool moves = false;
    Vec2 goal{};
    FlowField* field = nullptr;
};

SteerPlan plan_step(Game& game, size_t i) {
    if (holds_still(game, i)) return SteerPlan{};
    return SteerPlan{true, *steering_goal(game, i), steering_field(game, i)};
}

// Starts loading the field direction unit i will read, unless it has it
// remembered.
void prefetch_direction(const Game& game, size_t i, const SteerPlan& plan) {
    const FlowField* field = plan.field;
    if (field == nullptr) return;
    const Unit& u = game.units[i];
    const Cell c = point_cell(game.map, position(u));
    const FlowMemo& m = game.movement.flow_memo[i];
    if (m.unit == u.id && m.serial == field->serial && m.col == c.x && m.row == c.y) return;
    if (c.x < 0 || c.y < 0 || c.x >= field->width || c.y >= field->height) return;
    const size_t at = static_cast<size_t>(c.y) * static_cast<size_t>(field->width) + static_cast<size_t>(c.x);
    if (at < field->dirs.size()) __builtin_prefetch(field->dirs.data() + at);
}

// Units ahead of the one steering whose plans are made (and field reads
// started) early.
constexpr size_t kSteerLookahead = 8;

// Step 11: one step toward the goal for every unit free to move. A unit's
// step changes nothing another unit's plan reads, so planning ahead changes
// nothing computed.
void steer(Game& game, const LevelTable& levels) {
    const MoveMasks& moves = game.flow_cache.moves;
    std::vector<FlowMemo>& memo = game.movement.flow_memo;
    const size_t n = game.units.size();
    memo.resize(n);
    std::array<SteerPlan, kSteerLookahead + 1> plans{};  // unit i's at i % size
    for (size_t i = 0; i < std::min(n, kSteerLookahead); ++i) plans[i % plans.size()] = plan_step(game, i);
    for (size_t i = 0; i < n; ++i) {
        if (i + kSteerLookahead < n) {
            const size_t ahead = i + kSteerLookahead;
            SteerPlan& next = plans[ahead % plans.size()];
            next = plan_step(game, ahead);
            prefetch_direction(game, ahead, next);
        }
        const SteerPlan plan = plans[i % plans.size()];
        if (!plan.moves) continue;
        const Vec2 goal = plan.goal;
        Unit& u = game.units[i];
        const float speed = unit_speed(game, levels, u);
        const Vec2 old = position(u);
        if (plan.field != nullptr) {
            FlowMemo& m = memo[i];
            if (m.unit != u.id) m = FlowMemo{u.id};
            place(u, step_toward(old, goal, speed, game.map, *plan.field, moves, m));
        }
        const float dx = u.x - old.x;
        const float dy = u.y - old.y;
        if (dist_sq(u.x, u.y, old.x, old.y) > kFacingMinMoveSq) u.facing.point_along(dx, -dy);
        if (u.target) continue;
        const float reach = u.formation_offset ? kArriveFormationSq : kArriveSq;
        if (dist_sq(u.x, u.y, goal.x, goal.y) < reach) arrive(u);
    }
}

void push_out(Game& game) {
    const MoveMasks& moves = game.flow_cache.moves;
    for (Unit& u : game.units) {
        place(u, push_out_of_mountains(position(u), game.map, kMountainPush, &game.clearance, moves));
    }
}

PairSide pair_side(const Unit& u) {
    return PairSide{u.x, u.y, u.id, static_cast<uint8_t>(idx(u.unit_type)), u.attack_timer != 0 || u.attack_cooldown != 0,
                    u.target.has_value()};
}

float pair_mass(uint8_t type) {
    if (type >= kUnitTypeCount) fault("unit type out of range");
    return kMass[type];
}

// The push between a and b, closer than r: each moves by the other's share
// of the pair's mass.
PairPush pair_push(const PairSide& a, const PairSide& b, float r) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dist = fsqrt(dist_sq(a.x, a.y, b.x, b.y));
    const float g = a.busy || b.busy ? 0.7f : 1.0f;
    const float l = a.targeted || b.targeted ? 1.0f : 3.0f;
    const float mi = pair_mass(a.type);
    const float mj = pair_mass(b.type);
    const float total = mi + mj;
    if (dist < 0.01f) {
        const float angle = (static_cast<float>(a.id) - static_cast<float>(b.id)) * 1.618f;
        const float w = g * 0.25f * l;
        const float c = fcos(angle);
        const float sn = fsin(angle);
        return PairPush{c * w * mj / total, sn * w * mj / total, c * w * mi / total, sn * w * mi / total};
    }
    const float u = std::min((r - dist) * 0.5f, 0.5f) * g * l;
    const float px = dx / dist * u;
    const float py = dy / dist * u;
    return PairPush{px * mj / total, py * mj / total, px * mi / total, py * mi / total};
}

void add_push(const PairPush& p, float& aix, float& aiy, float& ajx, float& ajy) {
    aix += p.ax;
    aiy += p.ay;
    ajx -= p.bx;
    ajy -= p.by;
}

// The push between a and b when closer than r (r2 is r squared).
void push_pair(const PairSide& a, const PairSide& b, float r, float r2, float& aix, float& aiy, float& ajx,
               float& ajy) {
    if (!(dist_sq(a.x, a.y, b.x, b.y) < r2)) return;
    add_push(pair_push(a, b, r), aix, aiy, ajx, ajy);
}

// Sorts the entries by (column, row, unit) with a counting sort when their
// cells span a small rectangle, as they do on the map. The entries are made
// in unit order and the sort is stable, so ties keep unit order as the full
// key would. False, with nothing changed, when the span is too wide.
bool counting_sort_entries(MovementScratch& m) {
    constexpr int64_t kMaxBins = 1 << 16;
    std::vector<SeparationEntry>& e = m.bucket_entries;
    if (e.empty()) return true;
    int64_t c0 = e[0].col, c1 = e[0].col, r0 = e[0].row, r1 = e[0].row;
    for (const SeparationEntry& x : e) {
        c0 = std::min<int64_t>(c0, x.col);
        c1 = std::max<int64_t>(c1, x.col);
        r0 = std::min<int64_t>(r0, x.row);
        r1 = std::max<int64_t>(r1, x.row);
    }
    const int64_t rows = r1 - r0 + 1;
    if (c1 - c0 + 1 > kMaxBins || rows > kMaxBins || (c1 - c0 + 1) * rows > kMaxBins) return false;
    const auto bin = [&](const SeparationEntry& x) { return static_cast<size_t>((x.col - c0) * rows + (x.row - r0)); };
    std::vector<uint32_t>& start = m.bin_start;
    start.assign(static_cast<size_t>((c1 - c0 + 1) * rows) + 1, 0);
    for (const SeparationEntry& x : e) ++start[bin(x) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    m.sorted_entries.resize(e.size());
    for (const SeparationEntry& x : e) m.sorted_entries[start[bin(x)]++] = x;
    e.swap(m.sorted_entries);
    return true;
}

void sort_into_buckets(Game& game) {
    MovementScratch& m = game.movement;
    m.bucket_entries.clear();
    for (size_t i = 0; i < game.units.size(); ++i) {
        const Unit& u = game.units[i];
        m.bucket_entries.push_back({f2i32(u.x / kSeparationCell), f2i32(u.y / kSeparationCell),
                                    static_cast<uint32_t>(i)});
    }
    if (!counting_sort_entries(m)) {
        std::sort(m.bucket_entries.begin(), m.bucket_entries.end(),
                  [](const SeparationEntry& a, const SeparationEntry& b) {
                      if (a.col != b.col) return a.col < b.col;
                      if (a.row != b.row) return a.row < b.row;
                      return a.unit < b.unit;
                  });
    }
    m.buckets.clear();
    for (uint32_t k = 0; k < m.bucket_entries.size(); ++k) {
        const SeparationEntry& e = m.bucket_entries[k];
        if (m.buckets.empty() || m.buckets.back().col != e.col || m.buckets.back().row != e.row) {
            m.buckets.push_back({e.col, e.row, k, k});
        }
        m.buckets.back().end = k + 1;
    }
}

// Walks the sorted buckets toward the bucket at (col + dc, row + dr) of
// each bucket in turn. Those targets only grow in (column, row) order as the
// buckets are taken in that order, so one forward cursor per neighbour
// offset finds them all. Cells are compared in 64 bits so a saturated
// cell's neighbour never wraps.
struct BucketCursor {
    const std::vector<SeparationBucket>* buckets;
    size_t at = 0;

    const SeparationBucket* find(int64_t col, int64_t row) {
        const std::vector<SeparationBucket>& b = *buckets;
        while (at < b.size() && (b[at].col != col ? b[at].col < col : b[at].row < row)) ++at;
        if (at == b.size() || b[at].col != col || b[at].row != row) return nullptr;
        return &b[at];
    }
};

// The push of push_from on a unit closer than `radius`, s its squared
// distance; a unit right on the centre is pushed along one of four fixed
// directions chosen by its id.
[[gnu::noinline]] void push_from_near(const Unit& u, float ox, float oy, float radius, float s, float& ax, float& ay) {
    const float dx = u.x - ox;
    const float dy = u.y - oy;
    const float dist = fsqrt(s);
    if (dist < 0.01f) {
        const float theta = static_cast<float>(u.id % 4) * (kPi / 2.0f);
        ax += fcos(theta) * 0.5f;
        ay += fsin(theta) * 0.5f;
        return;
    }
    const float k = std::min(radius - dist, 1.0f);
    ax += dx / dist * k;
    ay += dy / dist * k;
}

// A push away from a building or star closer than `radius`. Most units are
// far from most of them, so that test is inline.
[[gnu::always_inline]] inline void push_from(const Unit& u, float ox, float oy, float radius, float& ax, float& ay) {
    const float s = dist_sq(u.x, u.y, ox, oy);
    if (s < radius * radius) push_from_near(u, ox, oy, radius, s, ax, ay);
}

// Step 13.5: the first walkable of the pushed point and its two one-axis
// slides; a unit on walkable ground never leaves it for a blocked cell.
void apply_push(const GameMap& map, Unit& u, float ax, float ay) {
    const Vec2 n = clamp_to_world(map, u.x + ax, u.y + ay);
    const std::array<Vec2, 3> options{n, Vec2{n.x, u.y}, Vec2{u.x, n.y}};
    const auto first = std::find_if(options.begin(), options.end(),
                                    [&](Vec2 p) { return is_walkable_point(map, p.x, p.y); });
    if (first != options.end()) {
        place(u, *first);
        return;
    }
    if (is_walkable_point(map, u.x, u.y)) return;
    // Already off walkable ground: any open ground will do, buildings ignored.
    const auto ground = std::find_if(options.begin(), options.end(),
                                     [&](Vec2 p) { return in_grid_ground(map, point_cell(map, p)); });
    if (ground != options.end()) place(u, *ground);
}

constexpr size_t kEntryPad = 3;

// Positions and spacing of the bucket entries, in entry order, so the pair
// loops read them without touching the unit records. No unit moves while
// the pushes are gathered.
void pack_entries(const std::vector<Unit>& units, MovementScratch& m) {
    const size_t n = m.bucket_entries.size();
    // Three entries past the last that never pass a test, so runs are read
    // four at a time to their end.
    m.entry_x.assign(n + kEntryPad, std::numeric_limits<float>::infinity());
    m.entry_y.assign(n + kEntryPad, std::numeric_limits<float>::infinity());
    m.entry_tactical.resize(n);
    m.entry_reach_sq.assign(n + kEntryPad, 0.0f);
    m.entry_side.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const Unit& u = units[m.bucket_entries[p].unit];
        m.entry_side[p] = pair_side(u);
        m.entry_x[p] = u.x;
        m.entry_y[p] = u.y;
        m.entry_tactical[p] = u.spacing == Spacing::Tactical ? 1 : 0;
        m.entry_reach_sq[p] = u.spacing == Spacing::Tactical ? kTacticalPairRadius * kTacticalPairRadius
                                                             : kPairRadius * kPairRadius;
    }
}

// Pairs whose pushes are worked out together; a crowd finds many more, so
// they are taken a block at a time.
constexpr size_t kPairBlock = 256;

void add_pair_pushes(MovementScratch& m);

// Entries p and q are closer than their pair radius: their push is worked
// out with the others of the block, and added in the order found.
void separate_entries(MovementScratch& m, uint32_t p, uint32_t q) {
    m.pair_hits.push_back({p, q});
    if (m.pair_hits.size() == kPairBlock) add_pair_pushes(m);
}

// The pushes of the pairs that passed, four at a time where none of the four
// is coincident, each lane by pair_push's own single-precision operations
// (square root and division are correctly rounded, lane or scalar alike).
void work_out_pushes(MovementScratch& m) {
    const size_t n = m.pair_hits.size();
    m.pair_pushes.resize(n);
    const PairSide* side = m.entry_side.data();
    const uint8_t* tactical = m.entry_tactical.data();
    const auto radius = [&](const PairHit& h) {
        return tactical[h.p] != 0 || tactical[h.q] != 0 ? kTacticalPairRadius : kPairRadius;
    };
    size_t h = 0;
    for (; h + 4 <= n; h += 4) {
        alignas(16) std::array<float, 4> ax, ay, bx, by, r, g, l, mi, mj;
        for (size_t k = 0; k < 4; ++k) {
            const PairSide& a = side[m.pair_hits[h + k].p];
            const PairSide& b = side[m.pair_hits[h + k].q];
            ax[k] = a.x;
            ay[k] = a.y;
            bx[k] = b.x;
            by[k] = b.y;
            r[k] = radius(m.pair_hits[h + k]);
            g[k] = a.busy || b.busy ? 0.7f : 1.0f;
            l[k] = a.targeted || b.targeted ? 1.0f : 3.0f;
            mi[k] = pair_mass(a.type);
            mj[k] = pair_mass(b.type);
        }
        const __m128 dx = _mm_sub_ps(_mm_load_ps(ax.data()), _mm_load_ps(bx.data()));
        const __m128 dy = _mm_sub_ps(_mm_load_ps(ay.data()), _mm_load_ps(by.data()));
        const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, _mm_set1_ps(0.01f))) != 0) {
            for (size_t k = 0; k < 4; ++k) {
                const PairHit& e = m.pair_hits[h + k];
                m.pair_pushes[h + k] = pair_push(side[e.p], side[e.q], radius(e));
            }
            continue;
        }
        // std::min(v, 0.5f) is v unless 0.5 < v; v is never NaN here.
        const __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(r.data()), dist), _mm_set1_ps(0.5f));
        const __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_min_ps(v, _mm_set1_ps(0.5f)), _mm_load_ps(g.data())),
                                    _mm_load_ps(l.data()));
        const __m128 px = _mm_mul_ps(_mm_div_ps(dx, dist), u);
        const __m128 py = _mm_mul_ps(_mm_div_ps(dy, dist), u);
        const __m128 vmi = _mm_load_ps(mi.data());
        const __m128 vmj = _mm_load_ps(mj.data());
        const __m128 total = _mm_add_ps(vmi, vmj);
        alignas(16) std::array<float, 4> oax, oay, obx, oby;
        _mm_store_ps(oax.data(), _mm_div_ps(_mm_mul_ps(px, vmj), total));
        _mm_store_ps(oay.data(), _mm_div_ps(_mm_mul_ps(py, vmj), total));
        _mm_store_ps(obx.data(), _mm_div_ps(_mm_mul_ps(px, vmi), total));
        _mm_store_ps(oby.data(), _mm_div_ps(_mm_mul_ps(py, vmi), total));
        for (size_t k = 0; k < 4; ++k) m.pair_pushes[h + k] = PairPush{oax[k], oay[k], obx[k], oby[k]};
    }
    for (; h < n; ++h) {
        const PairHit& e = m.pair_hits[h];
        m.pair_pushes[h] = pair_push(side[e.p], side[e.q], radius(e));
    }
}

// separate_entries of p with every q in [q0, q1), in that order. Four
// distances at a time are worked out with the same single-precision
// operations as dist_sq, so the lanes agree with it bit for bit; only the
// pairs that pass go on, in order, to the rule. The last four may reach
// into the padding, whose lanes are masked off.
void separate_entry_run(MovementScratch& m, uint32_t p, uint32_t q0, uint32_t q1) {
    const __m128 px = _mm_set1_ps(m.entry_x[p]);
    const __m128 py = _mm_set1_ps(m.entry_y[p]);
    const float* rx = m.entry_x.data();
    const float* ry = m.entry_y.data();
    const float* rr = m.entry_reach_sq.data();
    const __m128 pr = _mm_set1_ps(rr[p]);
    for (uint32_t q = q0; q < q1; q += 4) {
        const __m128 dx = _mm_sub_ps(px, _mm_loadu_ps(rx + q));
        const __m128 dy = _mm_sub_ps(py, _mm_loadu_ps(ry + q));
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        // The pair radius is the wider of the two entries' own.
        const __m128 r2 = _mm_max_ps(pr, _mm_loadu_ps(rr + q));
        const unsigned lanes = q1 - q >= 4 ? 0xfU : (1U << (q1 - q)) - 1U;
        auto hits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(d2, r2))) & lanes;
        while (hits != 0) {
            separate_entries(m, p, q + static_cast<uint32_t>(std::countr_zero(hits)));
            hits &= hits - 1;
        }
    }
}

// The block's pushes, each unit's receiving its pairs' shares in the order
// they were found; the block is then empty.
void add_pair_pushes(MovementScratch& m) {
    work_out_pushes(m);
    for (size_t h = 0; h < m.pair_hits.size(); ++h) {
        const uint32_t i = m.bucket_entries[m.pair_hits[h].p].unit;
        const uint32_t j = m.bucket_entries[m.pair_hits[h].q].unit;
        add_push(m.pair_pushes[h], m.push.x[i], m.push.y[i], m.push.x[j], m.push.y[j]);
    }
    m.pair_hits.clear();
}

// Step 13: overlapping units spread, and units keep clear of buildings and stars.
void separate(Game& game) {
    if (game.units.empty()) return;
    MovementScratch& m = game.movement;
    const size_t n = game.units.size();
    m.push.x.assign(n, 0.0f);
    m.push.y.assign(n, 0.0f);
    sort_into_buckets(game);
    pack_entries(game.units, m);
    m.pair_hits.clear();

    for (const SeparationBucket& b : m.buckets) {
        for (uint32_t p = b.begin; p < b.end; ++p) {
            separate_entry_run(m, p, p + 1, b.end);
        }
    }
    std::array<BucketCursor, kBucketNeighbours.size()> cursors;
    for (BucketCursor& c : cursors) c.buckets = &m.buckets;
    for (const SeparationBucket& b : m.buckets) {
        for (size_t k = 0; k < kBucketNeighbours.size(); ++k) {
            const NeighbourOffset o = kBucketNeighbours[k];
            const SeparationBucket* nb = cursors[k].find(b.col + o.dc, b.row + o.dr);
            if (!nb) continue;
            for (uint32_t p = b.begin; p < b.end; ++p) {
                separate_entry_run(m, p, nb->begin, nb->end);
            }
        }
    }
    add_pair_pushes(m);
    for (size_t i = 0; i < n; ++i) {
        for (const Building& b : game.buildings) {
            push_from(game.units[i], b.x, b.y, kBuildingPushRadius, m.push.x[i], m.push.y[i]);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (const Star& s : game.stars) push_from(game.units[i], s.x, s.y, kStarPushRadius, m.push.x[i], m.push.y[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        const float ax = m.push.x[i];
        const float ay = m.push.y[i];
        if (fabs32(ax) > kMinPush || fabs32(ay) > kMinPush) apply_push(game.map, game.units[i], ax, ay);
    }
}

// Step 14: a unit left under a building steps out to the nearest walkable cell.
void unstick_from_buildings(Game& game) {
    const GameMap& map = game.map;
    for (Unit& u : game.units) {
        const Cell c = point_cell(map, position(u));
        if (in_grid_ground(map, c) && map.blocked.is_blocked(c.x, c.y)) place(u, walkable_centre(game, c));
    }
}

}  // namespace

void separate_unit_pair(const std::vector<Unit>& units, size_t i, size_t j, SeparationAccumulators& acc, float r,
                        float r2) {
    const Unit& a = at_checked(units, i, "unit");
    const Unit& b = at_checked(units, j, "unit");
    push_pair(pair_side(a), pair_side(b), r, r2, at_checked(acc.x, i, "unit"), at_checked(acc.y, i, "unit"),
              at_checked(acc.x, j, "unit"), at_checked(acc.y, j, "unit"));
}

void move_units(Game& game, const LevelTable& levels) {
    for (Unit& u : game.units) {
        u.prev_x = u.x;
        u.prev_y = u.y;
        if (u.attack_timer != 0) --u.attack_timer;
    }
    unstick(game);
    // The step masks and the goal cells remembered follow the terrain and
    // blocked cells as they stand for this phase.
    refresh_move_masks(game.flow_cache.moves, game.map);
    game.movement.goal_memo.resize(game.units.size());
    // No unit moves again until steering: scans and engagement tests read this copy.
    snapshot_grid_units(game.unit_grid, game.units);
    track_targets(game);
    acquire_targets(game);
    scan_attack_moves(game);
    gather_goal_cells(game);
    compute_wanted_fields(game);
    flag_engaged(game);
    steer(game, levels);
    push_out(game);
    separate(game);
    unstick_from_buildings(game);
}

}  // namespace quillmar
