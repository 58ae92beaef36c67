#include "pathfinding.h"

namespace quillmar {

void rebuild_blocked_grid(GameMap&, const std::vector<Building>&) {}
ClearanceField compute_clearance_field(const GameMap&) { return {}; }
FlowFieldScratch new_flow_field_scratch(int32_t, int32_t) { return {}; }
void clear_flow_field_cache(FlowFieldCache&) {}
Vec2 nearest_non_mountain_point(Vec2 point, const GameMap&) { return point; }
Cell nearest_walkable_cell(Cell cell, const GameMap&) { return cell; }

}  // namespace quillmar
