// Small builders shared by the engine tests.
#pragma once

#include <stdexcept>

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

}  // namespace quillmar::testing
