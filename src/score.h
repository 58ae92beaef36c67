// Per-seat scores and the runaway-leader test.
#pragma once

#include <array>
#include <cstdint>

#include "types.h"

namespace quillmar {

struct Game;

std::array<uint32_t, kMaxSeats> compute_scores(const Game& game);
void update_runaway_leader(Game& game);

}  // namespace quillmar
