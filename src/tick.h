// Periodic effects of the tick: Hematite payout, regeneration, healing aura
// and the spawning of new stars.
#pragma once

namespace quillmar {

struct Game;

void pay_pending_hematite(Game& game);
void regenerate_units(Game& game);
void apply_healing_aura(Game& game);
void spawn_star(Game& game);

}  // namespace quillmar
