/*
 * Builds a match map from a seed. generate_map draws the spawns, grows hill and mountain layers
 * with a cellular automaton, merges them into one terrain grid, places resource nodes and star
 * spots, carves corridors between the spawns and marks slopes last. One GameRng passes through all
 * the drawing steps, so the order and number of draws are part of the result: adding, dropping or
 * moving a draw changes what comes after it for the same seed. The order of the steps matters too,
 * since later ones read the spawns and mountains that earlier ones left and turn some cells back
 * into Ground.
 */
#include "map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "fmath.h"

namespace quillmar {

namespace {

// Distance kept from the world's edges by random spawns and star spots. The draw range is empty
// unless a side is longer than twice this, which generate_map checks first.
constexpr float kSpawnMargin = 200.0f;
constexpr uint32_t kSpawnTries = 600;
constexpr uint32_t kSpawnRounds = 8;
// This and the other limits ending in Sq are squared distances, compared with dist_sq so no root
// is taken: 40000 means 200 units, 160000 means 400 and 10000 means 100.
constexpr float kSpawnClearSq = 150.0f * 150.0f;
constexpr float kNodeSpacingSq = 40000.0f;
constexpr float kStarFromSpawnSq = 160000.0f;
constexpr float kStarSpacingSq = 10000.0f;
constexpr uint32_t kPairTries = 3000;
constexpr uint32_t kNodeTries = 500;
constexpr uint32_t kStarTries = 100;

// Indexed by the number of spawns already placed, not from the start: if three were found, the
// fourth seat takes entry 3.
constexpr std::array<Vec2, kMaxSeats> kFallbackSpawns{{{150, 150},
                                                       {1250, 150},
                                                       {2350, 150},
                                                       {2350, 750},
                                                       {2350, 1350},
                                                       {1250, 1350},
                                                       {150, 1350},
                                                       {150, 750}}};

size_t cell_index(size_t gx, size_t gy, size_t width) { return gy * width + gx; }

// Range of a square of radius r around c, clipped to [0, size).
struct Span {
    size_t lo;
    size_t hi;  // inclusive
};
// Needs c < size. The upper end is tested as size - 1 - c > r, not c + r < size, so a huge radius
// cannot overflow. With size 10 and r 2, c = 1 gives 0..3 and c = 9 gives 7..9.
Span clip_span(size_t c, uint64_t r, size_t size) {
    const size_t lo = c > r ? c - r : 0;
    const size_t hi = size - 1 - c > r ? c + r : size - 1;
    return Span{lo, hi};
}

// The comparison is strict: a point exactly 150 units from a spawn is not near it.
bool near_any_spawn(Vec2 p, const std::vector<Vec2>& spawns) {
    for (const Vec2& s : spawns) {
        if (dist_sq(p.x, p.y, s.x, s.y) < kSpawnClearSq) return true;
    }
    return false;
}

// The grid test has to come first, because GameMap::at indexes without checking bounds.
bool is_mountain_or_outside(const GameMap& map, float x, float y) {
    const Cell c = cell_of(x, y);
    return !map.in_grid(c.x, c.y) || map.at(c.x, c.y) == TerrainCell::Mountain;
}

TerrainLayer empty_layer(const GameMap& map) {
    return TerrainLayer{map.grid_width, map.grid_height, std::vector<uint8_t>(map.terrain.size(), 0)};
}

size_t set_count(const TerrainLayer& layer) {
    return static_cast<size_t>(std::count(layer.cells.begin(), layer.cells.end(), uint8_t{1}));
}

// Least neighbour counts at which an empty cell becomes set (born) and a set cell stays set
// (survive).
struct Thresholds {
    uint64_t born;
    uint64_t survive;
};

// Turns fractions of the neighbourhood into counts. A kernel radius of 2 gives a side of 5 and 24
// neighbours, so 0.55 asks for about 13 of them. The arithmetic saturates, so a huge radius does
// not wrap to a small square. Both counts are at least 1; a threshold of 0 would be met by a cell
// with no neighbours at all and fill the layer.
Thresholds thresholds(uint32_t kernel_radius, float born_frac, float survive_frac) {
    const uint64_t side = sat_add<uint64_t>(sat_mul<uint64_t>(kernel_radius, 2), 1);
    const float n = static_cast<float>(sat_mul(side, side) - 1);
    const float born = fround(n * born_frac);
    const float survive = fround(n * survive_frac);
    return Thresholds{std::max<uint64_t>(f2u64(born), 1), std::max<uint64_t>(f2u64(survive), 1)};
}

// One automaton pass. Neighbour counts come from a summed-area table of the
// layer as it was, so any kernel radius costs the same.
void automaton_pass(TerrainLayer& layer, uint32_t k, Thresholds t) {
    const size_t w = layer.width;
    const size_t h = layer.height;
    const size_t stride = w + 1;
    std::vector<uint64_t> sums(stride * (h + 1), 0);
    for (size_t gy = 0; gy < h; ++gy) {
        uint64_t row = 0;
        for (size_t gx = 0; gx < w; ++gx) {
            row += layer.cells[cell_index(gx, gy, w)];
            // The entry at (x, y) counts the set cells in columns below x and rows below y. The
            // extra zero row and column let squares that touch the left or top edge use the same
            // formula.
            sums[cell_index(gx + 1, gy + 1, stride)] = sums[cell_index(gx + 1, gy, stride)] + row;
        }
    }
    const std::vector<uint8_t> before = layer.cells;
    for (size_t gy = 0; gy < h; ++gy) {
        const Span ys = clip_span(gy, k, h);
        for (size_t gx = 0; gx < w; ++gx) {
            const Span xs = clip_span(gx, k, w);
            // Whole area up to the far corner, minus the strips left of and above the square, plus
            // their overlap, which was subtracted twice. The span ends are inclusive, hence the +
            // 1 on hi.
            const uint64_t square = sums[cell_index(xs.hi + 1, ys.hi + 1, stride)] +
                                    sums[cell_index(xs.lo, ys.lo, stride)] -
                                    sums[cell_index(xs.lo, ys.hi + 1, stride)] -
                                    sums[cell_index(xs.hi + 1, ys.lo, stride)];
            const uint8_t was = before[cell_index(gx, gy, w)];
            // The square includes the cell itself, so this cannot go below zero.
            const uint64_t count = square - was;
            // When survive is lower than born, a count between the two leaves the cell as it was.
            // Squares clipped at the grid edge face the same thresholds with fewer neighbours, so
            // cells outside count as empty.
            const bool set = count >= t.born || (was != 0 && count >= t.survive);
            layer.cells[cell_index(gx, gy, w)] = set ? 1 : 0;
        }
    }
}

void grow_layer(TerrainLayer& layer, GameRng& rng, uint32_t scatter, uint32_t passes, uint32_t k, Thresholds t) {
    // One draw per cell in row order, whatever the scatter. It is a percentage: 44 sets roughly 44
    // cells in 100, 0 sets none.
    for (uint8_t& c : layer.cells) c = rng.gen_below(100) < scatter ? 1 : 0;
    for (uint32_t p = 0; p < passes; ++p) automaton_pass(layer, k, t);
}

void clear_near_spawns(TerrainLayer& layer, const std::vector<Vec2>& spawns) {
    for (size_t gy = 0; gy < layer.height; ++gy) {
        for (size_t gx = 0; gx < layer.width; ++gx) {
            if (near_any_spawn(cell_centre(static_cast<int64_t>(gx), static_cast<int64_t>(gy)), spawns)) {
                layer.cells[cell_index(gx, gy, layer.width)] = 0;
            }
        }
    }
}

// Limits a layer to a percentage of the whole grid; with no percentage, neither the trimming nor
// the final blob sweep runs. Draws happen only when the layer is over its target.
void cap_coverage(TerrainLayer& layer, std::optional<uint32_t> pct, GameRng& rng) {
    if (!pct) return;
    const uint64_t target = sat_mul(sat_mul<uint64_t>(*pct, layer.width), layer.height) / 100;
    const uint64_t count = set_count(layer);
    if (count > target) {
        // Two stages, because trim_to_coverage ranks cells once by their neighbours before
        // removing any; the second call ranks again on the thinned layer. With 1000 cells set and
        // a target of 550, the first stops at 775.
        trim_to_coverage(layer, (count + target) / 2, rng);
        trim_to_coverage(layer, target, rng);
    }
    // Trimming can leave specks of one or two cells. Sweeping them up may take the layer somewhat
    // below its target.
    remove_small_blobs(layer, 3);
}

// Point-symmetric copy of the upper rows onto the lower ones; an odd middle
// row keeps its own cells.
void rotate_half(GameMap& map) {
    const size_t w = map.grid_width;
    const size_t h = map.grid_height;
    for (size_t gy = 0; gy < h / 2; ++gy) {
        for (size_t gx = 0; gx < w; ++gx) {
            // The source is in the upper half and the destination in the lower, so no cell is read
            // after being overwritten. Cell (0, 0) lands on (w - 1, h - 1).
            map.terrain[cell_index(w - 1 - gx, h - 1 - gy, w)] = map.terrain[cell_index(gx, gy, w)];
        }
    }
}

// Repeats the clearing on the merged terrain after rotate_half. Spawns are mirrored about the
// world's centre and cells about the grid's; these differ when a side is not a whole number of
// cells, so a rotated hill or mountain can land beside a spawn.
void flatten_near_spawns(GameMap& map) {
    for (size_t gy = 0; gy < map.grid_height; ++gy) {
        for (size_t gx = 0; gx < map.grid_width; ++gx) {
            if (near_any_spawn(cell_centre(static_cast<int64_t>(gx), static_cast<int64_t>(gy)), map.spawn_positions)) {
                map.terrain[cell_index(gx, gy, map.grid_width)] = TerrainCell::Ground;
            }
        }
    }
}

// Checks only the terrain and the nodes placed so far; distance to spawns is not considered. Nodes
// exactly 200 units apart are accepted.
bool node_fits(const GameMap& map, float x, float y) {
    if (is_mountain_or_outside(map, x, y)) return false;
    for (const ResourceNode& n : map.resource_nodes) {
        if (dist_sq(x, y, n.x, n.y) < kNodeSpacingSq) return false;
    }
    return true;
}

float draw_richness(GameRng& rng) { return 0.5f + rng.gen_range_f32(0.0f, 1.5f); }

// Places the point and its mirror as a pair of equal richness when both fit.
bool try_node_pair(GameMap& map, GameRng& rng, float x, float y) {
    const float mx = map.world_width - x;
    const float my = map.world_height - y;
    // The last test compares the point with its own mirror, which node_fits cannot do because
    // neither is in the list yet. It keeps pairs at least 100 units from the world's centre.
    if (!node_fits(map, x, y) || !node_fits(map, mx, my) || dist_sq(x, y, mx, my) < kNodeSpacingSq) return false;
    clear_mountains_around(map, x, y, 1);
    clear_mountains_around(map, mx, my, 1);
    // Drawn only once the pair is accepted, so a rejected try uses up just the draws for its
    // position.
    const float richness = draw_richness(rng);
    map.resource_nodes.push_back(ResourceNode{x, y, richness, std::nullopt});
    map.resource_nodes.push_back(ResourceNode{mx, my, richness, std::nullopt});
    return true;
}

// Places up to two pairs around the first spawn, whose mirrors serve the second spawn, then
// spreads what is left of the count over the middle 60 percent of the world. A count of 8 gives
// two near pairs and two more. The near pairs do not depend on count, and an odd remainder is
// dropped: 9 also gives four pairs.
void place_symmetric_nodes(GameMap& map, GameRng& rng, uint64_t count) {
    const float w = map.world_width;
    const float h = map.world_height;
    const Vec2 home = map.spawn_positions[0];
    uint64_t near_pairs = 0;
    for (uint32_t t = 0; t < kPairTries && near_pairs < 2; ++t) {
        const float a = rng.gen_range_f32(0.0f, kTau);
        const float r = rng.gen_range_f32(150.0f, 350.0f);
        // The clamp can bring a node closer than the drawn radius: from a spawn at x = 200, a
        // radius of 350 straight left gives -150, which becomes 80, only 120 units away.
        const float x = std::clamp(home.x + fcos(a) * r, 80.0f, w - 80.0f);
        const float y = std::clamp(home.y + fsin(a) * r, 80.0f, h - 80.0f);
        if (try_node_pair(map, rng, x, y)) ++near_pairs;
    }
    // Guards the unsigned subtraction, which would wrap when the near pairs already exceed the
    // count.
    const uint64_t rest = count > 2 * near_pairs ? count - 2 * near_pairs : 0;
    const uint64_t pairs = rest / 2;
    uint64_t placed = 0;
    for (uint32_t t = 0; t < kPairTries && placed < pairs; ++t) {
        const float x = rng.gen_range_f32(0.2f * w, 0.8f * w);
        const float y = rng.gen_range_f32(0.2f * h, 0.8f * h);
        if (try_node_pair(map, rng, x, y)) ++placed;
    }
}

void place_plain_nodes(GameMap& map, GameRng& rng, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // A node that finds no place within its tries is skipped, so a crowded map can end up with
        // fewer than count nodes.
        for (uint32_t t = 0; t < kNodeTries; ++t) {
            const float x = rng.gen_range_f32(100.0f, map.world_width - 100.0f);
            const float y = rng.gen_range_f32(100.0f, map.world_height - 100.0f);
            if (!node_fits(map, x, y)) continue;
            clear_mountains_around(map, x, y, 1);
            map.resource_nodes.push_back(ResourceNode{x, y, draw_richness(rng), std::nullopt});
            break;
        }
    }
}

// Star spots keep away from spawns and from each other but ignore resource nodes.
bool star_fits(const GameMap& map, float x, float y) {
    if (is_mountain_or_outside(map, x, y)) return false;
    for (const Vec2& s : map.spawn_positions) {
        if (dist_sq(x, y, s.x, s.y) < kStarFromSpawnSq) return false;
    }
    for (const StarSpot& s : map.star_spots) {
        if (dist_sq(x, y, s.x, s.y) < kStarSpacingSq) return false;
    }
    return true;
}

void place_star_spots(GameMap& map, GameRng& rng, const TerrainConfig& config) {
    static const std::vector<std::pair<StarTier, uint32_t>> kDefault{
        {StarTier::Weak, 4}, {StarTier::Medium, 2}, {StarTier::Strong, 1}};
    // Both branches are const vectors, so this binds to the existing list without copying. A
    // configured but empty list means no star spots, not the default ones.
    const auto& tiers = config.star_count_config ? *config.star_count_config : kDefault;
    for (const auto& [tier, count] : tiers) {
        for (uint32_t i = 0; i < count; ++i) {
            for (uint32_t t = 0; t < kStarTries; ++t) {
                const float x = rng.gen_range_f32(kSpawnMargin, map.world_width - kSpawnMargin);
                const float y = rng.gen_range_f32(kSpawnMargin, map.world_height - kSpawnMargin);
                if (!star_fits(map, x, y)) continue;
                map.star_spots.push_back(StarSpot{x, y, tier});
                break;
            }
        }
    }
    // Done after all spots are chosen: clearing 7x7 cells inside the loop would open mountain
    // ground to later draws and change the layout.
    for (const StarSpot& s : map.star_spots) clear_mountains_around(map, s.x, s.y, 3);
}

bool in_grid_cell(const GameMap& map, Cell c) { return map.in_grid(c.x, c.y); }

// The cell must already be known to lie in the grid; a negative coordinate would turn into a huge
// index.
size_t index_of(const GameMap& map, Cell c) {
    return cell_index(static_cast<size_t>(c.x), static_cast<size_t>(c.y), map.grid_width);
}

// 4-neighbours in the order the corridor search visits them.
constexpr std::array<std::array<int32_t, 2>, 4> kSteps{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

Cell cell_at(const GameMap& map, size_t i) {
    return Cell{static_cast<int32_t>(i % map.grid_width), static_cast<int32_t>(i / map.grid_width)};
}

bool borders_mountain(const GameMap& map, Cell c) {
    for (const auto& s : kSteps) {
        const Cell n{c.x + s[0], c.y + s[1]};
        if (in_grid_cell(map, n) && map.terrain[index_of(map, n)] == TerrainCell::Mountain) return true;
    }
    return false;
}

// Turns the 3x3 square to Ground whatever it held, hills included, unlike clear_mountains_around.
void carve_around(GameMap& map, Cell c) {
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const Cell n{c.x + dx, c.y + dy};
            if (in_grid_cell(map, n)) map.terrain[index_of(map, n)] = TerrainCell::Ground;
        }
    }
}

