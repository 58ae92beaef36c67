// The fixed numbers that Python reads: the module constants and the rules
// tables of game_specs() and economy_constants(). Values the engine already
// names are taken from its headers; the rest are written here once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "betting.h"
#include "combat.h"
#include "command.h"
#include "entity.h"
#include "fow.h"
#include "resource.h"
#include "game.h"
#include "types.h"

namespace quillmar::pyapi {

// Chips of the betting layer (blinds and minimum raise come from the hand).
inline constexpr int32_t kStartingBankroll = 1000;
using quillmar::kBigBlind;
using quillmar::kMinRaise;
using quillmar::kSmallBlind;

inline constexpr uint8_t kMaxMulliganCards = 2;

// Rows of the array observations and action tables.
inline constexpr uint64_t kMaxUnits = 512;
// Taken from the engine's seat limit, so the two cannot drift apart.
inline constexpr uint64_t kMaxPlayers = kMaxSeats;
inline constexpr uint64_t kMaxBuildings = 8;
inline constexpr uint64_t kMaxStars = 16;
inline constexpr uint64_t kMaxResourceNodes = 32;
inline constexpr uint64_t kMaxDroppedItems = 32;

// state_dict in views.cpp reports the world size with its own 2500.0f literals, so a new size has
// to be entered there as well.
inline constexpr float kWorldWidth = 2500.0f;
inline constexpr float kWorldHeight = 2500.0f;

// Keys of the tables, in enumeration order.
inline constexpr std::array<const char*, kUnitTypeCount> kUnitKeys{"square", "circle", "triangle"};
// The order is that of BuildingKind, and the first three stand at the index of the unit they
// produce. buildings_dict relies on both, so a new kind goes after the producers and needs a row
// in kBuildingRules.
inline constexpr std::array<const char*, 5> kBuildingKeys{"squarracks", "circhery", "triables", "hematite",
                                                          "arrow_tower"};
// The position is the UpgradeKind value; kUpgradeRules and kUpgradeBaseCost are read with the same
// index.
inline constexpr std::array<const char*, kUpgradeKindCount> kUpgradeKeys{
    "spawn_rate", "weapon_damage", "armor", "move_speed", "mining_rate", "healing_aura"};

// The rows of kUnitRules fill this struct by position, so adding or moving a field means editing
// the three rows too.
struct UnitRules {
    int32_t max_hp;
    int32_t attack;
    float speed;
    int32_t cost;  // reported only: production charges per paid step
    uint32_t production_ticks;
    float attack_range;
    float vision;
    float building_damage_mult;
    // units_dict turns this into the key of the beaten type, not its number.
    UnitType beats;
};

// The beats column forms a cycle: Square beats Triangle, Triangle beats Circle, Circle beats
// Square. The casts report attack as a whole number and drop any fraction the engine's value has.
inline constexpr std::array<UnitRules, kUnitTypeCount> kUnitRules{{
    {kUnitBaseHp[idx(UnitType::Square)], static_cast<int32_t>(kUnitAttack[0]), 1.5f, 75, kBaseProductionSteps, 3.0f,
     kUnitVision[0], 2.0f, UnitType::Triangle},
    {kUnitBaseHp[idx(UnitType::Circle)], static_cast<int32_t>(kUnitAttack[1]), 1.875f, 75, kBaseProductionSteps,
     105.0f, kUnitVision[1], 0.2f, UnitType::Square},
    {kUnitBaseHp[idx(UnitType::Triangle)], static_cast<int32_t>(kUnitAttack[2]), 3.125f, 100, kBaseProductionSteps,
     3.0f, kUnitVision[2], 0.2f, UnitType::Circle},
}};

// Type factors of melee strikes.
inline constexpr float kRpsWinMult = 1.5f;
inline constexpr float kRpsLoseMult = 0.5f;
inline constexpr float kRpsNeutralMult = 1.0f;

// MoveSpeed has to stay last: the circhery's row in kBuildingRules takes the first three entries
// to leave it out.
inline constexpr std::array<UpgradeKind, 4> kProducerUpgrades{UpgradeKind::SpawnRate, UpgradeKind::WeaponDamage,
                                                             UpgradeKind::Armor, UpgradeKind::MoveSpeed};
inline constexpr std::array<UpgradeKind, 2> kHematiteUpgrades{UpgradeKind::MiningRate, UpgradeKind::HealingAura};

// The span does not own its elements. It points into the constant arrays above, which live as long
// as the program; a temporary list here would dangle.
struct BuildingRules {
    float vision;
    std::span<const UpgradeKind> valid_upgrades;
};

// Rows follow BuildingKind. The tower's empty span becomes an empty valid_upgrades list in Python.
inline constexpr std::array<BuildingRules, 5> kBuildingRules{{
    {kBuildingVision, kProducerUpgrades},
    {kBuildingVision, std::span<const UpgradeKind>(kProducerUpgrades).first(3)},  // no MoveSpeed for Circles
    {kBuildingVision, kProducerUpgrades},
    {kBuildingVision, kHematiteUpgrades},
    {kTowerVision, {}},
}};

// buildings_dict adds these four values to the arrow tower's entry.
inline constexpr float kTowerFireRange = 180.0f;
inline constexpr int32_t kTowerArrowCount = 3;
inline constexpr int32_t kTowerArrowDamage = 15;
inline constexpr uint32_t kTowerFireCooldown = 24;

// The unit of per_level depends on the upgrade: 0.15 is a fraction, 2.0 is a flat amount, and the
// one-time aura has 0. The effect text repeats the number by hand, so 0.08 and "+8%" have to be
// changed together.
struct UpgradeRules {
    int32_t base_cost;
    std::optional<uint32_t> max_level;
    float per_level;
    const char* effect;
};

inline constexpr std::array<UpgradeRules, kUpgradeKindCount> kUpgradeRules{{
    {kUpgradeBaseCost[0], std::nullopt, 0.15f, "production interval -15% per level (floor 0.30x)"},
    {kUpgradeBaseCost[1], std::nullopt, 0.1f, "attack +10% per level"},
    {kUpgradeBaseCost[2], std::nullopt, 2.0f, "flat damage reduction +2 per level"},
    {kUpgradeBaseCost[3], std::nullopt, 0.08f, "move speed +8% per level"},
    {kUpgradeBaseCost[4], std::nullopt, 0.25f, "hematite income +25% per level"},
    {kUpgradeBaseCost[5], 1u, 0.0f, "enables base healing aura (one-time)"},
}};

// Another name for the engine's step cost, reported by game_specs() as spawn_cost_per_tick.
inline constexpr int32_t kSpawnCostPerTick = kProductionStepCost;

inline constexpr float kUnitRadius = 5.0f;  // reported only
inline constexpr float kBuildingRadius = 25.0f;
inline constexpr float kCaptureRadius = kNodeCaptureRadius;

}  // namespace quillmar::pyapi
