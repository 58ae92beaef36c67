// Neutral stars: aggro, chase, melee, volleys and pulses.
#pragma once

#include <vector>

#include "entity.h"
#include "map.h"

namespace quillmar {

void drop_star_aggro(std::vector<Star>& stars, const std::vector<Unit>& units, const SpatialGrid& grid);
void move_stars(std::vector<Star>& stars, const std::vector<Unit>& units, const GameMap& map, const SpatialGrid& grid);
void resolve_star_melee(std::vector<Star>& stars, std::vector<Unit>& units, const GameMap& map, const SpatialGrid& grid);
void fire_star_volleys(std::vector<Star>& stars, const std::vector<Unit>& units, const GameMap& map,
                       const SpatialGrid& grid, std::vector<Projectile>& projectiles);
void fire_star_pulses(std::vector<Star>& stars, std::vector<Unit>& units, const SpatialGrid& grid);

}  // namespace quillmar
