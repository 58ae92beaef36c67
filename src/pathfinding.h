// Blocked cells, mountain clearance and cached flow fields toward goal cells.
#pragma once

#include <cstdint>
#include <vector>

#include "entity.h"
#include "map.h"

namespace quillmar {

// TODO(pathfinding): fill in.
struct ClearanceField {};
struct FlowField {};
struct FlowFieldCache {};
struct FlowFieldScratch {};

void rebuild_blocked_grid(GameMap& map, const std::vector<Building>& buildings);
ClearanceField compute_clearance_field(const GameMap& map);
FlowFieldScratch new_flow_field_scratch(int32_t width, int32_t height);
void clear_flow_field_cache(FlowFieldCache& cache);
Vec2 nearest_non_mountain_point(Vec2 point, const GameMap& map);
Cell nearest_walkable_cell(Cell cell, const GameMap& map);

}  // namespace quillmar
