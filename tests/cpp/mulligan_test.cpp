// The mulligan: per-seat streams, deals, rerolls and applying the hands.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mulligan.h"
#include "test_support.h"

namespace quillmar {
namespace {

// The expected cards: a fresh generator and one roll per card. Comparing against it also shows
// that dealing takes nothing else from the stream.
std::vector<Card> draws(uint64_t seed, size_t n) {
    GameRng rng = GameRng::from_seed(seed);
    std::vector<Card> out;
    for (size_t i = 0; i < n; ++i) out.push_back(roll_weak_loot(rng));
    return out;
}

TEST(Mulligan, EachSeatDealsFromItsOwnWrappingStream) {
    // The seed is 2^64 - 6, so seat 1 uses 0x11111111 - 6 = 0x1111110B after the wrap.
    const uint64_t seed = UINT64_MAX - 5;  // seat streams wrap past 2^64
    Mulligan m = new_mulligan(seed, 3);
    ASSERT_EQ(m.hands.size(), 3u);
    for (const auto& hand : m.hands) EXPECT_TRUE(hand.empty());
    mulligan_deal(m);
    for (uint64_t s = 0; s < 3; ++s) {
        EXPECT_EQ(m.hands[s], draws(seed + s * 0x11111111ULL, 5)) << "seat " << s;
    }
    const auto first = m.hands;
    mulligan_deal(m);  // a second deal continues each stream
    for (uint64_t s = 0; s < 3; ++s) {
        const std::vector<Card> ten = draws(seed + s * 0x11111111ULL, 10);
        // The first five rolls went to the first deal.
        EXPECT_EQ(m.hands[s], std::vector<Card>(ten.begin() + 5, ten.end()));
        EXPECT_NE(m.hands[s], first[s]);
    }
}

TEST(Mulligan, RerollRedrawsInOrderSkipsPastTheHandAndLeavesOtherSeatsAlone) {
    Mulligan m = new_mulligan(42, 2);
    Mulligan twin = new_mulligan(42, 2);
    const uint64_t none_yet[] = {0};
    EXPECT_TRUE(mulligan_reroll(m, 0, none_yet));  // an empty hand: nothing to redraw, nothing drawn
    mulligan_deal(m);
    mulligan_deal(twin);
    EXPECT_EQ(m.hands, twin.hands);

    // Position 7 is past a hand of five and must cost no roll, or this list would end on another
    // card than the twin's.
    const uint64_t listed[] = {4, 7, 4};
    const uint64_t repeated[] = {4, 4};
    EXPECT_TRUE(mulligan_reroll(m, 0, listed));
    EXPECT_TRUE(mulligan_reroll(twin, 0, repeated));
    EXPECT_EQ(m.hands[0], twin.hands[0]);
    const std::vector<Card> seat0 = draws(42, 7);
    EXPECT_EQ(std::vector<Card>(m.hands[0].begin(), m.hands[0].begin() + 4),
              std::vector<Card>(seat0.begin(), seat0.begin() + 4));
    // The deal used rolls 0 to 4, the two redraws rolls 5 and 6, and the last one stays.
    EXPECT_EQ(m.hands[0][4], seat0[6]);  // position 4 redrawn twice
    EXPECT_EQ(m.hands[1], draws(42 + 0x11111111ULL, 5));

    const auto before = m.hands;
    EXPECT_FALSE(mulligan_reroll(m, 2, repeated));
    // 256 would turn into seat 0 if it were cut to eight bits before the range check.
    EXPECT_FALSE(mulligan_reroll(m, 256, repeated));
    EXPECT_EQ(m.hands, before);
}

TEST(Mulligan, ApplyAddsEveryCardEachTime) {
    Game g = testing::flat_game(2);
    Mulligan m = new_mulligan(7, 2);
    mulligan_apply(m, g);  // no hands yet
    EXPECT_TRUE(g.buffs[0].collected_items.empty());
    mulligan_deal(m);
    mulligan_apply(m, g);
    EXPECT_EQ(g.buffs[0].collected_items.size(), 5u);
    EXPECT_EQ(g.buffs[1].collected_items.size(), 5u);
    PlayerBuffs expected;
    // Rebuilds seat 1's buffs card by card from a default state, in hand order.
    for (const auto& [item, rarity] : m.hands[1]) apply_item(expected, item, rarity);
    EXPECT_EQ(g.buffs[1], expected);
    // Applying does not empty the hands, so the same five cards count again.
    mulligan_apply(m, g);
    EXPECT_EQ(g.buffs[0].collected_items.size(), 10u);
}

}  // namespace
}  // namespace quillmar
