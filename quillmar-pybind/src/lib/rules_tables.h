// The fixed numbers that Python reads: the module constants and the rules
// tables of game_specs() and economy_constants(). Values the engine already
// names are taken from its headers; the rest are written here once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "entity.h"
#include "game.h"
#include "types.h"

namespace quillmar::pyapi {

// Chips of the betting layer.
inline constexpr int32_t kStartingBankroll = 1000;
inline constexpr int32_t kSmallBlind = 50;
inline constexpr int32_t kBigBlind = 100;
inline constexpr int32_t kMinRaise = 100;

inline constexpr uint8_t kMaxMulliganCards = 2;

// Rows of the array observations and action tables.
inline constexpr uint64_t kMaxUnits = 512;
inline constexpr uint64_t kMaxPlayers = kMaxSeats;
inline constexpr uint64_t kMaxBuildings = 8;
inline constexpr uint64_t kMaxStars = 16;
inline constexpr uint64_t kMaxResourceNodes = 32;
inline constexpr uint64_t kMaxDroppedItems = 32;

inline constexpr float kWorldWidth = 2500.0f;
inline constexpr float kWorldHeight = 2500.0f;

// Keys of the tables, in enumeration order.
inline constexpr std::array<const char*, kUnitTypeCount> kUnitKeys{"square", "circle", "triangle"};
inline constexpr std::array<const char*, 5> kBuildingKeys{"squarracks", "circhery", "triables", "hematite",
                                                          "arrow_tower"};
inline constexpr std::array<const char*, kUpgradeKindCount> kUpgradeKeys{
    "spawn_rate", "weapon_damage", "armor", "move_speed", "mining_rate", "healing_aura"};

struct UnitRules {
    int32_t max_hp;
    int32_t attack;
    float speed;
    int32_t cost;  // reported only: production charges per paid step
    uint32_t production_ticks;
    float attack_range;
    float vision;
    float building_damage_mult;
    UnitType beats;
};

inline constexpr std::array<UnitRules, kUnitTypeCount> kUnitRules{{
    {kUnitBaseHp[idx(UnitType::Square)], 15, 1.5f, 75, 48, 3.0f, 160.0f, 2.0f, UnitType::Triangle},
    {kUnitBaseHp[idx(UnitType::Circle)], 12, 1.875f, 75, 48, 105.0f, 130.0f, 0.2f, UnitType::Square},
    {kUnitBaseHp[idx(UnitType::Triangle)], 15, 3.125f, 100, 48, 3.0f, 200.0f, 0.2f, UnitType::Circle},
}};

// Type factors of melee strikes.
inline constexpr float kRpsWinMult = 1.5f;
inline constexpr float kRpsLoseMult = 0.5f;
inline constexpr float kRpsNeutralMult = 1.0f;

inline constexpr std::array<UpgradeKind, 4> kProducerUpgrades{UpgradeKind::SpawnRate, UpgradeKind::WeaponDamage,
                                                             UpgradeKind::Armor, UpgradeKind::MoveSpeed};
inline constexpr std::array<UpgradeKind, 2> kHematiteUpgrades{UpgradeKind::MiningRate, UpgradeKind::HealingAura};

struct BuildingRules {
    float vision;
    std::span<const UpgradeKind> valid_upgrades;
};

inline constexpr std::array<BuildingRules, 5> kBuildingRules{{
    {140.0f, kProducerUpgrades},
    {140.0f, std::span<const UpgradeKind>(kProducerUpgrades).first(3)},  // no MoveSpeed for Circles
    {140.0f, kProducerUpgrades},
    {140.0f, kHematiteUpgrades},
    {200.0f, {}},
}};

inline constexpr float kTowerFireRange = 180.0f;
inline constexpr int32_t kTowerArrowCount = 3;
inline constexpr int32_t kTowerArrowDamage = 15;
inline constexpr uint32_t kTowerFireCooldown = 24;

struct UpgradeRules {
    int32_t base_cost;
    std::optional<uint32_t> max_level;
    float per_level;
    const char* effect;
};

inline constexpr std::array<UpgradeRules, kUpgradeKindCount> kUpgradeRules{{
    {150, std::nullopt, 0.15f, "production interval -15% per level (floor 0.30x)"},
    {200, std::nullopt, 0.1f, "attack +10% per level"},
    {200, std::nullopt, 2.0f, "flat damage reduction +2 per level"},
    {250, std::nullopt, 0.08f, "move speed +8% per level"},
    {100, std::nullopt, 0.25f, "hematite income +25% per level"},
    {500, 1u, 0.0f, "enables base healing aura (one-time)"},
}};

inline constexpr int32_t kSpawnCostPerTick = 3;

inline constexpr float kUnitRadius = 5.0f;  // reported only
inline constexpr float kBuildingRadius = 25.0f;
inline constexpr float kCaptureRadius = 120.0f;

}  // namespace quillmar::pyapi
