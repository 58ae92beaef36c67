// The mulligan of a local match: each seat is dealt five starting items from a
// stream of its own, may reroll some, and the final hands become buffs.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "item.h"
#include "rng.h"

namespace quillmar {

struct Game;

inline constexpr size_t kMulliganHandSize = 5;
// Seat i's stream is seeded with seed + i * this, wrapping.
inline constexpr uint64_t kMulliganSeatStride = 0x11111111ULL;

using Card = std::pair<Item, Rarity>;

struct Mulligan {
    std::vector<GameRng> streams;          // one per seat, never reseeded
    std::vector<std::vector<Card>> hands;  // empty until the first deal
};

Mulligan new_mulligan(uint64_t seed, size_t num_players);

// Replaces every hand with five fresh cards from the seat's stream.
void mulligan_deal(Mulligan& m);

// Redraws the listed positions of the seat's hand in the given order (a
// repeat is redrawn again); positions past the hand are skipped without a
// draw. False, with nothing drawn, for a seat past the seat count.
bool mulligan_reroll(Mulligan& m, uint64_t seat, std::span<const uint64_t> indices);

// Applies every seat's hand to its buffs, in hand order. Each call applies
// them again: the caller calls it once.
void mulligan_apply(const Mulligan& m, Game& game);

}  // namespace quillmar