// Breadth-first search from the mountain fringe of `reach` to the first cell
// of `target`, carving the path found.
void carve_corridor(GameMap& map, const std::vector<uint8_t>& reach, const std::vector<uint8_t>& target) {
    // Marks a cell the search started from, which ends the walk back along the parents.
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    const size_t cells = map.terrain.size();
    std::vector<uint8_t> visited(cells, 0);
    std::vector<size_t> parent(cells, kNone);
    std::vector<size_t> queue;
    for (size_t i = 0; i < cells; ++i) {
        // A region filled by flood_fill_reachable can only be left through a mountain, so cells
        // without one beside them are no use as starting points. All fringe cells start together
        // at distance zero, so the path is the shortest from the region as a whole.
        if (reach[i] != 0 && borders_mountain(map, cell_at(map, i))) {
            visited[i] = 1;
            queue.push_back(i);
        }
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const Cell c = cell_at(map, queue[head]);
        // Terrain is not checked here: mountain and open cells cost one step alike. Among equally
        // short corridors, the step order and the row order of the starting cells decide which is
        // carved.
        for (const auto& s : kSteps) {
            const Cell n{c.x + s[0], c.y + s[1]};
            if (!in_grid_cell(map, n)) continue;
            const size_t ni = index_of(map, n);
            if (visited[ni] != 0) continue;
            visited[ni] = 1;
            parent[ni] = queue[head];
            // Cells are discovered in order of distance, so the first target cell seen is a
            // nearest one and the search can stop. If target is all zero, the queue runs dry and
            // the map stays unchanged.
            if (target[ni] == 0) {
                queue.push_back(ni);
                continue;
            }
            for (size_t at = ni; at != kNone; at = parent[at]) carve_around(map, cell_at(map, at));
            return;
        }
    }
}

