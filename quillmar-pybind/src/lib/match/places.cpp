/*
 * Ranks seats by how long they lasted: each gets a survival score, and its place is one plus the
 * number of strictly higher scores, so equal scores tie.
 */
#include "places.h"

#include <algorithm>
#include <array>
#include <limits>

#include "game.h"

namespace quillmar {

std::vector<uint8_t> compute_finishing_ranks(const Game& game, std::span<const uint64_t> folded, size_t num_players) {
    if (num_players > kMaxSeats) fault("seat count out of range");
    std::array<uint64_t, kMaxSeats> survival{};
    for (size_t s = 0; s < num_players; ++s) {
        const bool is_folded = std::find(folded.begin(), folded.end(), uint64_t{s}) != folded.end();
        const auto seat = static_cast<uint8_t>(s);
        if (!is_folded && is_player_alive(game, seat)) {
            survival[s] = std::numeric_limits<uint64_t>::max();
        } else if (const auto& t = game.elimination_tick[s]) {
            // The + 1 keeps an elimination at tick 0 above a seat with no recorded tick, which
            // stays at 0.
            survival[s] = uint64_t{*t} + 1;
        }
    }
    std::vector<uint8_t> places(num_players);
    for (size_t s = 0; s < num_players; ++s) {
        size_t better = 0;
        // One survivor and eliminations at 500, 500 and 300 give places 1, 2, 2 and 4.
        for (size_t o = 0; o < num_players; ++o) better += survival[o] > survival[s];
        places[s] = static_cast<uint8_t>(std::min<size_t>(1 + better, 255));
    }
    return places;
}

}  // namespace quillmar
