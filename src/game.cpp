/*
 * Sets up a match and advances it one tick at a time. new_game generates the map, lets
 * build_initial_state place bases, stars and grids, then lays the scenario over the result. After
 * that advance_tick drives everything, and its steps hand data on through fields of Game such as
 * the level table, the shooter list and the dirty flag for buildings. The order of steps and list
 * walks is part of the result, since entity ids and loot rolls are handed out along the way.
 */
#include "game.h"

#include <algorithm>

#include "checksum.h"
#include "fmath.h"
#include "resource.h"
#include "score.h"
#include "star.h"
#include "tick.h"

namespace quillmar {

// Resets just the slots filled last time, so the cost follows the unit count and not the highest
// id. Without that reset, the id of a removed unit would still lead to an old position.
void UnitIndex::rebuild(const std::vector<Unit>& units) {
    for (EntityId id : set_ids) slot[id] = kNone;
    set_ids.clear();
    for (size_t i = 0; i < units.size(); ++i) {
        const EntityId id = units[i].id;
        // Grows by half the current size beyond what is needed, so rising ids seldom reallocate:
        // with 100 slots, id 100 gives 100 + 1 + 50 = 151.
        if (id >= slot.size()) slot.resize(static_cast<size_t>(id) + 1 + slot.size() / 2, kNone);
        slot[id] = static_cast<uint32_t>(i);
        set_ids.push_back(id);
    }
}

namespace {

struct BuildingSlot {
    BuildingKind kind;
    float dx;  // multiples of the per-axis sign
    float dy;
};

// The towers stand 55 outside the 60 by 60 square of the other four buildings. A sign of -1
// mirrors an axis, so an offset of 115 becomes -115 and the base still extends toward the centre.
constexpr std::array<BuildingSlot, 8> kBaseLayout{{
    {BuildingKind::Squarracks, 0.0f, 0.0f},
    {BuildingKind::Circhery, 60.0f, 0.0f},
    {BuildingKind::Triables, 0.0f, 60.0f},
    {BuildingKind::Hematite, 60.0f, 60.0f},
    {BuildingKind::ArrowTower, -55.0f, -55.0f},
    {BuildingKind::ArrowTower, 115.0f, -55.0f},
    {BuildingKind::ArrowTower, -55.0f, 115.0f},
    {BuildingKind::ArrowTower, 115.0f, 115.0f},
}};

// +1 toward larger coordinates when the base lies below the centre or within
// 100 of it, else -1.
float toward_centre(float base, float world) {
    // In a world 2000 wide, half is 1000: a base at 1090 still gets +1, while one at 1100 gets -1
    // because the comparison is strict.
    const float half = world * 0.5f;
    return (base < half || fabs32(base - half) < 100.0f) ? 1.0f : -1.0f;
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool owns_producer(const Game& game, uint8_t seat) {
    return std::any_of(game.buildings.begin(), game.buildings.end(),
                       [seat](const Building& b) { return b.owner == seat && is_producer(b.kind); });
}

bool owns_unit(const Game& game, uint8_t seat) {
    return std::any_of(game.units.begin(), game.units.end(), [seat](const Unit& u) { return u.owner == seat; });
}

// The dead stars leave the list; then each, in list order, rolls its loot
// from the match stream and drops it with the next id.
void drop_dead_star_loot(Game& game) {
    // Collected before the erase below, because the loot needs each dead star's tier and position.
    dead_stars(game.stars, game.dead_stars);
    if (game.dead_stars.empty()) return;
    std::erase_if(game.stars, [](const Star& s) { return s.hp < 1; });
    for (const DeadStar& s : game.dead_stars) {
        auto [item, rarity] = roll_loot(game.rng, s.tier);
        game.dropped_items.push_back(DroppedItem{game.next_entity_id, s.x, s.y, item, rarity});
        game.next_entity_id = wrap_add(game.next_entity_id, 1U);
    }
}

// Counts the seats still in the match. Two or more leave the outcome untouched, none is a draw,
// and exactly one wins, so a match with a single seat is won as soon as that seat qualifies.
void check_win(Game& game) {
    if (game.win_condition == WinCondition::Never) return;
    size_t in_count = 0;
    uint8_t last_in = 0;
    for (size_t s = 0; s < game.num_players; ++s) {
        const auto seat = static_cast<uint8_t>(s);
        bool in = false;
        if (game.win_condition == WinCondition::DestroyMilitaryBuildings) {
            in = owns_producer(game, seat);
        } else {
            in = owns_unit(game, seat);
            // Runs on every tick that finds the seat without units, so the same seat can be
            // reported repeatedly while the others play on.
            if (!in) record_elimination(game, seat, game.tick);
        }
        if (in) {
            ++in_count;
            last_in = seat;
        }
    }
    if (in_count == 0) {
        game.outcome = kOutcomeDraw;
    } else if (in_count == 1) {
        game.outcome = kOutcomeWon;
        game.winner = last_in;
    }
}

}  // namespace

// Ids go to the buildings seat by seat and then to the stars: with two seats, sixteen buildings
// come before the first star. Reordering these loops would renumber every entity.
Game build_initial_state(GameMap map, uint64_t seed) {
    Game game;
    const size_t n = clamp_seats(map.num_players);
    game.num_players = n;
    game.rng = GameRng::from_seed(wrap_add(seed, kMatchRngSalt));

    const float cell = map.cell_size;
    for (size_t s = 0; s < n; ++s) {
        const Vec2 spawn = at_checked(map.spawn_positions, s, "spawn");
        // Snaps the base to a multiple of the cell size: with cells of 20, a spawn at 130 gives
        // 6.5, which rounds to 7 and lands on 140.
        const float bx = fround(spawn.x / cell) * cell;
        const float by = fround(spawn.y / cell) * cell;
        const float sx = toward_centre(bx, map.world_width);
        const float sy = toward_centre(by, map.world_height);
        for (const BuildingSlot& slot : kBaseLayout) {
            Building b;
            b.id = game.next_entity_id++;
            b.owner = static_cast<uint8_t>(s);
            b.kind = slot.kind;
            b.x = bx + slot.dx * sx;
            b.y = by + slot.dy * sy;
            b.hp = building_max_hp(slot.kind);
            game.buildings.push_back(b);
        }
    }
    for (const StarSpot& spot : map.star_spots) {
        game.stars.push_back(new_star(game.next_entity_id++, spot.tier, spot.x, spot.y));
    }

    for (size_t s = 0; s < n; ++s) game.resources[s] = kStartingResources;

    const float w = map.world_width;
    const float h = map.world_height;
    game.unit_grid = new_spatial_grid(w, h, 0.05f);
    game.unit_grid_moved = new_spatial_grid(w, h, 0.05f);
    game.building_grid = new_spatial_grid(w, h, 0.005f);
    game.clearance = compute_clearance_field(map);
    game.flow_scratch = new_flow_field_scratch(f2i32(w / kCellSize), f2i32(h / kCellSize));
    // Moved last, because the clearance field and star spots above still read the map.
    game.map = std::move(map);
    // Makes the first tick build the blocked cells and the building grid before anything moves.
    game.buildings_dirty = true;
    return game;
}

Game new_game(uint64_t seed, float world_width, float world_height, uint64_t seats, const TerrainConfig& terrain,
              const ScenarioConfig& scenario) {
    const size_t n = clamp_seats(seats);
    // Starting units are clamped between 50 and the world size less 50, a range that is empty
    // below 100.
    if (scenario.starting_units_per_player > 0 && (world_width < 100.0f || world_height < 100.0f)) {
        fault("world too small for starting units");
    }
    GameMap map = generate_map(seed, world_width, world_height, n, terrain);
    // Copied because the next statement moves the map away, and the starting units need these
    // positions later.
    const std::vector<Vec2> spawns = map.spawn_positions;
    Game game = build_initial_state(std::move(map), seed);
    game.win_condition = scenario.win_condition;
    if (scenario.starting_resources) {
        for (size_t s = 0; s < n; ++s) game.resources[s] = *scenario.starting_resources;
    }
    const uint32_t k = scenario.starting_units_per_player;
    if (k > 0) {
        // Starting units replace the bases, while the stars stay. Ids are not reclaimed, so the
        // units' ids follow those of the buildings and stars.
        game.buildings.clear();
        game.buildings_dirty = true;
        for (size_t s = 0; s < n; ++s) {
            const Vec2 spawn = at_checked(spawns, s, "spawn");
            for (uint32_t j = 0; j < k; ++j) {
                Unit u;
                u.id = game.next_entity_id++;
                u.owner = static_cast<uint8_t>(s);
                u.unit_type = UnitType::Square;
                u.hp = kUnitBaseHp[idx(UnitType::Square)];
                // Four units to a row, centred on the spawn: columns sit at -30, -10, 10 and 30.
                // Unit j = 5 has col -0.5 and row 1, so it stands at (-10, +20) before clamping.
                const float col = static_cast<float>(j % 4) - 1.5f;
                const float row = ffloor(static_cast<float>(j / 4));
                u.x = clampf(spawn.x + col * 20.0f, 50.0f, world_width - 50.0f);
                u.y = clampf(spawn.y + row * 20.0f, 50.0f, world_height - 50.0f);
                u.prev_x = u.x;
                u.prev_y = u.y;
                game.units.push_back(u);
            }
        }
    }
    return game;
}

// Applies the same test per seat as check_win, without recording anything; the two must agree on
// what keeps a seat in.
bool is_player_alive(const Game& game, uint8_t seat) {
    switch (game.win_condition) {
        case WinCondition::DestroyMilitaryBuildings: return owns_producer(game, seat);
        case WinCondition::EliminateAllUnits: return owns_unit(game, seat);
        case WinCondition::Never: return true;
    }
    return true;
}

void build_level_table(const Game& game, LevelTable& levels) {
    // Starting from a blank table makes a seat lose the levels of a producer it no longer owns.
    levels = LevelTable{};
    for (size_t s = 0; s < game.num_players; ++s) {
        SeatLevels& seat = at_checked(levels, s, "seat");
        for (const Building& b : game.buildings) {
            if (b.owner != s || !is_producer(b.kind)) continue;
            const size_t k = idx(b.kind);
            // Each upgrade takes a block of three entries indexed by producer kind, so k = 1 fills
            // entries 1, 4 and 7. If a seat owns two producers of one kind, the later one in the
            // list overwrites the earlier, even with lower levels.
            seat.v[k] = b.level(UpgradeKind::WeaponDamage);
            seat.v[3 + k] = b.level(UpgradeKind::Armor);
            seat.v[6 + k] = b.level(UpgradeKind::MoveSpeed);
        }
    }
}

void ready_circles(Game& game) {
    CombatScratch& scratch = game.combat;
    scratch.shooters.clear();
    scratch.any_target = false;
    for (size_t i = 0; i < game.units.size(); ++i) {
        Unit& u = game.units[i];
        // Noted before the type filter, so a target held by a unit of any type counts.
        if (u.target) scratch.any_target = true;
        if (u.unit_type != UnitType::Circle) continue;
        if (u.attack_cooldown != 0) {
            // A cooldown of 3 is ready on the third call, since the step from 1 to 0 falls through
            // to the checks below. A circle holding fire stays at zero and is ready once its plain
            // move ends.
            --u.attack_cooldown;
            if (u.attack_cooldown != 0) continue;
        }
        if (u.destination && !u.target && !u.attack_moving) continue;  // a plain move holds fire
        // Stores the unit's index, so game.units must keep its order until the shots are fired.
        scratch.shooters.push_back(CircleShooter{static_cast<uint32_t>(i), Vec2{u.x, u.y}, 12, u.owner, u.target});
    }
}

void advance_tick(Game& game) {
    // 1. A finished match stands still.
    if (!game.is_running()) return;

    // 2. Drain both queues before applying either.
    game.drained_player.clear();
    game.drained_ai.clear();
    // The swap leaves the live queue empty and reuses both buffers. The drained list must be
    // cleared first, or last tick's commands would return to the queue.
    game.drained_player.swap(game.player_command_queue);
    game.drained_ai.swap(game.ai_command_queue);
    game.unit_index.rebuild(game.units);
    apply_commands(game, game.drained_player, 24);
    apply_commands(game, game.drained_ai, 80);
    game.drained_player.clear();
    game.drained_ai.clear();

    // 3-6. First unit grid, node control, income on even ticks, production.
    rebuild_unit_grid(game.unit_grid, game.units);
    update_node_control(game.map.resource_nodes, game.units, game.unit_grid);
    if (game.tick % 2 == 0) pay_income(game);
    run_production(game);

    // 7. A changed building set invalidates blocking, flow fields and the building grid.
    if (game.buildings_dirty) {
        rebuild_blocked_grid(game.map, game.buildings);
        clear_flow_field_cache(game.flow_cache);
        rebuild_building_grid(game.building_grid, game.buildings);
        game.buildings_dirty = false;
    }

    // 8-9. Level table, movement.
    build_level_table(game, game.levels);
    // The level table is built once per tick and also passed to shots, projectiles and melee, so a
    // producer destroyed in combat still counts until the next tick.
    move_units(game, game.levels);

    // 10-11. Second unit grid, stars.
    rebuild_unit_grid(game.unit_grid_moved, game.units);
    // Stars query the second grid because the first still holds positions from before movement.
    drop_star_aggro(game.stars, game.units, game.unit_grid_moved);
    move_stars(game.stars, game.units, game.map, game.unit_grid_moved);
    resolve_star_melee(game.stars, game.units, game.map, game.unit_grid_moved);
    fire_star_volleys(game.stars, game.units, game.map, game.unit_grid_moved, game.projectiles);
    fire_star_pulses(game.stars, game.units, game.unit_grid_moved);

    // 12-13. Circle readiness, ranged combat.
    ready_circles(game);
    fire_circle_shots(game, game.levels);
    fire_arrow_towers(game);
    // Taken before projectiles and melee so that losses from either show up as a changed count;
    // the rebuild then waits for step 7 of the next tick.
    const size_t buildings_before = game.buildings.size();
    advance_projectiles(game, game.levels);

    // 14. Melee, removal of the dead, elimination.
    const uint32_t producers_removed = resolve_melee(game, game.levels);
    if (game.buildings.size() != buildings_before) game.buildings_dirty = true;
    eliminate_seats(game, producers_removed);

    // 15-16. Dead stars drop loot; pickups.
    drop_dead_star_loot(game);
    pick_up_dropped_items(game.dropped_items, game.units, game.buffs);

    // 17. Periodic effects.
    pay_pending_hematite(game);
    // Tick 0 passes both this test and the next, whereas the star spawn excludes it explicitly.
    if (game.tick % 30 == 0) regenerate_units(game);
    if (game.tick % 24 == 0) apply_healing_aura(game);
    if (game.tick > 0 && game.tick % 1200 == 0) spawn_star(game);

    // 18-20. Win check, scores, runaway leader.
    check_win(game);
    // A tick that decides the match still runs to its end, so the scores include it; the following
    // call returns at once.
    game.scores = compute_scores(game);
    update_runaway_leader(game);

    // 21. Tick counter and checksum hook.
    game.tick = wrap_add(game.tick, 1U);
    // Tested after the increment: the first sum is stored under tick 24, once ticks 0 to 23 have
    // run.
    if (game.checksums && game.tick % 24 == 0) {
        const uint64_t sum = compute_checksum(game);
        game.checksums->emplace_back(game.tick, sum);
    }
}

}  // namespace quillmar
