// Entity records of a match and the spatial grid that answers proximity
// queries over them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "types.h"

namespace quillmar {

struct Unit {
    EntityId id = 0;
    uint8_t owner = 0;
    UnitType unit_type = UnitType::Square;
    float x = 0.0f;
    float y = 0.0f;
    float prev_x = 0.0f;
    float prev_y = 0.0f;
    float facing = 0.0f;
    int32_t hp = 0;
    std::optional<Vec2> destination;
    std::optional<EntityId> target;
    std::optional<Vec2> return_point;
    std::optional<Vec2> patrol_origin;
    std::optional<Vec2> formation_offset;
    uint32_t attack_cooldown = 0;
    uint32_t attack_timer = 0;
    bool attack_moving = false;
    Stance stance = Stance::Attack;
    Spacing spacing = Spacing::Normal;
    friend bool operator==(const Unit&, const Unit&) = default;
};

inline constexpr std::array<int32_t, 3> kUnitBaseHp{100, 60, 100};

struct Building {
    EntityId id = 0;
    uint8_t owner = 0;
    BuildingKind kind = BuildingKind::Squarracks;
    float x = 0.0f;
    float y = 0.0f;
    int32_t hp = 0;
    std::array<uint32_t, kUpgradeKindCount> upgrades{};
    bool spawn_toggle = false;
    uint32_t spawn_progress = 0;
    uint32_t tower_cooldown = 0;
    uint32_t level(UpgradeKind k) const { return upgrades[idx(k)]; }
    friend bool operator==(const Building&, const Building&) = default;
};

inline constexpr int32_t kBuildingMaxHp = 1500;
inline constexpr int32_t kTowerMaxHp = 800;
inline int32_t building_max_hp(BuildingKind k) { return k == BuildingKind::ArrowTower ? kTowerMaxHp : kBuildingMaxHp; }

struct Star {
    float x = 0.0f;
    float y = 0.0f;
    float home_x = 0.0f;
    float home_y = 0.0f;
    EntityId id = 0;
    int32_t hp = 0;
    int32_t max_hp = 0;
    uint32_t melee_cooldown = 0;
    uint32_t volley_cooldown = 0;
    uint32_t pulse_charge = 0;
    uint32_t pulse_cooldown = 0;
    StarTier tier = StarTier::Weak;
    bool is_aggroed = false;
    uint8_t aggro_seat = 0;
    friend bool operator==(const Star&, const Star&) = default;
};

inline constexpr std::array<int32_t, 3> kStarMaxHp{300, 750, 1500};
inline constexpr std::array<uint32_t, 3> kStarPulseCooldown{0, 300, 240};

// A new star at its home, as set-up and the periodic spawn make it.
inline Star new_star(EntityId id, StarTier tier, float x, float y) {
    Star s;
    s.x = x;
    s.y = y;
    s.home_x = x;
    s.home_y = y;
    s.id = id;
    s.tier = tier;
    s.hp = kStarMaxHp[idx(tier)];
    s.max_hp = s.hp;
    s.pulse_cooldown = kStarPulseCooldown[idx(tier)];
    return s;
}

struct Projectile {
    Vec2 position;
    Vec2 velocity;
    int32_t damage = 0;
    uint32_t ticks_left = 0;
    float building_factor = 1.0f;
    float splash_radius = 0.0f;
    std::optional<uint8_t> source_seat;  // absent for a star's shot
    bool from_hill = false;
    bool splash = false;
    friend bool operator==(const Projectile&, const Projectile&) = default;
};

// Uniform buckets of entity indices. Positions are multiplied by the inverse
// cell size, never divided by the cell size.
struct SpatialGrid {
    std::vector<std::vector<uint32_t>> cells;  // entry row * width + col
    std::vector<uint32_t> used_cells;          // non-empty cells, in first-use order
    uint64_t width = 0;
    uint64_t height = 0;
    float inv_cell_size = 0.0f;
};

// A grid of the given inverse cell size covering the world with a margin of
// two cells: trunc(world * inv) + 2 per side.
SpatialGrid new_spatial_grid(float world_width, float world_height, float inv_cell_size);

void rebuild_unit_grid(SpatialGrid& grid, const std::vector<Unit>& units);
void rebuild_building_grid(SpatialGrid& grid, const std::vector<Building>& buildings);

}  // namespace quillmar
