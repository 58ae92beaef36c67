/*
 * Player and AI orders wait in separate queues, and apply_commands carries them out in list order.
 * Queueing also copies each non-empty batch into the replay frames, if those are kept, stamped
 * with the current tick. Each order is dispatched by its type, and one that names a unit or
 * building changes it only if it belongs to the ordering seat; otherwise it does nothing. Unit
 * lookups go through game.unit_index, which has to match the unit list, so resigning rebuilds it
 * for the orders that follow. The pricing and formation helpers at the end depend on their
 * arguments alone.
 */
#include "command.h"

#include <algorithm>
#include <bit>

#include "convert.h"
#include "fmath.h"
#include "game.h"
#include "pathfinding.h"

namespace quillmar {

namespace {

void queue_batch(Game& game, std::vector<PlayerCommand>& queue, std::vector<PlayerCommand>& batch) {
    // The replay copy has to come first, because the next line moves the commands out of the
    // batch.
    if (game.replay_frames && !batch.empty()) game.replay_frames->push_back(ReplayFrame{game.tick, batch});
    queue.insert(queue.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    batch.clear();
}

// The three exempt kinds neither use up the cap of apply_commands nor are stopped by it.
bool is_capped(const Command& c) {
    return !std::holds_alternative<ToggleSpawn>(c) && !std::holds_alternative<Upgrade>(c) &&
           !std::holds_alternative<EliminatePlayer>(c);
}

// A target in a mountain or outside the grid moves to a nearby open cell.
Vec2 snap_target(Game& game, Vec2 target) {
    const GameMap& map = game.map;
    const Cell c = cell_of(target.x, target.y, map.cell_size);
    // The grid test comes first, so map.at is not asked about a cell outside the map.
    if (map.in_grid(c.x, c.y) && map.at(c.x, c.y) != TerrainCell::Mountain) return target;
    return nearest_non_mountain_point(target, map, game.flow_scratch);
}

// Null for an unknown id and for another seat's unit alike. The pointer goes stale once units are
// added or erased.
Unit* own_unit(Game& game, EntityId id, uint8_t player) {
    const auto i = game.unit_index.find(id);
    if (!i) return nullptr;
    Unit& u = game.units[*i];
    return u.owner == player ? &u : nullptr;
}

Building* own_building(Game& game, EntityId id, uint8_t player) {
    for (Building& b : game.buildings)
        if (b.id == id && b.owner == player) return &b;
    return nullptr;
}

// Drops orders only; stance and spacing are settings and survive a halt.
void halt(Unit& u) {
    u.destination.reset();
    u.attack_moving = false;
    u.target.reset();
    u.return_point.reset();
    u.patrol_origin.reset();
    u.formation_offset.reset();
}

// Replaces whatever order the unit had. Patrol and group orders set patrol_origin or
// formation_offset after this call, since it clears both.
void order_move(Unit& u, Vec2 target, bool attack_moving) {
    u.destination = target;
    u.attack_moving = attack_moving;
    u.target.reset();
    u.return_point.reset();
    u.patrol_origin.reset();
    u.formation_offset.reset();
}

// Position of an enemy unit, enemy building or star with this id.
std::optional<Vec2> attack_target_position(const Game& game, EntityId id, uint8_t player) {
    // Units, then buildings, then stars. The seat's own units and buildings are passed over, so it
    // cannot be ordered to attack them.
    for (const Unit& u : game.units)
        if (u.id == id && u.owner != player) return Vec2{u.x, u.y};
    for (const Building& b : game.buildings)
        if (b.id == id && b.owner != player) return Vec2{b.x, b.y};
    for (const Star& s : game.stars)
        if (s.id == id) return Vec2{s.x, s.y};
    return std::nullopt;
}

// Offsets follow the order of the unit list, not of the id list; a unit
// listed twice is ordered once. Membership is marked through the unit index,
// so a long id list costs linear time.
void order_group(Game& game, uint8_t player, const std::vector<EntityId>& ids, Vec2 target, bool attack_moving) {
    CommandScratch& scratch = game.command_scratch;
    // One offset per listed id, repeats included. A unit takes an offset only if an id names it,
    // so next cannot run past the end: ids 7, 7 and 9 make three offsets and use at most two.
    formation_offsets(ids.size(), scratch.offsets);
    scratch.in_group.assign(game.units.size(), 0);
    for (EntityId id : ids)
        if (const auto i = game.unit_index.find(id)) scratch.in_group[*i] = 1;
    size_t next = 0;
    for (size_t i = 0; i < game.units.size(); ++i) {
        Unit& u = game.units[i];
        if (u.owner != player || !scratch.in_group[i]) continue;
        order_move(u, target, attack_moving);
        u.formation_offset = scratch.offsets[next++];
    }
}

void toggle_spawn(Game& game, uint8_t player, const ToggleSpawn& c) {
    Building* b = own_building(game, c.building_id, player);
    if (!b || !is_producer(b->kind)) return;
    b->spawn_toggle = c.on;
    // Only switching off an item in progress pays back; clearing the progress keeps a repeated
    // order from paying twice.
    if (!c.on && b->spawn_progress != 0) {
        const int32_t refund = spawn_refund(b->spawn_progress, game.cost_multiplier[player]);
        // Added as unsigned so that an overflow wraps, where signed addition would be undefined.
        game.resources[player] = std::bit_cast<int32_t>(
            std::bit_cast<uint32_t>(game.resources[player]) + std::bit_cast<uint32_t>(refund));
        b->spawn_progress = 0;
    }
}

void buy_upgrade(Game& game, uint8_t player, const Upgrade& c) {
    Building* b = own_building(game, c.building_id, player);
    if (!b) return;
    const uint32_t level = b->upgrades[idx(c.upgrade)];
    const auto price = upgrade_price(b->kind, c.upgrade, level, game.cost_multiplier[player]);
    // No price means the building cannot take this upgrade. The test also comes before the
    // subtraction, so a seat is never charged more than it holds.
    if (!price || game.resources[player] < *price) return;
    game.resources[player] -= *price;
    b->upgrades[idx(c.upgrade)] = sat_add(level, 1U);
}

void eliminate(Game& game, uint8_t player, const EliminatePlayer& c) {
    if (c.player != player) return;  // a seat can only resign itself
    std::erase_if(game.buildings, [player](const Building& b) { return b.owner == player; });
    std::erase_if(game.units, [player](const Unit& u) { return u.owner == player; });
    // The building list has changed under whatever was derived from it, so it is flagged.
    game.buildings_dirty = true;
    record_elimination(game, player, game.tick);
    // Erasing shifted the indices, and later orders in the same list still look units up through
    // this index.
    game.unit_index.rebuild(game.units);
}

void apply_one(Game& game, uint8_t player, const Command& command) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveUnit> || std::is_same_v<T, AttackMove>) {
                const Vec2 target = snap_target(game, c.target);
                if (Unit* u = own_unit(game, c.unit_id, player)) order_move(*u, target, std::is_same_v<T, AttackMove>);
            } else if constexpr (std::is_same_v<T, Patrol>) {
                const Vec2 target = snap_target(game, c.target);
                if (Unit* u = own_unit(game, c.unit_id, player)) {
                    order_move(*u, target, true);
                    // Set after order_move, which would clear it. The patrol starts from where the
                    // unit stands when the order is applied.
                    u->patrol_origin = Vec2{u->x, u->y};
                }
            } else if constexpr (std::is_same_v<T, AttackUnit>) {
                const auto where = attack_target_position(game, c.target_id, player);
                if (!where) return;
                if (Unit* u = own_unit(game, c.unit_id, player)) {
                    // The position at the time of the order, taken as it is without snap_target.
                    // The id in target is what combat looks up later.
                    u->destination = *where;
                    u->target = c.target_id;
                    u->attack_moving = true;
                    u->formation_offset.reset();
                }
            } else if constexpr (std::is_same_v<T, HaltUnit>) {
                if (Unit* u = own_unit(game, c.unit_id, player)) halt(*u);
            } else if constexpr (std::is_same_v<T, AttackMoveGroup> || std::is_same_v<T, MoveGroup>) {
                const Vec2 target = snap_target(game, c.target);
                order_group(game, player, c.unit_ids, target, std::is_same_v<T, AttackMoveGroup>);
            } else if constexpr (std::is_same_v<T, HaltGroup>) {
                for (EntityId id : c.unit_ids)
                    if (Unit* u = own_unit(game, id, player)) halt(*u);
            } else if constexpr (std::is_same_v<T, SetStance>) {
                if (Unit* u = own_unit(game, c.unit_id, player)) u->stance = c.stance;
            } else if constexpr (std::is_same_v<T, SetSpacing>) {
                if (Unit* u = own_unit(game, c.unit_id, player)) u->spacing = c.spacing;
            } else if constexpr (std::is_same_v<T, ToggleSpawn>) {
                toggle_spawn(game, player, c);
            } else if constexpr (std::is_same_v<T, Upgrade>) {
                buy_upgrade(game, player, c);
            } else if constexpr (std::is_same_v<T, EliminatePlayer>) {
                eliminate(game, player, c);
            }
        },
        command);
}

