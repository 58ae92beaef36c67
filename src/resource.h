// Economy: resource-node control, income and production.
#pragma once

#include <vector>

#include "entity.h"
#include "map.h"

namespace quillmar {

struct Game;

inline constexpr float kNodeCaptureRadius = 120.0f;
inline constexpr int32_t kProductionStepCost = 3;
inline constexpr uint32_t kBaseProductionSteps = 48;
inline constexpr uint32_t kMinProductionSteps = 15;
inline constexpr float kSpawnOffset = 32.0f;

// Units made this tick, appended to the unit list after the building walk.
struct EconomyScratch {
    std::vector<Unit> produced;
};

void update_node_control(std::vector<ResourceNode>& nodes, const std::vector<Unit>& units, const SpatialGrid& grid);
void pay_income(Game& game);
void run_production(Game& game);

// Steps a producer needs per unit at a SpawnRate level and spawn-rate multiplier.
uint32_t production_threshold(uint32_t spawn_rate_level, float spawn_rate_mult);
// Resources paid for each odd production step.
int32_t production_step_cost(float cost_multiplier);

}  // namespace quillmar
