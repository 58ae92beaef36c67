// The AI's small tasks for single units: wounded retreat, home defence,
// scouting, item pickups, resource nodes, star hunts and the final rally.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "convert.h"
#include "fmath.h"
#include "game.h"
#include "simple_ai.h"

namespace quillmar {

namespace {

constexpr float kWoundedFraction = 0.25f;
// Names ending in Sq hold squared distances, to be compared with dist_sq directly without taking a
// root.
constexpr float kHomeThreatRangeSq = 400.0f * 400.0f;
constexpr float kDefenderPoolSq = 220.0f * 220.0f;
constexpr float kThreatRangeSq = 330.0f * 330.0f;
constexpr size_t kMaxDefenders = 25;
constexpr uint32_t kScoutFrom = 48;
constexpr float kWaypointReachedSq = 60.0f * 60.0f;
constexpr size_t kScoutSurplus = 15;
constexpr float kItemReachSq = 3600.0f * 3600.0f;
constexpr float kItemGuardRangeSq = 150.0f * 150.0f;
constexpr size_t kItemGuardLimit = 2;
constexpr size_t kItemRunners = 3;
constexpr float kNodeRangeSq = 96.0f * 96.0f;
constexpr float kNodeDestinationSq = 2.0f * 2.0f;
constexpr float kNodeCoverSq = 192.0f * 192.0f;
constexpr size_t kMaxGarrisonBudget = 18;
constexpr size_t kCaptureRunners = 4;
constexpr float kHomeRadiusSq = 250.0f * 250.0f;
constexpr size_t kStarHuntMinFree = 20;
// Must not exceed kStarHuntMinFree. ai_star_hunts subtracts it from an unsigned count known only
// to be above that minimum, so a larger reserve could wrap around.
constexpr size_t kStarHuntReserve = 15;
// Units sent per star, indexed by StarTier: 5 for Weak, 12 for Medium, 24 for Strong.
constexpr std::array<size_t, 3> kStarPack{5, 12, 24};

bool same_cell(Vec2 a, Vec2 b, float cell_size) { return cell_of(a.x, a.y, cell_size) == cell_of(b.x, b.y, cell_size); }

Vec2 node_position(const ResourceNode& n) { return Vec2{n.x, n.y}; }

// The task code orders units to the exact node position, so a destination within 2 of it is taken
// as the same goal. A unit without a destination heads for nothing.
bool heads_for(const Unit& u, Vec2 point) {
    return u.destination && dist_sq(u.destination->x, u.destination->y, point.x, point.y) < kNodeDestinationSq;
}

bool near_point(const Unit& u, Vec2 point, float radius_sq) { return dist_sq(u.x, u.y, point.x, point.y) <= radius_sq; }

// Waypoint i of the scout's round around the world centre.
Vec2 waypoint(const GameMap& map, uint64_t i) {
    const float w = map.world_width;
    const float h = map.world_height;
    const Vec2 c{w / 2.0f, h / 2.0f};
    // Four points at 35% of the world size from the centre. In a 2000 by 2000 world, point 0 is
    // (1700, 1000) and point 1 is (1000, 1700). Any index is accepted because of the modulo.
    switch (i % 4) {
        case 0: return Vec2{c.x + 0.35f * w, c.y};
        case 1: return Vec2{c.x, c.y + 0.35f * h};
        case 2: return Vec2{c.x - 0.35f * w, c.y};
        default: return Vec2{c.x, c.y - 0.35f * h};
    }
}

// Own units (any flag) within the radius of a point.
int32_t own_units_near(const AiPass& p, Vec2 point, float radius_sq) {
    int32_t n = 0;
    for (size_t k = 0; k < p.w.own_units.size(); ++k) n += near_point(p.own(k), point, radius_sq) ? 1 : 0;
    return n;
}

}  // namespace

// Works in two passes. The first orders badly wounded units home when enemies are close; the
// second marks attack-moving units in danger as assigned without giving an order, so that later
// tasks do not pull them out of their fight.
void ai_retreat_and_engaged(AiPass& p) {
    AiWork& w = p.w;
    for (size_t k = 0; k < w.own_units.size(); ++k) {
        const Unit& u = p.own(k);
        // Measured against the base hp of the type, not the owner's buffed maximum, so a raised
        // maximum does not make a unit count as wounded earlier.
        const float fraction = static_cast<float>(u.hp) / static_cast<float>(kUnitBaseHp[idx(u.unit_type)]);
        if (!(fraction <= kWoundedFraction)) continue;
        if (!p.enemy_in_danger_range(Vec2{u.x, u.y})) continue;
        p.emit(MoveUnit{u.id, p.home});
        w.assigned[k] = 1;
    }
    for (size_t k = 0; k < w.own_units.size(); ++k) {
        const Unit& u = p.own(k);
        if (w.assigned[k] == 0 && u.attack_moving && p.enemy_in_danger_range(Vec2{u.x, u.y}))
            w.assigned[k] = 1;
    }
}

// Reserves a number of units for home and sends them at the closest threat. It must run before
// ai_scouting, which reads defence_quota to decide whether a scout can be spared.
void ai_home_defence(AiPass& p) {
    AiWork& w = p.w;
    std::vector<AiCandidate>& pool = p.state.candidate_scratch;
    const PackedUnits& seen = w.visible_enemies;
    const size_t near_home = count_units_near(seen, p.home, kHomeThreatRangeSq);
    const size_t own = w.own_units.size();
    // Six tenths of the enemies near home plus 8, but at least 4 units stay out of it and 25 is
    // the ceiling. With 10 enemies and 30 own units the terms are 14, 26 and 25, giving 14. The
    // own >= 4 test keeps the unsigned subtraction from wrapping.
    p.defence_quota = std::min({sat_add<size_t>(f2u64(0.6f * static_cast<float>(near_home)), 8),
                                own >= 4 ? own - 4 : size_t{0}, kMaxDefenders});

    pool.clear();
    free_units_near(p.game.units, w.own_units, w.assigned, p.home, kDefenderPoolSq, p.home, pool);
    sort_candidates(pool);

    std::optional<Vec2> threat;
    float threat_d = 0.0f;
    for (size_t i = 0; i < seen.size(); ++i) {
        const float d = dist_sq(seen.x[i], seen.y[i], p.home.x, p.home.y);
        // Comparisons with NaN are false, so without this check such an enemy would silently be
        // passed over.
        if (std::isnan(d)) fault("NaN distance in the AI's home threat");
        // The strict comparison keeps the first listed enemy when two are equally close.
        if (d <= kThreatRangeSq && (!threat || d < threat_d)) {
            threat = Vec2{seen.x[i], seen.y[i]};
            threat_d = d;
        }
    }

    size_t left = p.defence_quota;
    for (const AiCandidate& c : pool) {
        if (left == 0) break;
        // Units already close to home are reserved even when there is no threat. They then get no
        // order and simply stay out of the later tasks.
        w.assigned[c.first] = 1;
        if (threat) p.emit(AttackMove{p.own(c.first).id, *threat});
        --left;
    }
    if (left == 0) return;
    // The nearby pool did not fill the quota, so the rest is drawn from further away. These units
    // get an order in either case, since without a threat they still have to come home.
    p.take_nearest(p.home, left);
    for (size_t k : w.taken) p.emit(AttackMove{p.own(k).id, threat.value_or(p.home)});
}

// Keeps one unit walking the four waypoints. The scout is remembered by id between passes and
// looked up again each time; the unit count test further down applies only to choosing a new one.
void ai_scouting(AiPass& p) {
    AiState& st = p.state;
    AiWork& w = p.w;
    if (p.game.tick < kScoutFrom) return;
    if (st.scout) {
        if (const auto k = p.own_index_of(*st.scout)) {
            // Even when an earlier step took it (home defence, a retreat), the
            // scout gets its own order; being later, that is the one it follows.
            w.assigned[*k] = 1;
            const Unit& u = p.own(*k);
            if (p.enemy_in_danger_range(Vec2{u.x, u.y})) {
                p.emit(MoveUnit{u.id, p.home});
            } else {
                const Vec2 goal = waypoint(p.game.map, st.waypoint_index);
                if (dist_sq(u.x, u.y, goal.x, goal.y) < kWaypointReachedSq) {
                    st.waypoint_index = (st.waypoint_index + 1) % 4;
                    p.emit(MoveUnit{u.id, waypoint(p.game.map, st.waypoint_index)});
                }
            }
            return;
        }
        // The scout is no longer among the own units. Control falls through to pick a successor in
        // the same pass, and waypoint_index is kept so that it resumes the round where the last
        // one stopped.
        st.scout.reset();
    }
    // With a quota of 8, at least 24 units are needed before one is spared.
    if (w.own_units.size() <= p.defence_quota + kScoutSurplus) return;
    const Vec2 goal = waypoint(p.game.map, st.waypoint_index);
    p.take_nearest(goal, 1);
    if (w.taken.empty()) return;
    const Unit& u = p.own(w.taken[0]);
    st.scout = u.id;
    p.emit(MoveUnit{u.id, goal});
}

// Goes through the items in list order, not by distance, and sends the nearest free unit to each
// until three are on their way.
void ai_item_pickups(AiPass& p) {
    const PackedUnits& seen = p.w.visible_enemies;
    size_t sent = 0;
    for (const DroppedItem& item : p.game.dropped_items) {
        if (sent >= kItemRunners) break;
        const Vec2 at{item.x, item.y};
        // The negated form also skips an item whose distance is NaN.
        if (!(dist_sq(at.x, at.y, p.home.x, p.home.y) <= kItemReachSq)) continue;
        if (seen.size() > 0 && count_units_near(seen, at, kItemGuardRangeSq) > kItemGuardLimit) continue;
        p.take_nearest(at, 1);
        // No free unit is left for this item, so there is none for the following ones either.
        if (p.w.taken.empty()) break;
        p.emit(MoveUnit{p.own(p.w.taken[0]).id, at});
        ++sent;
    }
}

// Runs in four steps that depend on their order: units already busy with a node are marked, nodes
// are ranked by distance, garrisons are filled from a budget, and single runners go to nodes still
// uncovered. The marks of the earlier steps decide what counts as covered in the last.
void ai_resource_nodes(AiPass& p) {
    AiWork& w = p.w;
    const std::vector<ResourceNode>& nodes = p.game.map.resource_nodes;
    const size_t own = w.own_units.size();

    // Units at a node, or already on their way to one, keep at it.
    for (size_t k = 0; k < own; ++k) {
        if (w.assigned[k] != 0) continue;
        const Unit& u = p.own(k);
        for (const ResourceNode& n : nodes) {
            if (near_point(u, node_position(n), kNodeRangeSq) || heads_for(u, node_position(n))) {
                w.assigned[k] = 1;
                break;
            }
        }
    }

    // Nodes by distance from home.
    w.nodes.clear();
    for (size_t i = 0; i < nodes.size(); ++i)
        w.nodes.push_back(AiNodeEntry{i, fsqrt(dist_sq(nodes[i].x, nodes[i].y, p.home.x, p.home.y))});
    // Must come before the sort: a NaN would break the strict ordering that std::sort requires,
    // which is undefined behaviour.
    for (const AiNodeEntry& e : w.nodes)
        if (std::isnan(e.distance)) fault("NaN distance in the AI's node list");
    // Full keys (the list index breaks ties) give a stable sort's order
    // without its temporary buffer.
    std::sort(w.nodes.begin(), w.nodes.end(), [](const AiNodeEntry& a, const AiNodeEntry& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
    });

    // Garrisons.
    size_t budget = std::min<size_t>(f2u64(0.2f * static_cast<float>(own)), kMaxGarrisonBudget);
    // wanted and present run parallel to w.nodes, so they are indexed by rank in the distance
    // order and not by the node's index in the map.
    w.wanted.clear();
    w.present.clear();
    int64_t present_sum = 0;
    for (const AiNodeEntry& e : w.nodes) {
        const ResourceNode& n = nodes[e.node];
        w.present.push_back(own_units_near(p, node_position(n), kNodeRangeSq));
        // A node held by another seat calls for 4 units, an own or neutral one for 2.
        w.wanted.push_back(n.controlled_by && *n.controlled_by != p.seat ? 4 : 2);
        present_sum += w.present.back();
    }
    budget = present_sum >= static_cast<int64_t>(budget) ? 0 : budget - static_cast<size_t>(present_sum);
    node_garrison_candidates(nodes, w.nodes, w.wanted, w.present, p.seat, w.garrison);
    // Highest score first. On a tie the lower rank wins, which is the node closer to home.
    std::sort(w.garrison.begin(), w.garrison.end(), [](const GarrisonCandidate& a, const GarrisonCandidate& b) {
        return a.second > b.second || (a.second == b.second && a.first < b.first);
    });
    std::vector<uint8_t>& mask = p.state.mask_scratch;
    for (const GarrisonCandidate& c : w.garrison) {
        if (budget == 0) break;
        // A rank in w.nodes; the map's node is reached through w.nodes[e].node.
        const size_t e = c.first;
        const int32_t deficit = w.wanted[e] - w.present[e];
        if (deficit <= 0) continue;
        const size_t n = std::min(static_cast<size_t>(deficit), budget);
        // Units holding another of the seat's nodes that still lacks
        // garrison are not pulled away from it.
        mask.assign(w.assigned.begin(), w.assigned.end());
        for (size_t o = 0; o < w.nodes.size(); ++o) {
            const ResourceNode& other = nodes[w.nodes[o].node];
            if (o == e || other.controlled_by != p.seat || w.present[o] >= w.wanted[o]) continue;
            for (size_t k = 0; k < own; ++k)
                if (near_point(p.own(k), node_position(other), kNodeRangeSq)) mask[k] = 1;
        }
        const Vec2 at = node_position(nodes[w.nodes[e].node]);
        p.take_nearest_preferring(at, n, UnitType::Triangle, mask);
        for (size_t k : w.taken) {
            // The mask is rebuilt from assigned for each candidate, so the mark has to be made
            // here or the next node could take the same unit again.
            w.assigned[k] = 1;
            p.emit(AttackMove{p.own(k).id, at});
            // Units still on the way count as present, so this node stops shielding its holders
            // from later candidates once it has enough.
            ++w.present[e];
            --budget;
        }
    }

    // Captures: one unit to each uncovered node the seat does not hold.
    size_t sent = 0;
    for (const AiNodeEntry& e : w.nodes) {
        if (sent >= kCaptureRunners) break;
        const ResourceNode& n = nodes[e.node];
        if (n.controlled_by == p.seat) continue;
        const Vec2 at = node_position(n);
        bool covered = false;
        for (size_t k = 0; k < own && !covered; ++k) {
            const Unit& u = p.own(k);
            // Only assigned units count as cover; a free one passing by may be sent elsewhere by a
            // later task.
            covered = w.assigned[k] != 0 && (near_point(u, at, kNodeCoverSq) || heads_for(u, at));
        }
        if (covered) continue;
        p.take_nearest_preferring(at, 1, UnitType::Triangle);
        if (w.taken.empty()) break;
        p.emit(AttackMove{p.own(w.taken[0]).id, at});
        ++sent;
    }
}

// Spends surplus units on neutral stars, closest first, with a search radius that grows over time:
// 900 before tick 480, 1400 before tick 1200, then unlimited.
void ai_star_hunts(AiPass& p) {
    AiWork& w = p.w;
    const uint32_t tick = p.game.tick;
    const float radius_sq = tick < 480 ? 810000.0f : tick < 1200 ? 1960000.0f : FLT_MAX;
    const size_t free = p.free_count();
    if (free <= kStarHuntMinFree) return;
    // Free units gathered at home. The count is taken once and is not lowered as packs leave.
    size_t near = 0;
    for (size_t k = 0; k < w.own_units.size(); ++k)
        if (w.assigned[k] == 0 && near_point(p.own(k), p.home, kHomeRadiusSq)) ++near;
    stars_within_radius(p.game.stars, p.home, radius_sq, w.stars);
    for (const auto& s : w.stars)
        if (std::isnan(s.second)) fault("NaN distance in the AI's star list");
    std::sort(w.stars.begin(), w.stars.end(), [](const auto& a, const auto& b) {
        return a.second < b.second || (a.second == b.second && a.first < b.first);
    });
    size_t budget = free - kStarHuntReserve;
    for (const auto& [index, d] : w.stars) {
        const Star& star = p.game.stars[index];
        const size_t pack = kStarPack[idx(star.tier)];
        // Medium needs 12 units near home and Strong 24, while Weak needs none. Skipping instead
        // of stopping lets a cheaper star further out use what is left: with 33 free units the
        // budget is 18, so a Weak star leaves 13, enough for a Medium pack but not a Strong one.
        if (budget < pack || near < 12 * idx(star.tier)) continue;
        p.take_nearest(Vec2{star.x, star.y}, pack);
        for (size_t k : w.taken) p.emit(AttackUnit{p.own(k).id, star.id});
        budget -= std::min(budget, w.taken.size());
    }
}

// Has to be the last task: it orders the units left over but does not mark them as assigned, so a
// task after it would treat them as free.
void ai_final_rally(AiPass& p) {
    AiWork& w = p.w;
    const float cell = p.game.map.cell_size;
    for (size_t k = 0; k < w.own_units.size(); ++k) {
        if (w.assigned[k] != 0) continue;
        const Unit& u = p.own(k);
        if (u.unit_type == UnitType::Circle) {
            if (const auto away = kite_point(Vec2{u.x, u.y}, w.visible_enemies)) {
                // Comparing cells rather than exact points avoids a new order each time the
                // retreat point shifts slightly.
                if (!(u.destination && same_cell(*u.destination, *away, cell) && u.attack_moving))
                    p.emit(AttackMove{u.id, *away});
                // Applies even when no order was needed, otherwise the kiting unit would be sent
                // home below.
                continue;
            }
        }
        if (near_point(u, p.home, kHomeRadiusSq)) continue;
        if (u.destination == p.home && u.attack_moving) continue;
        p.emit(AttackMove{u.id, p.home});
    }
}

}  // namespace quillmar
