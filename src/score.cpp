#include "score.h"

#include "game.h"

namespace quillmar {

std::array<uint32_t, kMaxSeats> compute_scores(const Game& game) { return game.scores; }
void update_runaway_leader(Game&) {}

}  // namespace quillmar