// A Ground cell with a Hill among its eight neighbours, diagonals included, becomes Slope. The
// tests read the terrain as it was, so slopes do not spread, and Mountain cells neither change nor
// cause one.
void mark_slopes(GameMap& map) {
    const std::vector<TerrainCell> before = map.terrain;
    const size_t w = map.grid_width;
    const size_t h = map.grid_height;
    for (size_t gy = 0; gy < h; ++gy) {
        const Span ys = clip_span(gy, 1, h);
        for (size_t gx = 0; gx < w; ++gx) {
            if (before[cell_index(gx, gy, w)] != TerrainCell::Ground) continue;
            const Span xs = clip_span(gx, 1, w);
            bool hill = false;
            for (size_t y = ys.lo; y <= ys.hi && !hill; ++y) {
                for (size_t x = xs.lo; x <= xs.hi; ++x) {
                    if (before[cell_index(x, y, w)] == TerrainCell::Hill) hill = true;
                }
            }
            if (hill) map.terrain[cell_index(gx, gy, w)] = TerrainCell::Slope;
        }
    }
}

}  // namespace

std::vector<Vec2> place_spawns(GameRng& rng, float world_width, float world_height, size_t seats, bool symmetric) {
    const float others = static_cast<float>(std::max<size_t>(seats - 1, 1));
    // The wanted spacing shrinks with the number of seats: 1400 units for two, 700 for five and
    // about 529 for eight, with 500 as the floor.
    const float d = std::max(1400.0f / fsqrt(others), 500.0f);
    float min_sq = d * d;
    const size_t per_round = symmetric ? 1 : seats;
    std::vector<Vec2> spawns;
    for (uint32_t round = 0; round < kSpawnRounds; ++round) {
        spawns.clear();
        bool complete = true;
        while (complete && spawns.size() < per_round) {
            // Set again only when a seat finds a place, so the first seat to use up its tries ends
            // the round.
            complete = false;
            for (uint32_t t = 0; t < kSpawnTries; ++t) {
                const float x = rng.gen_range_f32(kSpawnMargin, world_width - kSpawnMargin);
                const float y = rng.gen_range_f32(kSpawnMargin, world_height - kSpawnMargin);
                if (symmetric) {
                    // Twice the offset from the world's centre is the vector between the point and
                    // its mirror, so this applies the spacing to the two final spawns.
                    const float mx = 2.0f * x - world_width;
                    const float my = 2.0f * y - world_height;
                    if (mx * mx + my * my < min_sq) continue;
                }
                const bool crowded = std::any_of(spawns.begin(), spawns.end(),
                                                 [&](const Vec2& s) { return dist_sq(x, y, s.x, s.y) < min_sq; });
                if (crowded) continue;
                spawns.push_back(Vec2{x, y});
                complete = true;
                break;
            }
        }
        if (complete) break;
        // Scaling the square by 0.64 scales the distance by 0.8: 1400, 1120, 896 and so on, down
        // to about 294 in the eighth round. If that fails as well, its partial list is kept and
        // filled from the fixed table.
        min_sq *= 0.64f;
    }
    if (symmetric && spawns.size() == 1) {
        spawns.push_back(Vec2{world_width - spawns[0].x, world_height - spawns[0].y});
    }
    while (spawns.size() < seats) spawns.push_back(at_checked(kFallbackSpawns, spawns.size(), "fallback spawn"));
    return spawns;
}

