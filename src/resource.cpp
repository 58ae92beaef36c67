#include "resource.h"

#include "game.h"

namespace quillmar {

void update_node_control(std::vector<ResourceNode>&, const std::vector<Unit>&, const SpatialGrid&) {}
void pay_income(Game&) {}
void run_production(Game&) {}

}  // namespace quillmar
