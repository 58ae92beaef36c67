// Melee and ranged combat: the shared damage rules, volleys and projectiles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "entity.h"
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

// Per-tick combat accumulators, cleared (not reallocated) each tick.
// TODO(combat): pending damage, struck flags, cleave events, ready towers.
struct CombatScratch {
    std::vector<CircleShooter> shooters;
    bool any_target = false;
};

void fire_circle_shots(Game& game, const LevelTable& levels);
void fire_arrow_towers(Game& game);
void advance_projectiles(Game& game, const LevelTable& levels);
// Returns the number of production buildings removed.
uint32_t resolve_melee(Game& game, const LevelTable& levels);
// Records seats that lost their last production building this tick.
void eliminate_seats(Game& game, uint32_t producers_removed);

}  // namespace quillmar