std::vector<uint8_t> flood_fill_reachable(const GameMap& map, Cell start) {
    std::vector<uint8_t> reach(map.terrain.size(), 0);
    if (!in_grid_cell(map, start) || map.terrain[index_of(map, start)] == TerrainCell::Mountain) return reach;
    std::vector<size_t> stack{index_of(map, start)};
    reach[stack.back()] = 1;
    while (!stack.empty()) {
        const Cell c = cell_at(map, stack.back());
        stack.pop_back();
        for (const auto& s : kSteps) {
            const Cell n{c.x + s[0], c.y + s[1]};
            if (!in_grid_cell(map, n)) continue;
            const size_t ni = index_of(map, n);
            if (reach[ni] != 0 || map.terrain[ni] == TerrainCell::Mountain) continue;
            // Marked when pushed, not when popped, so a cell enters the stack at most once.
            reach[ni] = 1;
            stack.push_back(ni);
        }
    }
    return reach;
}

void remove_small_blobs(TerrainLayer& layer, uint64_t min_cells) {
    const size_t w = layer.width;
    const size_t h = layer.height;
    std::vector<uint8_t> seen(layer.cells.size(), 0);
    std::vector<size_t> blob;
    for (size_t first = 0; first < layer.cells.size(); ++first) {
        if (layer.cells[first] == 0 || seen[first] != 0) continue;
        // The vector is both the queue of the search and the record of the blob's cells, which are
        // needed again if the blob turns out too small.
        blob.assign(1, first);
        seen[first] = 1;
        for (size_t next = 0; next < blob.size(); ++next) {
            const size_t i = blob[next];
            const size_t gx = i % w;
            const size_t gy = i / w;
            const std::array<bool, 4> ok{gx + 1 < w, gx > 0, gy + 1 < h, gy > 0};
            // An index past an edge may wrap or point into another row; it is used only where the
            // matching entry of ok is true.
            const std::array<size_t, 4> to{i + 1, i - 1, i + w, i - w};
            for (size_t s = 0; s < 4; ++s) {
                if (!ok[s] || layer.cells[to[s]] == 0 || seen[to[s]] != 0) continue;
                seen[to[s]] = 1;
                blob.push_back(to[s]);
            }
        }
        if (blob.size() < min_cells) {
            for (size_t i : blob) layer.cells[i] = 0;
        }
    }
}

