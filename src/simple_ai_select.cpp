// List filters and nearest-first selection of the built-in AI.
#include <algorithm>
#include <cmath>

#include "convert.h"
#include "fmath.h"
#include "game.h"
#include "simple_ai.h"

namespace quillmar {

// Filters the Game's lists into index lists, answers proximity questions and picks the units
// nearest to a point. The filters yield positions in the Game's lists; the selectors yield
// own-unit indices instead, positions in `own`, which unit_ids_of resolves to ids. The selectors
// skip units flagged in the caller's `assigned`, and the take functions also flag what they pick,
// so a later call passes over those units. Distances are compared as squares with the boundary
// included, and build_buckets has to run before the bucketed any_unit_near can find anything.
void own_units(const std::vector<Unit>& units, uint8_t seat, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].owner == seat) out.push_back(static_cast<uint32_t>(i));
}

void enemy_units(const std::vector<Unit>& units, uint8_t seat, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].owner != seat) out.push_back(static_cast<uint32_t>(i));
}

void seat_buildings(const std::vector<Building>& buildings, uint8_t seat, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i < buildings.size(); ++i)
        if (buildings[i].owner == seat) out.push_back(static_cast<uint32_t>(i));
}

void enemy_buildings(const std::vector<Building>& buildings, uint8_t seat, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i < buildings.size(); ++i)
        if (buildings[i].owner != seat) out.push_back(static_cast<uint32_t>(i));
}

uint8_t grid_value_at(std::span<const uint8_t> grid, const Game& game, float x, float y) {
    const GameMap& map = game.map;
    // The zero tests come first because the division needs a nonzero width. Dividing avoids the
    // overflow a width times height product could have: at 40 by 30, 1199 bytes give 29 and fault,
    // while 1200 give 30 and pass.
    if (map.grid_width == 0 || map.grid_height == 0 || grid.size() / map.grid_width < map.grid_height)
        fault("visibility grid smaller than the terrain grid");
    const int64_t col = std::clamp<int64_t>(f2i32(x / map.cell_size), 0, static_cast<int64_t>(map.grid_width) - 1);
    const int64_t row = std::clamp<int64_t>(f2i32(y / map.cell_size), 0, static_cast<int64_t>(map.grid_height) - 1);
    return grid[static_cast<size_t>(row) * map.grid_width + static_cast<size_t>(col)];
}

void visible_enemy_units(const Game& game, std::span<const uint8_t> grid, std::span<const uint32_t> units,
                         std::vector<uint32_t>& out) {
    out.clear();
    for (uint32_t i : units) {
        const Unit& u = game.units[i];
        if (grid_value_at(grid, game, u.x, u.y) != 0) out.push_back(i);
    }
}

void visible_buildings(const Game& game, std::span<const uint8_t> grid, std::span<const uint32_t> buildings,
                       std::vector<uint32_t>& out) {
    out.clear();
    for (uint32_t i : buildings) {
        const Building& b = game.buildings[i];
        // Only the cell under the building's position is read, so a building with just an edge in
        // view is left out.
        if (grid_value_at(grid, game, b.x, b.y) != 0) out.push_back(i);
    }
}

void stars_within_radius(const std::vector<Star>& stars, Vec2 point, float radius_sq,
                         std::vector<std::pair<uint32_t, float>>& out) {
    out.clear();
    for (size_t i = 0; i < stars.size(); ++i) {
        const float d = dist_sq(stars[i].x, stars[i].y, point.x, point.y);
        if (d <= radius_sq) out.emplace_back(static_cast<uint32_t>(i), d);
    }
}

void unit_ids_of(const std::vector<Unit>& units, std::span<const uint32_t> own, std::span<const size_t> picked,
                 std::vector<EntityId>& out) {
    out.clear();
    for (size_t k : picked) out.push_back(units[at_checked(own, k, "own unit")].id);
}

