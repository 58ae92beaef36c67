// Whole matches through the tick alone: production on, scripted orders.
#include <gtest/gtest.h>

#include "../../examples/scripted_bot.h"
#include "checksum.h"
#include "game.h"

using namespace quillmar;

namespace {

// Plays scripted bots until the match ends or max_ticks is reached. The bots must give their
// orders before each advance_tick. With sums given, recording starts before the first tick and the
// checksums are taken out after the last; with null nothing is recorded.
Game play(uint64_t seed, size_t seats, uint32_t max_ticks, std::vector<std::pair<uint32_t, uint64_t>>* sums = nullptr) {
    Game g = new_game(seed, 2500.0f, 2500.0f, seats, TerrainConfig{}, ScenarioConfig{});
    if (sums) begin_replay_recording(g);
    while (g.is_running() && g.tick < max_ticks) {
        example::drive_scripted_bots(g);
        advance_tick(g);
    }
    if (sums) *sums = take_checksums(g);
    return g;
}

}  // namespace

TEST(Match, ProductionMatchPlaysToAWinner) {
    for (uint64_t seed : {1}) {
        const Game g = play(seed, 2, 40000);
        EXPECT_EQ(g.outcome, kOutcomeWon) << "seed " << seed;
        const uint8_t loser = g.winner == 0 ? 1 : 0;
        EXPECT_TRUE(g.elimination_tick[loser]);
        EXPECT_FALSE(g.elimination_tick[g.winner]);
        EXPECT_FALSE(is_player_alive(g, loser));
        EXPECT_TRUE(is_player_alive(g, g.winner));
    }
}

TEST(Match, FourSeatsEndWithOneSeatStanding) {
    const Game g = play(2, 4, 40000);
    ASSERT_EQ(g.outcome, kOutcomeWon);
    // Holds for the winner as well as the losers: exactly the winning seat is alive.
    for (uint8_t s = 0; s < 4; ++s) EXPECT_EQ(is_player_alive(g, s), s == g.winner) << int(s);
}

TEST(Match, ReplaysExactly) {
    std::vector<std::pair<uint32_t, uint64_t>> a, b;
    const Game ga = play(9, 3, 4000, &a);
    const Game gb = play(9, 3, 4000, &b);
    // Two empty lists would compare equal, so this makes sure that checksums were recorded at all.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ga.units, gb.units);
    EXPECT_EQ(ga.rng, gb.rng);
}