void trim_to_coverage(TerrainLayer& layer, uint64_t goal, GameRng& rng) {
    const size_t w = layer.width;
    const size_t h = layer.height;
    std::vector<std::pair<uint32_t, size_t>> keyed;  // (key, row-order index)
    for (size_t gy = 0; gy < h; ++gy) {
        const Span ys = clip_span(gy, 1, h);
        for (size_t gx = 0; gx < w; ++gx) {
            const size_t i = cell_index(gx, gy, w);
            if (layer.cells[i] == 0) continue;
            const Span xs = clip_span(gx, 1, w);
            uint32_t around = 0;
            for (size_t y = ys.lo; y <= ys.hi; ++y) {
                for (size_t x = xs.lo; x <= xs.hi; ++x) around += layer.cells[cell_index(x, y, w)];
            }
            --around;  // the cell itself
            // The neighbour count dominates and the draw only breaks ties: 3 neighbours with a
            // draw of 999 give 3999, still below 4 neighbours with 0 at 4000. The ascending sort
            // therefore puts the most isolated cells first, to be cleared first.
            keyed.emplace_back(1000 * around + rng.gen_below(1000), i);
        }
    }
    std::sort(keyed.begin(), keyed.end());
    const size_t excess = keyed.size() > goal ? keyed.size() - static_cast<size_t>(goal) : 0;
    for (size_t j = 0; j < excess; ++j) layer.cells[keyed[j].second] = 0;
}

