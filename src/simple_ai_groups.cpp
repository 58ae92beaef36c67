// The AI's two standing groups: the attack group that marches on the enemy
// producer it judges easiest to reach, and the raid group of six.
#include <algorithm>
#include <cmath>

#include "convert.h"
#include "fmath.h"
#include "game.h"
#include "simple_ai.h"

namespace quillmar {

namespace {

// Keeps the two standing groups in AiState going from one decision to the next. Upkeep runs first
// and prunes lost members or drops a whole group; ai_order_groups then commands the units that
// remain and flags them in w.assigned, so later steps pass over them. ai_new_attack_group and
// ai_raid draw on units still free, read the picks from w.taken, and store a new group for later
// decisions to steer. Nothing here moves a group's target once it has formed.
constexpr float kHomeThreatRangeSq = 400.0f * 400.0f;
constexpr size_t kHomeThreatLimit = 5;
constexpr size_t kMinAttackMembers = 5;
constexpr uint32_t kAttackLifetime = 2400;
constexpr uint32_t kRaidLifetime = 960;
constexpr float kDefenderRangeSq = 200.0f * 200.0f;
constexpr float kHomeRadiusSq = 250.0f * 250.0f;
constexpr uint32_t kRaidFrom = 360;
constexpr size_t kRaidMinUnits = 30;
constexpr size_t kRaidMinFree = 21;
constexpr size_t kRaidSize = 6;

bool any_producer(const AiPass& p) {
    for (uint32_t i : p.w.targets)
        if (is_producer(p.game.buildings[i].kind)) return true;
    return false;
}

void drop_lost_members(AiPass& p, std::optional<AiGroup>& group) {
    if (!group) return;
    std::erase_if(group->members, [&](EntityId id) { return !p.own_index_of(id); });
}

void drop(std::optional<AiGroup>& group, std::vector<EntityId>& spare) {
    if (!group) return;
    spare = std::move(group->members);
    group.reset();
}

// A new group of the units just taken, in the order taken.
AiGroup form(const AiPass& p, std::vector<EntityId>& spare, Vec2 target) {
    AiGroup group;
    // The spare may still hold a dropped group's ids; unit_ids_of clears it before filling.
    group.members = std::move(spare);
    unit_ids_of(p.units, p.w.own_units, p.w.taken, group.members);
    group.target = target;
    group.started_tick = p.game.tick;
    return group;
}

// Relies on a producer and the unit type it stands for having the same position in their two
// enums.
UnitType unit_type_of(BuildingKind producer) { return static_cast<UnitType>(idx(producer)); }

bool same_cell(Vec2 a, Vec2 b, float cell_size) { return cell_of(a.x, a.y, cell_size) == cell_of(b.x, b.y, cell_size); }

// Orders one member unless it already attack-moves to exactly that point.
void attack_move_unless_there(AiPass& p, const Unit& u, Vec2 point) {
    if (u.destination == point && u.attack_moving) return;
    p.emit(AttackMove{u.id, point});
}

}  // namespace

// Lost members go first because the size test below must count only units the seat still has. No
// command is emitted: units of a dropped group stay unflagged, so later steps of the same decision
// may take them.
void ai_group_upkeep(AiPass& p) {
    AiState& st = p.state;
    drop_lost_members(p, st.attack_group);
    drop_lost_members(p, st.raid_group);
    // Five visible enemies within 400 of home leave the groups alone; a sixth drops both.
    if (count_units_near(p.w.visible_enemies, p.home, kHomeThreatRangeSq) > kHomeThreatLimit) {
        drop(st.attack_group, p.w.spare_attack_members);
        drop(st.raid_group, p.w.spare_raid_members);
    }
    const uint32_t tick = p.game.tick;
    if (st.attack_group && (!any_producer(p) || st.attack_group->members.size() < kMinAttackMembers ||
                            sat_sub(tick, st.attack_group->started_tick) > kAttackLifetime)) {
        drop(st.attack_group, p.w.spare_attack_members);
    }
    // Apart from a threat to home, only age ends a raid: losses do not, and ai_raid forms no other
    // while this one stands.
    if (st.raid_group && sat_sub(tick, st.raid_group->started_tick) > kRaidLifetime)
        drop(st.raid_group, p.w.spare_raid_members);
}

Vec2 ai_attack_point(AiPass& p) {
    const Game& g = p.game;
    const Building* best = nullptr;
    float best_score = 0.0f;
    for (uint32_t i : p.w.targets) {
        const Building& b = g.buildings[i];
        if (!is_producer(b.kind)) continue;
        const auto defenders = static_cast<float>(count_units_near(p.w.visible_enemies, Vec2{b.x, b.y}, kDefenderRangeSq));
        const float distance = fsqrt(dist_sq(b.x, b.y, p.home.x, p.home.y));
        // Each visible defender weighs as much as 40 of distance. A producer 600 away with five
        // defenders scores (200 + 600) * 0.7 = 560 and loses to an undefended one 750 away at 525.
        // On equal scores the earlier building stays.
        const float score = (40.0f * defenders + distance) * 0.7f;
        if (std::isnan(score)) fault("NaN score in the AI's attack point");
        if (best == nullptr || score < best_score) {
            best = &b;
            best_score = score;
        }
    }
    if (best != nullptr) return Vec2{best->x, best->y};
    if (p.w.visible_enemies.size() > 0) return Vec2{p.w.visible_enemies.x[0], p.w.visible_enemies.y[0]};
    return Vec2{g.map.world_width / 2.0f, g.map.world_height / 2.0f};
}

void ai_order_groups(AiPass& p) {
    AiWork& w = p.w;
    const float cell = p.game.map.cell_size;
    for (const bool attack : {true, false}) {
        const std::optional<AiGroup>& group = attack ? p.state.attack_group : p.state.raid_group;
        if (!group) continue;
        // The marks let the loop below walk the own units in list order, so commands come out in
        // that order and not in member order.
        w.marked.assign(w.own_units.size(), 0);
        for (EntityId id : group->members)
            if (const auto k = p.own_index_of(id)) w.marked[*k] = 1;
        const Vec2 target = group->target;
        const Vec2 stand_off = ai_stand_off_point(target, p.home);
        for (size_t k = 0; k < w.own_units.size(); ++k) {
            if (w.marked[k] == 0 || w.assigned[k] != 0) continue;
            // Flagged before any order is weighed: a unit that needs no new command must still be
            // out of reach of later steps.
            w.assigned[k] = 1;
            const Unit& u = p.own(k);
            if (!attack || u.unit_type != UnitType::Circle) {
                attack_move_unless_there(p, u, target);
                continue;
            }
            if (const auto away = kite_point(Vec2{u.x, u.y}, w.visible_enemies)) {
                // The retreat point shifts with small moves of either unit, so cells are compared;
                // an exact match would rarely hold and the order would be repeated.
                if (u.destination && same_cell(*u.destination, *away, cell) && u.attack_moving) continue;
                p.emit(AttackMove{u.id, *away});
            } else {
                attack_move_unless_there(p, u, stand_off);
            }
        }
    }
}

void ai_new_attack_group(AiPass& p, Vec2 attack_point) {
    AiWork& w = p.w;
    if (p.state.attack_group) return;
    const size_t free = p.free_count();
    if (free <= 7) return;
    size_t near = 0;
    for (size_t k = 0; k < w.own_units.size(); ++k) {
        const Unit& u = p.own(k);
        if (w.assigned[k] == 0 && dist_sq(u.x, u.y, p.home.x, p.home.y) <= kHomeRadiusSq) ++near;
    }
    const size_t enemies = w.enemy_units.size();
    size_t n = 0;
    // Against 6 enemy units, 18 free units are enough to send them all. Against 10, 20 free units
    // fall short, and the attack needs at least 15 of them within 250 of home. It then takes that
    // many units, chosen by nearness to the attack point and not to home.
    if (enemies == 0 || free >= 3 * enemies) {
        n = free;
    } else if (near > 14) {
        n = near;
    } else {
        return;
    }
    p.take_nearest_preferring(attack_point, n, unit_type_of(p.primary));
    const Vec2 stand_off = ai_stand_off_point(attack_point, p.home);
    for (size_t k : w.taken) {
        const Unit& u = p.own(k);
        p.emit(AttackMove{u.id, u.unit_type == UnitType::Circle ? stand_off : attack_point});
    }
    p.state.attack_group = form(p, w.spare_attack_members, attack_point);
}

void ai_raid(AiPass& p) {
    AiWork& w = p.w;
    const Game& g = p.game;
    if (g.tick < kRaidFrom || w.own_units.size() < kRaidMinUnits || p.state.raid_group) return;
    w.candidates.clear();
    for (uint32_t i : w.visible_targets) {
        const Building& b = g.buildings[i];
        if (!is_producer(b.kind)) continue;
        if (p.state.attack_group) {
            const Vec2 t = p.state.attack_group->target;
            // Keeps the raid away from the place the attack group is marching on.
            if (dist_sq(b.x, b.y, t.x, t.y) < kDefenderRangeSq) continue;
        }
        w.candidates.push_back(i);
    }
    count_units_near_each(g.buildings, w.candidates, w.visible_enemies, kDefenderRangeSq, w.counts);
    const Building* target = nullptr;
    uint32_t fewest = 0;
    float best_home = 0.0f;
    for (size_t c = 0; c < w.candidates.size(); ++c) {
        const Building& b = g.buildings[w.candidates[c]];
        const float home = dist_sq(b.x, b.y, p.home.x, p.home.y);
        if (std::isnan(home)) fault("NaN distance in the AI's raid target");
        // Fewer defenders win outright: an undefended producer 900 from home beats one with a
        // single defender 300 away. Distance only settles equal counts, and a full tie keeps the
        // earlier building.
        if (target == nullptr || w.counts[c] < fewest || (w.counts[c] == fewest && home < best_home)) {
            target = &b;
            fewest = w.counts[c];
            best_home = home;
        }
    }
    if (target == nullptr || p.free_count() < kRaidMinFree) return;
    const Vec2 point{target->x, target->y};
    p.take_nearest_preferring(point, kRaidSize, UnitType::Triangle);
    for (size_t k : w.taken) p.emit(AttackMove{p.own(k).id, point});
    p.state.raid_group = form(p, w.spare_raid_members, point);
}

}  // namespace quillmar
