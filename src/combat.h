// Melee and ranged combat: the shared damage rules, volleys and projectiles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "entity.h"
#include "item.h"
#include "types.h"

namespace quillmar {

struct Game;

struct CircleShooter {
    uint32_t unit_index = 0;
    Vec2 position;
    int32_t attack = 12;
    uint8_t owner = 0;
    std::optional<EntityId> target;
};

struct ReadyTower {
    uint32_t building_index = 0;
    uint8_t owner = 0;
    Vec2 position;
};

struct CleaveEvent {
    uint32_t attacker = 0;  // index in the unit list
    Vec2 direction;         // unit vector from the striker toward the unit it struck (or zero)
};

// Per-tick combat accumulators, cleared (not reallocated) each tick. Every
// pass gathers its hits here and changes hit points only when it ends.
struct CombatScratch {
    std::vector<int32_t> unit_damage;      // indexed like the unit list
    std::vector<int32_t> building_damage;  // indexed like the building list
    std::vector<int32_t> star_damage;      // indexed like the star list
    std::vector<std::optional<uint8_t>> star_striker;  // seat of the latest hit per star
    std::vector<bool> struck;                          // per unit: struck in the melee pass
    std::vector<CleaveEvent> cleave_events;
    std::vector<CircleShooter> shooters;
    std::vector<ReadyTower> ready_towers;
    bool any_target = false;
    // (id, index) of every unit, sorted; filled by a pass that resolves attack targets.
    std::vector<std::pair<EntityId, uint32_t>> unit_ids;
};

inline constexpr float kProjectileSpeed = 6.6675f;

// Attack of a unit type before upgrades and items.
inline constexpr std::array<float, kUnitTypeCount> kUnitAttack{15.0f, 12.0f, 15.0f};

// Sizes the per-entity lists to the current lists and zeroes everything.
void reset_combat_scratch(CombatScratch& scratch, size_t units, size_t buildings, size_t stars);

// trunc((level * 0.1 + 1) * (damage_mult * attack)), saturating.
int32_t base_damage(const PlayerBuffs& buffs, const SeatLevels& levels, UnitType type);
// 1.5 when the attacker's type beats the defender's, 0.5 the reverse, else 1.
float type_factor(UnitType attacker, UnitType defender);
// 1.25 from a hill onto lower ground, 0.75 the reverse, else 1.
float hill_factor(bool attacker_on_hill, bool target_on_hill);
// Multiplier of a melee strike against a building.
float melee_building_factor(UnitType attacker);

// Applies and consumes the pending damage of the pass: units lose the sum
// less their armour (at least 1), buildings and stars the plain sum; a star
// with a striker becomes aggroed on that seat.
void apply_pending_damage(Game& game, const LevelTable& levels);

void fire_circle_shots(Game& game, const LevelTable& levels);
void fire_arrow_towers(Game& game);
void advance_projectiles(Game& game, const LevelTable& levels);
// Returns the number of production buildings removed.
uint32_t resolve_melee(Game& game, const LevelTable& levels);
// Records seats that lost their last production building this tick.
void eliminate_seats(Game& game, uint32_t producers_removed);

}  // namespace quillmar