void clear_mountains_around(GameMap& map, float x, float y, uint32_t radius) {
    const Cell c = cell_of(x, y);
    // Widened to 64 bits because cell_of saturates: adding a radius to an extreme 32-bit
    // coordinate could overflow.
    const int64_t r = radius;
    for (int64_t gy = int64_t{c.y} - r; gy <= int64_t{c.y} + r; ++gy) {
        for (int64_t gx = int64_t{c.x} - r; gx <= int64_t{c.x} + r; ++gx) {
            if (!map.in_grid(gx, gy)) continue;
            TerrainCell& t = map.terrain[cell_index(static_cast<size_t>(gx), static_cast<size_t>(gy), map.grid_width)];
            if (t == TerrainCell::Mountain) t = TerrainCell::Ground;
        }
    }
}

// Grows one region from spawn 0, taking the other spawns in order. Carving only opens cells, so a
// spawn once connected stays connected.
void connect_spawns(GameMap& map) {
    if (map.spawn_positions.empty()) return;
    const auto spawn_cell = [&](size_t i) { return cell_of(map.spawn_positions[i].x, map.spawn_positions[i].y); };
    std::vector<uint8_t> reach = flood_fill_reachable(map, spawn_cell(0));
    for (size_t i = 1; i < map.spawn_positions.size(); ++i) {
        const Cell c = spawn_cell(i);
        if (in_grid_cell(map, c) && reach[index_of(map, c)] != 0) continue;
        carve_corridor(map, reach, flood_fill_reachable(map, c));
        // Filled again because the new corridor joins whole regions, not just one spawn; a later
        // spawn inside them then needs no corridor of its own.
        reach = flood_fill_reachable(map, spawn_cell(0));
    }
}