// The <= tests depend on the order of the UpgradeKind enumerators, so inserting or moving one
// changes what these buildings can buy.
constexpr bool upgrade_allowed(BuildingKind kind, UpgradeKind upgrade) {
    switch (kind) {
        case BuildingKind::Squarracks:
        case BuildingKind::Triables:
            return upgrade <= UpgradeKind::MoveSpeed;
        case BuildingKind::Circhery:
            return upgrade <= UpgradeKind::Armor;
        case BuildingKind::Hematite:
            return upgrade == UpgradeKind::MiningRate || upgrade == UpgradeKind::HealingAura;
        case BuildingKind::ArrowTower:
            return false;
    }
    return false;
}

// ceil(v) converted with saturation; NaN gives 0.
int32_t ceil_to_i32(float v) { return f2i32(std::ceil(v)); }

}  // namespace

void queue_player_commands(Game& game, std::vector<PlayerCommand> batch) {
    queue_batch(game, game.player_command_queue, batch);
}

void queue_ai_commands(Game& game, std::vector<PlayerCommand> batch) { queue_batch(game, game.ai_command_queue, batch); }

// Works on the caller's own vector and leaves it empty for reuse, where queue_player_commands
// takes its batch by value.
void queue_player_batch(Game& game, std::vector<PlayerCommand>& batch) {
    queue_batch(game, game.player_command_queue, batch);
}

