#include "map.h"

namespace quillmar {

// Placeholder until the generator lands: flat ground, spawns from the
// fallback table.
GameMap generate_map(uint64_t, float world_width, float world_height, uint64_t seats, const TerrainConfig&) {
    static constexpr std::array<Vec2, 8> kTable{{{150, 150}, {1250, 150}, {2350, 150}, {2350, 750},
                                                 {2350, 1350}, {1250, 1350}, {150, 1350}, {150, 750}}};
    GameMap map;
    map.num_players = clamp_seats(seats);
    map.world_width = world_width;
    map.world_height = world_height;
    map.grid_width = f2u64(world_width / kCellSize);
    map.grid_height = f2u64(world_height / kCellSize);
    map.terrain.assign(map.grid_width * map.grid_height, TerrainCell::Ground);
    map.blocked = BlockedGrid{map.grid_width, map.grid_height, std::vector<uint8_t>(map.grid_width * map.grid_height)};
    for (size_t i = 0; i < map.num_players; ++i) map.spawn_positions.push_back(kTable[i]);
    return map;
}

bool is_hill_at(const GameMap& map, float x, float y) {
    const Cell c = cell_of(x, y, map.cell_size);
    return map.in_grid(c.x, c.y) && map.at(c.x, c.y) == TerrainCell::Hill;
}

}  // namespace quillmar