size_t count_units_near(const PackedUnits& units, Vec2 point, float radius_sq) {
    size_t n = 0;
    const size_t count = units.size();
    const float* xs = units.x.data();
    const float* ys = units.y.data();
    for (size_t i = 0; i < count; ++i) n += dist_sq(xs[i], ys[i], point.x, point.y) <= radius_sq ? size_t{1} : size_t{0};
    return n;
}

bool any_unit_near(const PackedUnits& units, Vec2 point, float radius_sq) {
    // Blocks without an early exit inside, so the inner loop vectorises.
    constexpr size_t kBlock = 64;
    const size_t count = units.size();
    const float* xs = units.x.data();
    const float* ys = units.y.data();
    for (size_t start = 0; start < count; start += kBlock) {
        const size_t end = std::min(count, start + kBlock);
        int hit = 0;
        for (size_t i = start; i < end; ++i) hit |= dist_sq(xs[i], ys[i], point.x, point.y) <= radius_sq ? 1 : 0;
        if (hit != 0) return true;
    }
    return false;
}

namespace {

// Cell index along one axis: exact for the power-of-two cell, truncated,
// saturated and clamped, so it never decreases as the coordinate grows and
// points within one cell size of each other are at most one cell apart.
int64_t bucket_of(float v, int64_t count) {
    return std::clamp<int64_t>(f2i32(v * (1.0f / kAiBucketSize)), 0, count - 1);
}

int64_t bucket_count(float world) {
    constexpr int64_t kMaxBuckets = 1024;
    // A world 1000 wide gets 7 + 1 = 8 cells. The lower bound of one keeps the clamp range in
    // bucket_of valid; above the cap the last cell takes in everything beyond it, which lengthens
    // scans but loses no unit.
    return std::clamp<int64_t>(int64_t{f2i32(world * (1.0f / kAiBucketSize))} + 1, 1, kMaxBuckets);
}

}  // namespace

// A counting sort: count the units per cell, sum the counts into offsets, then place each unit.
// Units of one cell keep their list order.
void build_buckets(const PackedUnits& units, float world_width, float world_height, AiBuckets& out) {
    out.cols = bucket_count(world_width);
    out.rows = bucket_count(world_height);
    const auto cells = static_cast<size_t>(out.cols * out.rows);
    out.start.assign(cells + 1, 0);
    out.cell.resize(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const auto c = static_cast<uint32_t>(bucket_of(units.y[i], out.rows) * out.cols + bucket_of(units.x[i], out.cols));
        out.cell[i] = c;
        // Counted one slot to the right, so that the running sum leaves start[c] at the first unit
        // of cell c. Cells holding 2, 0 and 1 units give 0 2 0 1 here and 0 2 2 3 after the sum.
        ++out.start[c + 1];
    }
    for (size_t c = 0; c < cells; ++c) out.start[c + 1] += out.start[c];
    out.x.resize(units.size());
    out.y.resize(units.size());
    // Fill each cell from its start, using start[c] as the cursor, then shift back.
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t k = out.start[out.cell[i]]++;
        out.x[k] = units.x[i];
        out.y[k] = units.y[i];
    }
    // After the fill each cursor stands at the start of the next cell: 2 2 3 3 for cells of 2, 0
    // and 1 units. Working from the top down reads each value before it is overwritten and
    // restores 0 2 2 3.
    for (size_t c = cells; c > 0; --c) out.start[c] = out.start[c - 1];
    out.start[0] = 0;
}

