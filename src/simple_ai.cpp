// The decision pass of the built-in AI: perception, army composition,
// production switches and upgrades, then the unit steps in their fixed order.
#include "simple_ai.h"

#include <algorithm>

#include "convert.h"
#include "fmath.h"
#include "fow.h"
#include "game.h"

namespace quillmar {

// Seats not listed keep an empty entry. A seat listed twice gets one state, and numbers at or
// beyond num_players are ignored.
std::vector<std::optional<AiState>> new_ai_states(std::span<const uint64_t> ai_seats, size_t num_players) {
    std::vector<std::optional<AiState>> states(num_players);
    for (uint64_t s : ai_seats) {
        if (s < num_players && !states[s]) states[s].emplace();
    }
    return states;
}

// Level 0 and no multiplier: a price exists exactly when the kind takes the upgrade.
bool upgrade_allowed(BuildingKind kind, UpgradeKind upgrade) { return upgrade_price(kind, upgrade, 0, 1.0f).has_value(); }

// The mask has one byte per entry of w.own_units, and 0 marks a unit that is still free.
size_t AiPass::free_count() const {
    return static_cast<size_t>(std::count(w.assigned.begin(), w.assigned.end(), uint8_t{0}));
}

bool AiPass::enemy_in_danger_range(Vec2 point) const {
    constexpr float kDangerRangeSq = 120.0f * 120.0f;
    // perceive fills the buckets only when direct_scans is off, so this choice has to follow the
    // same flag. Both branches look at all enemy units, including those not visible.
    return w.direct_scans ? any_unit_near(w.enemies, point, kDangerRangeSq)
                          : any_unit_near(w.enemy_buckets, point, kDangerRangeSq);
}

// Finds a unit's position in w.own_units through whichever index index_own_units built for this
// pass. Table entries hold the position plus one, so 0 can mean absent: position 0 is stored as 1.
std::optional<size_t> AiPass::own_index_of(EntityId id) const {
    if (!w.own_ids_sorted) {
        if (id >= w.own_slot.size() || w.own_slot[id] == 0) return std::nullopt;
        return w.own_slot[id] - 1;
    }
    // Pairing the id with 0 makes the search land on the lowest position with that id, the same
    // one the table keeps for a repeated id.
    const auto it = std::lower_bound(w.own_ids.begin(), w.own_ids.end(), std::pair<EntityId, uint32_t>{id, 0});
    if (it == w.own_ids.end() || it->first != id) return std::nullopt;
    return it->second;
}

void AiPass::take_nearest(Vec2 point, size_t n) {
    take_nearest_free_units(game.units, w.own_units, w.assigned, point, n, state.candidate_scratch, w.taken);
}

void AiPass::take_nearest_preferring(Vec2 point, size_t n, UnitType preferred) {
    take_nearest_preferring(point, n, preferred, w.assigned);
}

// Takes the mask as a parameter so that a caller can choose among a different set of units than
// w.assigned leaves free. It must run parallel to w.own_units.
void AiPass::take_nearest_preferring(Vec2 point, size_t n, UnitType preferred, std::span<uint8_t> mask) {
    take_nearest_free_units_preferring(game.units, w.own_units, mask, point, n, preferred, state.candidate_scratch,
                                       w.taken);
}

Vec2 ai_stand_off_point(Vec2 target, Vec2 home) {
    constexpr float kStandOff = 105.0f;
    const float dx = home.x - target.x;
    const float dy = home.y - target.y;
    // The floor of 1 avoids a division by zero, and a target equal to home is returned unchanged.
    // With the target at (0, 0) and home at (300, 400), len is 500 and the point is (63, 84).
    const float len = std::max(fsqrt(dx * dx + dy * dy), 1.0f);
    return Vec2{target.x + dx / len * kStandOff, target.y + dy / len * kStandOff};
}

namespace {

constexpr uint32_t kDecisionPeriod = 4;
constexpr uint32_t kCompositionFrom = 144;
constexpr uint32_t kCompositionHold = 120;
constexpr uint32_t kEarlySecondProducerTick = 120;
constexpr int32_t kTwoProducerResources = 400;
constexpr int32_t kRichResources = 2500;
constexpr int32_t kAuraResources = 500;
// Kept in 64 bits, like the prices it is added to, so the sum cannot overflow 32 bits.
constexpr int64_t kPlanReserve = 600;
constexpr size_t kRichPurchases = 4;

// The kinds form a cycle, Squarracks to Triables to Circhery and back, so the second producer kind
// always differs from the first.
BuildingKind secondary_of(BuildingKind primary) {
    switch (primary) {
        case BuildingKind::Squarracks: return BuildingKind::Triables;
        case BuildingKind::Circhery: return BuildingKind::Squarracks;
        default: return BuildingKind::Circhery;
    }
}

void index_own_units(AiPass& p) {
    constexpr EntityId kMaxTable = EntityId{1} << 22;
    AiWork& w = p.w;
    // Zeroes just the entries of the previous pass instead of the whole table, so it must run
    // before own_ids is cleared.
    for (const auto& [id, k] : w.own_ids)
        if (id < w.own_slot.size()) w.own_slot[id] = 0;
    w.own_ids.clear();
    EntityId top = 0;
    for (size_t k = 0; k < w.own_units.size(); ++k) {
        const EntityId id = p.own(k).id;
        w.own_ids.emplace_back(id, static_cast<uint32_t>(k));
        top = std::max(top, id);
    }
    // The table grows to the highest id, so from 4194304 upwards a sorted list takes its place to
    // bound the memory.
    w.own_ids_sorted = top >= kMaxTable;
    if (w.own_ids_sorted) {
        std::sort(w.own_ids.begin(), w.own_ids.end());
        return;
    }
    if (w.own_slot.size() <= top) w.own_slot.resize(size_t{top} + 1, 0);
    for (const auto& [id, k] : w.own_ids)
        if (w.own_slot[id] == 0) w.own_slot[id] = k + 1;
}

// Collects what the later steps read: own units and buildings, targets, enemies and their visible
// subsets. The fog update comes first because the visibility grid is read from its result.
void perceive(AiPass& p) {
    Game& g = p.game;
    AiWork& w = p.w;
    update_fog_of_war(g, p.seat);
    const std::span<const uint8_t> grid = g.visible[p.seat].cells;

    seat_buildings(g.buildings, p.seat, w.own_buildings);
    own_units(g.units, p.seat, w.own_units);
    w.assigned.assign(w.own_units.size(), 0);
    index_own_units(p);

    const std::vector<Vec2>& spawns = g.map.spawn_positions;
    if (spawns.empty()) fault("map without spawn positions");
    // A seat without a spawn position of its own falls back to the first one.
    p.home = p.seat < spawns.size() ? spawns[p.seat] : spawns[0];
    p.resources = g.resources[p.seat];

    // A runaway leader that still owns a producer becomes the sole target. Without a producer, or
    // when this seat is the leader, the buildings of all enemies stay targets.
    bool leader_targets = false;
    if (g.runaway_active && g.runaway_leader != p.seat) {
        for (const Building& b : g.buildings)
            if (b.owner == g.runaway_leader && is_producer(b.kind)) leader_targets = true;
    }
    if (leader_targets) {
        seat_buildings(g.buildings, g.runaway_leader, w.targets);
    } else {
        enemy_buildings(g.buildings, p.seat, w.targets);
    }
    enemy_units(g.units, p.seat, w.enemy_units);
    // One pass gives the visible enemies and, for the army composition, the
    // sum of the visibility bytes under the enemy units of each type.
    w.visible_enemy_units.clear();
    for (uint32_t i : w.enemy_units) {
        const Unit& u = g.units[i];
        const uint8_t seen = grid_value_at(grid, g, u.x, u.y);
        // This adds visibility bytes and not units, so a unit under a byte of 2 weighs twice as
        // much as one under 1, and an unseen unit adds nothing.
        p.seen_by_type[idx(u.unit_type)] += seen;
        if (seen != 0) w.visible_enemy_units.push_back(i);
    }
    visible_buildings(g, grid, w.targets, w.visible_targets);
    w.enemies.clear();
    for (uint32_t i : w.enemy_units) w.enemies.push(g.units[i]);
    w.visible_enemies.clear();
    for (uint32_t i : w.visible_enemy_units) w.visible_enemies.push(g.units[i]);
    if (!w.direct_scans) build_buckets(w.enemies, g.map.world_width, g.map.world_height, w.enemy_buckets);
    p.unit_cap = p.resources >= kRichResources ? 400 : 300;
}

// Picks the producer kind to favour from the enemy types seen: triangles lead to Squarracks,
// squares to Circhery and circles to Triables. A type must strictly outweigh both others;
// otherwise, as when nothing is seen, the pick is Squarracks.
void choose_composition(AiPass& p) {
    const Game& g = p.game;
    AiState& st = p.state;
    if (g.tick >= kCompositionFrom) {
        if (!st.composition || g.tick >= st.next_composition_tick) {
            const std::array<uint64_t, kUnitTypeCount>& seen = p.seen_by_type;
            const uint64_t sq = seen[idx(UnitType::Square)];
            const uint64_t ci = seen[idx(UnitType::Circle)];
            const uint64_t tr = seen[idx(UnitType::Triangle)];
            BuildingKind pick = BuildingKind::Squarracks;
            if (tr > sq && tr > ci) pick = BuildingKind::Squarracks;
            else if (sq > tr && sq > ci) pick = BuildingKind::Circhery;
            else if (ci > sq && ci > tr) pick = BuildingKind::Triables;
            // An empty composition differs from any pick, so the first pass here fills it and the
            // dereference below is valid. The hold restarts only on a change: a choice made at
            // tick 144 is kept until 264, and if confirmed then, it is tested again at 268.
            if (st.composition != pick) {
                st.composition = pick;
                st.next_composition_tick = sat_add(g.tick, kCompositionHold);
            }
        }
        p.primary = *st.composition;
        p.two_producers = p.resources >= kTwoProducerResources;
    } else {
        p.primary = BuildingKind::Triables;
        p.two_producers = p.resources >= kTwoProducerResources && g.tick >= kEarlySecondProducerTick;
    }
    p.secondary = secondary_of(p.primary);
}

void test_outnumbered(AiPass& p) {
    const size_t d = p.game.num_players > 1 ? p.game.num_players - 1 : 1;
    const float average = static_cast<float>(p.w.enemy_units.size()) / static_cast<float>(d);
    // With three players and 80 enemy units the average is 40, so fewer than 30 own units count as
    // outnumbered. Without enemy units the answer is false.
    p.outnumbered = average > 0.0f && static_cast<float>(p.w.own_units.size()) < 0.75f * average;
}

void switch_production(AiPass& p) {
    // At the unit cap these all stay false, which switches the running producers off.
    std::array<bool, 3> wanted{};
    if (p.w.own_units.size() < p.unit_cap) {
        if (p.resources >= kRichResources || p.outnumbered) {
            wanted = {true, true, true};
        } else {
            wanted[idx(p.primary)] = true;
            if (p.two_producers) wanted[idx(p.secondary)] = true;
        }
    }
    for (uint32_t i : p.w.own_buildings) {
        const Building& b = p.game.buildings[i];
        // This test also keeps the index into the three-entry array in range.
        if (!is_producer(b.kind)) continue;
        const bool on = wanted[idx(b.kind)];
        // A command goes out only when the switch has to change, so a settled state produces none.
        if (on != b.spawn_toggle) p.emit(ToggleSpawn{b.id, on});
    }
}

// The result is null when the seat has no such building. It points into game.buildings, so it
// holds only while that vector is not resized.
const Building* first_own(const AiPass& p, BuildingKind kind) {
    for (uint32_t i : p.w.own_buildings)
        if (p.game.buildings[i].kind == kind) return &p.game.buildings[i];
    return nullptr;
}

void buy_healing_aura(AiPass& p, const Building* hematite) {
    if (hematite == nullptr || p.resources < kAuraResources || hematite->level(UpgradeKind::HealingAura) != 0) return;
    const PlayerBuffs& buffs = p.game.buffs[p.seat];
    size_t wounded = 0;
    for (const Unit& u : p.game.units)
        if (u.owner == p.seat && u.hp < unit_max_hp(buffs, u.unit_type)) ++wounded;
    // At least 11 wounded units are needed, and the level test above limits the purchase to an
    // aura not yet bought.
    if (wounded > 10) p.emit(Upgrade{hematite->id, UpgradeKind::HealingAura});
}

int64_t price_of(UpgradeKind kind, uint32_t level) {
    // The price grows linearly: a base of 100 costs 100 at level 0 and 300 at level 2.
    return int64_t{kUpgradeBaseCost[idx(kind)]} * (int64_t{level} + 1);
}

// Has two modes. Below kRichResources it buys at most one upgrade, following the plan and keeping
// a reserve; from there on it buys up to four, with mining first and then producers in building
// order. While outnumbered it buys nothing.
void buy_upgrades(AiPass& p, const Building* hematite) {
    if (p.outnumbered) return;
    if (p.resources < kRichResources) {
        // Indexed by row.building, so the order here must match the values used in the plan.
        const std::array<const Building*, 3> key{hematite, first_own(p, p.primary), first_own(p, p.secondary)};
        for (const AiPlanRow& row : AI_UPGRADE_PLAN) {
            const Building* b = key[static_cast<size_t>(row.building)];
            // A row its building cannot take is passed over like a finished one.
            if (b == nullptr || !upgrade_allowed(b->kind, row.upgrade)) continue;
            const uint32_t level = b->level(row.upgrade);
            if (level >= row.cap) continue;
            // An upgrade priced 300 needs 900 in hand. A row that is too expensive does not end
            // the search, so a later, cheaper one can still be bought.
            if (p.resources >= price_of(row.upgrade, level) + kPlanReserve) {
                p.emit(Upgrade{b->id, row.upgrade});
                return;
            }
        }
        return;
    }
    // p.resources stays as perceive read it, so the purchases of this loop are tracked here. With
    // 2500 in hand and 600 spent, the next upgrade may cost up to 1900.
    int64_t spent = 0;
    size_t bought = 0;
    if (hematite != nullptr) {
        const int64_t cost = price_of(UpgradeKind::MiningRate, hematite->level(UpgradeKind::MiningRate));
        if (p.resources >= cost) {
            p.emit(Upgrade{hematite->id, UpgradeKind::MiningRate});
            spent += cost;
            ++bought;
        }
    }
    static constexpr std::array<UpgradeKind, 4> kProducerUpgrades{UpgradeKind::SpawnRate, UpgradeKind::WeaponDamage,
                                                                   UpgradeKind::Armor, UpgradeKind::MoveSpeed};
    for (uint32_t i : p.w.own_buildings) {
        const Building& b = p.game.buildings[i];
        if (!is_producer(b.kind)) continue;
        for (UpgradeKind kind : kProducerUpgrades) {
            if (bought >= kRichPurchases) return;
            if (!upgrade_allowed(b.kind, kind)) continue;
            const int64_t cost = price_of(kind, b.level(kind));
            if (p.resources - spent >= cost) {
                p.emit(Upgrade{b.id, kind});
                spent += cost;
                ++bought;
            }
        }
    }
}

}  // namespace

void append_ai_commands(Game& game, size_t seat, AiState& state, std::vector<PlayerCommand>& out) {
    if (seat >= game.num_players || seat >= kMaxSeats) fault("seat index out of range");
    // Decisions fall on ticks 0, 4, 8 and so on; between them neither the state nor the output is
    // touched.
    if (game.tick % kDecisionPeriod != 0) return;
    AiPass p{game, game.units, static_cast<uint8_t>(seat), state, state.work, out, Vec2{}};
    // perceive has to run first, as the rest works on its lists. Composition and the outnumbered
    // test follow, because production and upgrades read their results.
    perceive(p);
    choose_composition(p);
    test_outnumbered(p);
    switch_production(p);
    const Building* hematite = first_own(p, BuildingKind::Hematite);
    buy_healing_aura(p, hematite);
    buy_upgrades(p, hematite);

    ai_retreat_and_engaged(p);
    ai_group_upkeep(p);
    // Computed before the groups get their orders and kept for the new attack group further down.
    const Vec2 attack_point = ai_attack_point(p);
    ai_order_groups(p);
    ai_home_defence(p);
    ai_scouting(p);
    ai_item_pickups(p);
    ai_resource_nodes(p);
    ai_star_hunts(p);
    ai_new_attack_group(p, attack_point);
    ai_raid(p);
    ai_final_rally(p);
}

// Convenience form that returns a fresh list, empty on ticks without a decision.
std::vector<PlayerCommand> generate_ai_commands(Game& game, size_t seat, AiState& state) {
    std::vector<PlayerCommand> out;
    append_ai_commands(game, seat, state, out);
    return out;
}

}  // namespace quillmar
