// Map questions shared by LocalGame and QuillmarEnv: the static map
// dictionary and one seat's visibility grid as a list.
#pragma once

#include <cstdint>

#include "game.h"
#include "layer/handle.h"

namespace quillmar::pyapi {

// world_width, world_height, cell_size, grid_width, grid_height, terrain
// (row-major ints), spawn_positions ((x, y) per seat), resource_nodes
// ({x, y, richness} in map order), in this key order.
py::Ref map_info_dict(const GameMap& map);

// The seat's visible grid this tick as 0/1 ints, row-major. A seat that takes
// no part in the match has an empty grid and reads all ones; a seat of 8 or
// more is an internal fault.
py::Ref fow_list(const Game& game, uint64_t seat);

}  // namespace quillmar::pyapi
