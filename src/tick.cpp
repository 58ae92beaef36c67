#include "tick.h"

#include "game.h"

namespace quillmar {

void pay_pending_hematite(Game&) {}
void regenerate_units(Game&) {}
void apply_healing_aura(Game&) {}
void spawn_star(Game&) {}

}  // namespace quillmar