GameMap generate_map(uint64_t seed, float world_width, float world_height, uint64_t seats,
                     const TerrainConfig& config) {
    // Spawn and star-spot draws need a range inside a 200-unit margin.
    if (!(world_width > 400.0f) || !(world_height > 400.0f) || !std::isfinite(world_width) ||
        !std::isfinite(world_height)) {
        // The negated comparisons also send NaN here, along with zero and negative sizes.
        fault("world too small for map generation");
    }
    GameRng rng = GameRng::from_seed(seed);
    GameMap map;
    map.grid_width = f2u64(world_width / kCellSize);
    map.grid_height = f2u64(world_height / kCellSize);
    size_t cells = 0;
    // Checked before the grids are allocated; a wrapped product would give vectors too small for
    // the indices computed from width and height.
    if (__builtin_mul_overflow(map.grid_width, map.grid_height, &cells)) fault("map grid too large");
    map.num_players = clamp_seats(seats);
    map.world_width = world_width;
    map.world_height = world_height;
    map.cell_size = kCellSize;
    map.terrain.assign(cells, TerrainCell::Ground);
    map.blocked = BlockedGrid{map.grid_width, map.grid_height, std::vector<uint8_t>(cells, 0)};
    // Tests the raw seat count, but fewer than 3 is exactly where clamp_seats gives 2, so
    // symmetric mode implies two spawns.
    const bool symmetric = seats < 3 && config.symmetric_two_player;

    map.spawn_positions = place_spawns(rng, world_width, world_height, map.num_players, symmetric);

    const uint32_t k = config.kernel_radius;
    const Thresholds hill_t = thresholds(k, config.hill_born_frac, config.hill_survive_frac);
    const Thresholds mountain_t = thresholds(k, config.mountain_born_frac, config.mountain_survive_frac);
    TerrainLayer hills = empty_layer(map);
    TerrainLayer mountains = empty_layer(map);
    // On flat terrain the layers stay empty and the steps below change and draw nothing. The
    // skipped scatter draws mean that nodes and star spots also differ from those of a hilly map
    // with the same seed.
    if (!config.flat_terrain) {
        grow_layer(hills, rng, config.hill_scatter, config.hill_passes, k, hill_t);
        grow_layer(mountains, rng, config.mountain_scatter, config.mountain_passes, k, mountain_t);
    }
    clear_near_spawns(hills, map.spawn_positions);
    clear_near_spawns(mountains, map.spawn_positions);
    // Runs after the clearing around spawns, so a blob cut by it is judged by the size it has
    // left.
    remove_small_blobs(hills, config.hill_min_blob);
    remove_small_blobs(mountains, config.mountain_min_blob);
    cap_coverage(hills, config.hill_coverage_pct, rng);
    cap_coverage(mountains, config.mountain_coverage_pct, rng);

    for (size_t i = 0; i < cells; ++i) {
        // A cell set in both layers becomes Mountain.
        if (mountains.cells[i] != 0) {
            map.terrain[i] = TerrainCell::Mountain;
        } else if (hills.cells[i] != 0) {
            map.terrain[i] = TerrainCell::Hill;
        }
    }
    if (symmetric && !config.flat_terrain) {
        rotate_half(map);
        flatten_near_spawns(map);
    }

    // The default is 8 nodes for two seats and 20 for eight.
    const uint64_t node_count = config.resource_node_count
                                    ? *config.resource_node_count
                                    : std::max<uint64_t>(2 * map.num_players, 4) + 4;
    if (symmetric) {
        place_symmetric_nodes(map, rng, node_count);
    } else {
        place_plain_nodes(map, rng, node_count);
    }
    place_star_spots(map, rng, config);
    connect_spawns(map);
    // Has to follow the corridors: carving turns Hill and Mountain cells into Ground, which may
    // then border a hill and need a slope, and may remove the hill that would have caused one.
    mark_slopes(map);
    return map;
}

bool is_hill_at(const GameMap& map, float x, float y) {
    const Cell c = cell_of(x, y, map.cell_size);
    return map.in_grid(c.x, c.y) && map.at(c.x, c.y) == TerrainCell::Hill;
}

}  // namespace quillmar
