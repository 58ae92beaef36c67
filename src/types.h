// The shared vocabulary of the engine: identifiers, enumerations and points.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillmar {

using EntityId = uint32_t;

inline constexpr size_t kMaxSeats = 8;
inline constexpr float kCellSize = 20.0f;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

enum class UnitType : uint8_t { Square = 0, Circle = 1, Triangle = 2 };
enum class BuildingKind : uint8_t { Squarracks = 0, Circhery = 1, Triables = 2, Hematite = 3, ArrowTower = 4 };
enum class StarTier : uint8_t { Weak = 0, Medium = 1, Strong = 2 };
enum class UpgradeKind : uint8_t { SpawnRate = 0, WeaponDamage = 1, Armor = 2, MoveSpeed = 3, MiningRate = 4, HealingAura = 5 };
enum class Stance : uint8_t { Attack = 0, Defensive = 1 };
enum class Spacing : uint8_t { Normal = 0, Tactical = 1 };
enum class WinCondition : uint8_t { DestroyMilitaryBuildings = 0, EliminateAllUnits = 1, Never = 2 };
enum class TerrainCell : uint8_t { Ground = 0, Hill = 1, Mountain = 2, Slope = 3 };

inline constexpr size_t kUnitTypeCount = 3;
inline constexpr size_t kUpgradeKindCount = 6;

constexpr size_t idx(UnitType t) { return static_cast<size_t>(t); }
constexpr size_t idx(BuildingKind k) { return static_cast<size_t>(k); }
constexpr size_t idx(StarTier t) { return static_cast<size_t>(t); }
constexpr size_t idx(UpgradeKind k) { return static_cast<size_t>(k); }

constexpr bool is_producer(BuildingKind k) { return static_cast<uint8_t>(k) < 3; }

// Per-seat upgrade levels copied from the producers every tick:
// WeaponDamage by unit type, then Armor, then MoveSpeed.
struct SeatLevels {
    std::array<uint32_t, 9> v{};
    uint32_t weapon(UnitType t) const { return v[idx(t)]; }
    uint32_t armor(UnitType t) const { return v[3 + idx(t)]; }
    uint32_t move_speed(UnitType t) const { return v[6 + idx(t)]; }
};
using LevelTable = std::array<SeatLevels, kMaxSeats>;

// A broken invariant of the engine (an index beyond a table, a required value
// absent). The Python layer turns it into its own fault exception.
struct EngineFault : std::logic_error {
    using std::logic_error::logic_error;
};

[[noreturn]] inline void fault(const std::string& what) { throw EngineFault(what); }

// Bounds-checked access to a per-seat or per-entity table.
template <typename Table>
auto& at_checked(Table& table, size_t i, const char* what) {
    if (i >= table.size()) fault(std::string(what) + " index out of range");
    return table[i];
}

}  // namespace quillmar