bool any_unit_near(const AiBuckets& b, Vec2 point, float radius_sq) {
    // A larger radius could reach past the neighbouring cells and miss units; the negated test
    // also faults on a NaN radius.
    if (!(radius_sq <= kAiBucketSize * kAiBucketSize)) fault("bucket query beyond the cell size");
    // Also covers buckets that were never built, whose zero column count would give bucket_of an
    // upper bound of -1.
    if (b.x.empty()) return false;
    const int64_t cx = bucket_of(point.x, b.cols);
    const int64_t cy = bucket_of(point.y, b.rows);
    for (int64_t row = std::max<int64_t>(cy - 1, 0); row <= std::min(cy + 1, b.rows - 1); ++row) {
        // Cells of one row lie side by side in x and y, so up to three of them form a single
        // range. With 8 columns, row 2 and cx = 0, it covers cells 16 and 17. Reading start[last +
        // 1] is valid even for the final cell, as start has one entry more than there are cells.
        const auto first = static_cast<size_t>(row * b.cols + std::max<int64_t>(cx - 1, 0));
        const auto last = static_cast<size_t>(row * b.cols + std::min(cx + 1, b.cols - 1));
        for (uint32_t k = b.start[first]; k < b.start[last + 1]; ++k)
            if (dist_sq(b.x[k], b.y[k], point.x, point.y) <= radius_sq) return true;
    }
    return false;
}

// Writes one count per entry of refs, zeros included, so out lines up with refs by position;
// ai_raid indexes both with one counter.
void count_units_near_each(const std::vector<Building>& buildings, std::span<const uint32_t> refs,
                           const PackedUnits& units, float radius_sq, std::vector<uint32_t>& out) {
    out.clear();
    for (uint32_t b : refs) {
        const Building& bd = buildings[b];
        out.push_back(static_cast<uint32_t>(count_units_near(units, Vec2{bd.x, bd.y}, radius_sq)));
    }
}

// Filters by distance to a but keys by distance to b. It adds to out without clearing it and
// leaves the flags alone, so whoever uses one of these units has to flag it.
void free_units_near(const std::vector<Unit>& units, std::span<const uint32_t> own, std::span<const uint8_t> assigned,
                     Vec2 a, float radius_sq, Vec2 b, std::vector<AiCandidate>& out) {
    if (assigned.size() < own.size()) fault("assigned flags shorter than the own-unit list");
    for (size_t k = 0; k < own.size(); ++k) {
        if (assigned[k] != 0) continue;
        const Unit& u = units[own[k]];
        if (dist_sq(u.x, u.y, a.x, a.y) <= radius_sq) out.emplace_back(k, dist_sq(u.x, u.y, b.x, b.y));
    }
}

namespace {

// Candidates ordered by (key, own-unit index): the order of a stable sort by
// key, since the candidates come in own-unit order.
bool before(const AiCandidate& a, const AiCandidate& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
}

// The standard algorithms need a strict weak ordering, which `before` provides only when no key is
// NaN, so this runs ahead of each sort or minimum.
void check_keys(const std::vector<AiCandidate>& candidates) {
    for (const AiCandidate& c : candidates)
        if (std::isnan(c.second)) fault("NaN distance in the AI's unit selection");
}

void take_first(std::vector<AiCandidate>& scratch, std::span<uint8_t> assigned, size_t n, std::vector<size_t>& out) {
    check_keys(scratch);
    out.clear();
    n = std::min(n, scratch.size());
    if (n == 0) return;
    if (n == 1) {
        out.push_back(std::min_element(scratch.begin(), scratch.end(), before)->first);
    } else {
        // Only the first n places end up sorted; the rest of scratch is left in no particular
        // order, which does no harm because take_nearest clears it on the next call.
        std::partial_sort(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), scratch.end(), before);
        for (size_t i = 0; i < n; ++i) out.push_back(scratch[i].first);
    }
    for (size_t k : out) assigned[k] = 1;
}

template <typename Key>
void take_nearest(const std::vector<Unit>& units, std::span<const uint32_t> own, std::span<uint8_t> assigned,
                  size_t n, std::vector<AiCandidate>& scratch, std::vector<size_t>& out, Key key) {
    if (assigned.size() < own.size()) fault("assigned flags shorter than the own-unit list");
    scratch.clear();
    for (size_t k = 0; k < own.size(); ++k)
        if (assigned[k] == 0) scratch.emplace_back(k, key(units[own[k]]));
    take_first(scratch, assigned, n, out);
}

}  // namespace

