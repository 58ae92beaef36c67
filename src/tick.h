// Periodic effects of the tick: Hematite payout, regeneration, healing aura
// and the spawning of new stars.
#pragma once

#include <cstdint>
#include <vector>

#include "entity.h"

namespace quillmar {

struct Game;

struct HealingAuraCentre {
    uint8_t owner = 0;
    Vec2 centre;
};

// Working list of the aura tick, kept for its capacity.
struct PeriodicScratch {
    std::vector<HealingAuraCentre> aura_centres;
};

inline constexpr float kHealingAuraRadiusSq = 14400.0f;
inline constexpr float kStarSpawnClearanceSq = 160000.0f;
inline constexpr int kStarSpawnTries = 50;

void pay_pending_hematite(Game& game);
void regenerate_units(Game& game);
void healing_aura_centres(const std::vector<Building>& buildings, std::vector<HealingAuraCentre>& out);
void apply_healing_aura(Game& game);
void spawn_star(Game& game);

}  // namespace quillmar