void queue_ai_batch(Game& game, std::vector<PlayerCommand>& batch) { queue_batch(game, game.ai_command_queue, batch); }

void apply_commands(Game& game, std::vector<PlayerCommand>& commands, uint32_t cap) {
    // Counted per seat and per call, so a flood of orders from one seat does not use up another's
    // share.
    std::array<uint32_t, kMaxSeats> applied{};
    for (const PlayerCommand& pc : commands) {
        // Also guards the indexing by seat that follows, in this array and in game.resources.
        if (pc.player >= game.num_players) continue;
        if (is_capped(pc.command)) {
            // Skips rather than stops: with a cap of 2, a third move is dropped, but an upgrade
            // queued behind it is still applied.
            if (applied[pc.player] >= cap) continue;
            ++applied[pc.player];  // counted even when the order then finds no unit
        }
        apply_one(game, pc.player, pc.command);
    }
}

void formation_offsets(size_t n, std::vector<Vec2>& out) {
    out.clear();
    if (n == 0) return;
    // The smallest near-square block: 5 units give 3 columns and 2 rows. At least one column keeps
    // the divisions below valid.
    const size_t cols = std::max<size_t>(1, sat_cast<size_t>(std::ceil(fsqrt(static_cast<float>(n)))));
    const size_t rows = (n + cols - 1) / cols;
    const float half_cols = static_cast<float>(cols - 1) / 2.0f;
    const float half_rows = static_cast<float>(rows - 1) / 2.0f;
    for (size_t i = 0; i < n; ++i) {
        const float col = static_cast<float>(i % cols);
        const float row = static_cast<float>(i / cols);
        // Centred on the target with 20 units between places. For 5 units the first row lies at x
        // -20, 0 and 20 with y -10, the second at x -20 and 0 with y 10; a short last row is
        // filled from the left.
        out.push_back(Vec2{(col - half_cols) * 20.0f, (row - half_rows) * 20.0f});
    }
}

std::vector<Vec2> formation_offsets(size_t n) {
    std::vector<Vec2> out;
    formation_offsets(n, out);
    return out;
}

std::optional<int32_t> upgrade_price(BuildingKind kind, UpgradeKind upgrade, uint32_t level, float cost_multiplier) {
    if (!upgrade_allowed(kind, upgrade)) return std::nullopt;
    int32_t base_price = 0;
    if (upgrade == UpgradeKind::HealingAura) {
        // Bought once: any level above 0 has no further price.
        if (level != 0) return std::nullopt;
        base_price = kUpgradeBaseCost[idx(upgrade)];
    } else {
        // (L + 1) x base saturates rather than wrapping to a negative price.
        const int64_t product = (static_cast<int64_t>(level) + 1) * kUpgradeBaseCost[idx(upgrade)];
        base_price = sat_narrow<int32_t>(product);
    }
    // Rounded up after the multiplier, so a base price of 75 at 1.5 costs 113 rather than 112.
    return ceil_to_i32(static_cast<float>(base_price) * cost_multiplier);
}

int32_t spawn_refund(uint32_t progress, float cost_multiplier) {
    // Progress counts in whole pairs, and the factor is rounded up before the product: progress 7
    // at multiplier 1.5 gives 3 x 5 = 15.
    const int32_t factor = ceil_to_i32(3.0f * cost_multiplier);
    // Wrapping 32-bit product, as production prices are.
    return std::bit_cast<int32_t>((progress / 2) * std::bit_cast<uint32_t>(factor));
}

}  // namespace quillmar
