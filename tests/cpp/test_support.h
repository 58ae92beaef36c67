// Small builders shared by the engine tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "checksum.h"
#include "game.h"

namespace quillmar::testing {

// A match on flat ground with its generated spawns, buildings and stars.
inline Game flat_game(uint64_t seats = 2, WinCondition win = WinCondition::Never, uint64_t seed = 21) {
    TerrainConfig terrain;
    terrain.flat_terrain = true;
    ScenarioConfig scenario;
    scenario.win_condition = win;
    return new_game(seed, 2500.0f, 2500.0f, seats, terrain, scenario);
}

inline Unit& add_unit(Game& g, uint8_t owner, UnitType type, float x, float y, int32_t hp = -1) {
    Unit u;
    u.id = g.next_entity_id++;
    u.owner = owner;
    u.unit_type = type;
    u.x = u.prev_x = x;
    u.y = u.prev_y = y;
    u.hp = hp < 0 ? kUnitBaseHp[idx(type)] : hp;
    g.units.push_back(u);
    return g.units.back();
}

// Sets the terrain of the cell holding the point.
inline void set_terrain(Game& g, float x, float y, TerrainCell t) {
    const Cell c = cell_of(x, y);
    g.map.terrain.at(static_cast<size_t>(c.y) * g.map.grid_width + static_cast<size_t>(c.x)) = t;
}

inline Building& building_of(Game& g, uint8_t owner, BuildingKind kind) {
    for (Building& b : g.buildings)
        if (b.owner == owner && b.kind == kind) return b;
    throw std::runtime_error("no such building");
}

// The same match with every entity and resource node taken away, so a case
// builds exactly the state it needs.
inline Game empty_flat_game(uint64_t seats = 2, WinCondition win = WinCondition::Never) {
    Game g = flat_game(seats, win);
    g.units.clear();
    g.buildings.clear();
    g.stars.clear();
    g.projectiles.clear();
    g.dropped_items.clear();
    g.map.resource_nodes.clear();
    return g;
}

inline Building& add_building(Game& g, uint8_t owner, BuildingKind kind, float x, float y) {
    Building b;
    b.id = g.next_entity_id++;
    b.owner = owner;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.hp = building_max_hp(kind);
    g.buildings.push_back(b);
    return g.buildings.back();
}

inline Star& add_star(Game& g, StarTier tier, float x, float y) {
    g.stars.push_back(new_star(g.next_entity_id++, tier, x, y));
    return g.stars.back();
}

// The grids the combat passes read, as the tick builds them before combat.
inline void rebuild_combat_grids(Game& g) {
    rebuild_unit_grid(g.unit_grid_moved, g.units);
    rebuild_building_grid(g.building_grid, g.buildings);
}

// The fixed order stream of a scripted match: at tick 0 every producer is
// switched on; every 100 ticks each seat attack-moves all its units toward the
// next seat's spawn, and from tick 300 on, every 300 ticks, tries to buy a
// SpawnRate level on each of its producers.
inline std::vector<PlayerCommand> scripted_orders(const Game& g) {
    std::vector<PlayerCommand> out;
    if (g.tick == 0) {
        for (const Building& b : g.buildings)
            if (is_producer(b.kind)) out.push_back({b.owner, ToggleSpawn{b.id, true}});
    }
    if (g.tick % 100 != 0) return out;
    for (size_t s = 0; s < g.num_players; ++s) {
        const auto seat = static_cast<uint8_t>(s);
        AttackMoveGroup group;
        for (const Unit& u : g.units)
            if (u.owner == seat) group.unit_ids.push_back(u.id);
        group.target = g.map.spawn_positions.at((s + 1) % g.num_players);
        if (!group.unit_ids.empty()) out.push_back({seat, std::move(group)});
        if (g.tick == 0 || g.tick % 300 != 0) continue;
        for (const Building& b : g.buildings)
            if (b.owner == seat && is_producer(b.kind)) out.push_back({seat, Upgrade{b.id, UpgradeKind::SpawnRate}});
    }
    return out;
}

// One stepping call as the module makes it: queue, tick, refresh every seat's fog.
inline void step_with_fog(Game& g, std::vector<PlayerCommand> orders) {
    if (!orders.empty()) queue_player_commands(g, std::move(orders));
    advance_tick(g);
    for (size_t s = 0; s < g.num_players; ++s) update_fog_of_war(g, static_cast<uint8_t>(s));
}

// Plays the scripted stream for up to `ticks` ticks, recording from the start,
// and returns the checksums taken. The example program prints the same list.
inline std::vector<std::pair<uint32_t, uint64_t>> play_scripted_match(Game& g, uint64_t ticks) {
    begin_replay_recording(g);
    for (uint64_t t = 0; t < ticks && g.is_running(); ++t) step_with_fog(g, scripted_orders(g));
    return take_checksums(g);
}

}  // namespace quillmar::testing
