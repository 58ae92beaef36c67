#include "combat.h"

#include "game.h"

namespace quillmar {

void fire_circle_shots(Game&, const LevelTable&) {}
void fire_arrow_towers(Game&) {}
void advance_projectiles(Game&, const LevelTable&) {}
uint32_t resolve_melee(Game&, const LevelTable&) { return 0; }
void eliminate_seats(Game&, uint32_t) {}

}  // namespace quillmar
