#include "movement.h"

#include "game.h"

namespace quillmar {

void move_units(Game&, const LevelTable&) {}

}  // namespace quillmar
