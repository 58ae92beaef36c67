#include "star.h"

namespace quillmar {

void drop_star_aggro(std::vector<Star>&, const std::vector<Unit>&, const SpatialGrid&) {}
void move_stars(std::vector<Star>&, const std::vector<Unit>&, const GameMap&, const SpatialGrid&) {}
void resolve_star_melee(std::vector<Star>&, std::vector<Unit>&, const GameMap&, const SpatialGrid&) {}
void fire_star_volleys(std::vector<Star>&, const std::vector<Unit>&, const GameMap&, const SpatialGrid&,
                       std::vector<Projectile>&) {}
void fire_star_pulses(std::vector<Star>&, std::vector<Unit>&, const SpatialGrid&) {}

}  // namespace quillmar
