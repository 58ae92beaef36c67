// Small builders shared by the engine tests.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "checksum.h"
#include "../../examples/scripted_bot.h"
#include "game.h"

namespace quillmar::testing {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

// 64-bit FNV-1a over whole values.
struct Hash {
    uint64_t h = 14695981039346656037ULL;
    void feed(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xffU;
            h *= 1099511628211ULL;
        }
    }
    void feed(float v) { feed(uint64_t{std::bit_cast<uint32_t>(v)}); }
    void feed(int32_t v) { feed(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void feed(uint32_t v) { feed(uint64_t{v}); }
    void feed(uint8_t v) { feed(uint64_t{v}); }
    void feed(bool v) { feed(uint64_t{v ? 1U : 0U}); }
    void feed(Vec2 v) {
        feed(v.x);
        feed(v.y);
    }
    template <typename T>
    void feed(const std::optional<T>& v) {
        feed(v.has_value());
        if (v) feed(*v);
    }
};

// The fixed order stream of the example program, shared so both replay alike.
using example::play_scripted_match;
using example::scripted_orders;
using example::step_with_fog;

}  // namespace quillmar::testing
