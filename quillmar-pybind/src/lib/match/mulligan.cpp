/*
 * Deals and redraws starting hands, then turns them into buffs. Each seat draws from its own
 * stream, so one seat's rerolls never change another's cards. Streams advance with every draw, so
 * repeated deals continue them rather than repeat the same hands.
 */
#include "mulligan.h"

#include "game.h"

namespace quillmar {

Mulligan new_mulligan(uint64_t seed, size_t num_players) {
    Mulligan m;
    m.streams.reserve(num_players);
    for (size_t s = 0; s < num_players; ++s) {
        // With seed 10, seat 0 gets 10 and seat 1 gets 286331163.
        m.streams.push_back(GameRng::from_seed(seed + static_cast<uint64_t>(s) * kMulliganSeatStride));
    }
    m.hands.resize(num_players);
    return m;
}

void mulligan_deal(Mulligan& m) {
    for (size_t s = 0; s < m.hands.size(); ++s) {
        GameRng& rng = at_checked(m.streams, s, "mulligan stream");
        std::vector<Card>& hand = m.hands[s];
        hand.clear();
        for (size_t i = 0; i < kMulliganHandSize; ++i) hand.push_back(roll_weak_loot(rng));
    }
}

bool mulligan_reroll(Mulligan& m, uint64_t seat, std::span<const uint64_t> indices) {
    if (seat >= m.hands.size()) return false;
    const auto s = static_cast<size_t>(seat);
    GameRng& rng = at_checked(m.streams, s, "mulligan stream");
    std::vector<Card>& hand = m.hands[s];
    for (uint64_t i : indices) {
        // Before the first deal the hand is empty, so every index is skipped and the call still
        // returns true.
        if (i < hand.size()) hand[static_cast<size_t>(i)] = roll_weak_loot(rng);
    }
    return true;
}

void mulligan_apply(const Mulligan& m, Game& game) {
    for (size_t s = 0; s < m.hands.size(); ++s) {
        PlayerBuffs& buffs = at_checked(game.buffs, s, "seat");
        for (const auto& [item, rarity] : m.hands[s]) apply_item(buffs, item, rarity);
    }
}

}  // namespace quillmar
