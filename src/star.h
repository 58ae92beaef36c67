// Neutral stars: aggro, chase, melee, volleys and pulses.
#pragma once

#include <cstdint>
#include <vector>

#include "entity.h"
#include "map.h"

namespace quillmar {

// Per-tier rules, indexed by StarTier.
inline constexpr std::array<float, 3> kStarMeleeDamage{15.0f, 25.0f, 40.0f};
inline constexpr float kStarMeleeReach = 51.0f;
inline constexpr uint32_t kStarMeleeCooldown = 18;
inline constexpr float kStarLeash = 200.0f;  // chase and aggro radius around home
inline constexpr std::array<uint32_t, 3> kStarVolleyShots{0, 2, 3};
inline constexpr std::array<int32_t, 3> kStarVolleyDamage{0, 18, 30};
inline constexpr float kStarVolleyRange = 120.0f;
inline constexpr uint32_t kStarVolleyCooldown = 24;
inline constexpr std::array<uint32_t, 3> kStarPulseCharge{0, 150, 120};
inline constexpr std::array<float, 3> kStarPulseRadius{0.0f, 90.0f, 120.0f};
inline constexpr std::array<int32_t, 3> kStarPulseDamage{0, 35, 70};

struct DeadStar {
    float x = 0.0f;
    float y = 0.0f;
    StarTier tier = StarTier::Weak;
    friend bool operator==(const DeadStar&, const DeadStar&) = default;
};

// Clears aggro when no unit of the aggro seat stands within 200 of home.
void drop_star_aggro(std::vector<Star>& stars, const std::vector<Unit>& units, const SpatialGrid& grid);
// Aggroed stars chase the aggro seat near home; the others walk home.
void move_stars(std::vector<Star>& stars, const std::vector<Unit>& units, const GameMap& map, const SpatialGrid& grid);
// Strikes the nearest unit of the aggro seat within 51, with half splash on
// every other unit that close.
void resolve_star_melee(std::vector<Star>& stars, std::vector<Unit>& units, const GameMap& map, const SpatialGrid& grid);
// Medium and Strong stars fire neutral shots at the aggro seat within 120.
void fire_star_volleys(std::vector<Star>& stars, const std::vector<Unit>& units, const GameMap& map,
                       const SpatialGrid& grid, std::vector<Projectile>& projectiles);
// Medium and Strong stars charge and release an area pulse while aggroed.
void fire_star_pulses(std::vector<Star>& stars, std::vector<Unit>& units, const SpatialGrid& grid);
// Replaces out with the stars whose hp is below 1, in list order.
void dead_stars(const std::vector<Star>& stars, std::vector<DeadStar>& out);

}  // namespace quillmar
