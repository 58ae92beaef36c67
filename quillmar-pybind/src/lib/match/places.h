// Finishing places of a match's seats, competition style (1, 2, 2, 4).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillmar {

struct Game;

// Seats still in (alive and not folded) share place 1; the others rank by
// elimination tick, later first; seats without a recorded tick come last.
// Folded entries at or beyond the seat count change nothing.
std::vector<uint8_t> compute_finishing_ranks(const Game& game, std::span<const uint64_t> folded, size_t num_players);

}  // namespace quillmar
