// Economy: resource-node control, income and production.
#pragma once

#include <vector>

#include "entity.h"
#include "map.h"

namespace quillmar {

struct Game;

void update_node_control(std::vector<ResourceNode>& nodes, const std::vector<Unit>& units, const SpatialGrid& grid);
void pay_income(Game& game);
void run_production(Game& game);

}  // namespace quillmar
