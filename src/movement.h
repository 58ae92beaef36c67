// Unit movement: targets, acquisition, steering and separation.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

namespace quillmar {

struct Game;

// TODO(movement): per-unit working lists reused from tick to tick.
struct MovementScratch {};

void move_units(Game& game, const LevelTable& levels);

}  // namespace quillmar
