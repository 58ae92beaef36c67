// get_state and the read-only entity views it lists.
#pragma once

#include <cstdint>
#include <vector>

#include "layer/classes.h"

namespace quillmar {
struct Game;
}

namespace quillmar::pyapi {

// The snapshot of `seat`'s view of the match. A seat of 8 or more is an
// internal fault; one from the seat count to 7 sees a seat not in play.
py::Ref state_dict(const Game& game, size_t num_players, uint64_t seat);

// One bit per cell, least significant first: ceil(n / 8) bytes.
std::vector<uint8_t> pack_bool_bits(const std::vector<uint8_t>& cells);

}  // namespace quillmar::pyapi