void sort_candidates(std::vector<AiCandidate>& candidates) {
    check_keys(candidates);
    std::sort(candidates.begin(), candidates.end(), before);
}

void take_nearest_free_units(const std::vector<Unit>& units, std::span<const uint32_t> own,
                             std::span<uint8_t> assigned, Vec2 point, size_t n, std::vector<AiCandidate>& scratch,
                             std::vector<size_t>& out) {
    take_nearest(units, own, assigned, n, scratch, out,
                 [&](const Unit& u) { return dist_sq(u.x, u.y, point.x, point.y); });
}

void take_nearest_free_units_preferring(const std::vector<Unit>& units, std::span<const uint32_t> own,
                                        std::span<uint8_t> assigned, Vec2 point, size_t n, UnitType preferred,
                                        std::vector<AiCandidate>& scratch, std::vector<size_t>& out) {
    // Added to the squared distance, so it weighs less farther out: a unit of another type right
    // at the point ranks level with a preferred one 500 away, but one 300 away ranks level with a
    // preferred one about 583 away.
    constexpr float kOtherTypePenalty = 250000.0f;
    take_nearest(units, own, assigned, n, scratch, out, [&](const Unit& u) {
        const float d = dist_sq(u.x, u.y, point.x, point.y);
        return u.unit_type == preferred ? d : d + kOtherTypePenalty;
    });
}

std::optional<Vec2> kite_point(Vec2 position, const PackedUnits& units) {
    constexpr float kThreatRangeSq = 35.0f * 35.0f;
    constexpr float kStep = 60.0f;
    std::optional<size_t> nearest;
    float best = 0.0f;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units.type[i] == UnitType::Circle) continue;
        const float d = dist_sq(units.x[i], units.y[i], position.x, position.y);
        // Tested before the range check, which would otherwise skip a NaN silently.
        if (std::isnan(d)) fault("NaN distance in the AI's retreat search");
        if (!(d <= kThreatRangeSq)) continue;
        if (!nearest || d < best) {
            nearest = i;
            best = d;
        }
    }
    if (!nearest) return std::nullopt;
    const float dx = position.x - units.x[*nearest];
    const float dy = position.y - units.y[*nearest];
    // The floor of 1 avoids dividing by zero when both stand on one spot; the result is then the
    // position itself. From (100, 100) with the nearest unit at (70, 100), dx / len is 1 and the
    // point is (160, 100).
    const float len = std::max(fsqrt(dx * dx + dy * dy), 1.0f);
    return Vec2{position.x + dx / len * kStep, position.y + dy / len * kStep};
}

// wanted and present run parallel to entries, and out carries the index of the entry, not that of
// the node.
void node_garrison_candidates(const std::vector<ResourceNode>& nodes, std::span<const AiNodeEntry> entries,
                              std::span<const int32_t> wanted, std::span<const int32_t> present, uint8_t seat,
                              std::vector<GarrisonCandidate>& out) {
    out.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        const int64_t deficit = int64_t{at_checked(wanted, i, "wanted")} - at_checked(present, i, "present");
        if (deficit <= 0) continue;
        const ResourceNode& node = at_checked(nodes, entries[i].node, "resource node");
        // A deficit of 2 at richness 1.5 gives 2 + 15 plus this bonus: 47 for a node the seat
        // controls, 32 for one without a controller, 22 for one controlled by another seat.
        const int64_t bonus = !node.controlled_by ? 15 : *node.controlled_by == seat ? 30 : 5;
        const int64_t priority = deficit + f2i32(10.0f * node.richness) + bonus;
        out.emplace_back(i, sat_narrow<int32_t>(priority));
    }
}

}  // namespace quillmar
