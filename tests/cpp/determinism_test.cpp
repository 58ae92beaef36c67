/*
 * Plays matches from fixed setups and compares their lists of tick and checksum pairs, so that a
 * simulation steered by anything but seed, options and orders shows up here. One test plays each
 * setup twice in this process, and another compares two runs of the example program with a match
 * played here. The remaining two change the seed and the order of the unit list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "checksum.h"
#include "game.h"
#include "test_support.h"
#include "../../examples/step_with_ai.h"

using namespace quillmar;
using quillmar::testing::play_scripted_match;
using quillmar::testing::scripted_orders;
using quillmar::testing::step_with_fog;

namespace {

using ChecksumList = std::vector<std::pair<uint32_t, uint64_t>>;

struct MatchSetup {
    const char* name;
    uint64_t seed;
    uint64_t seats;
    bool flat;
    bool symmetric;
    ScenarioConfig scenario;
};

Game make_match(const MatchSetup& m) {
    TerrainConfig terrain;
    terrain.flat_terrain = m.flat;
    terrain.symmetric_two_player = m.symmetric;
    return new_game(m.seed, 2500.0f, 2500.0f, m.seats, terrain, m.scenario);
}

ScenarioConfig rich_scenario(int32_t resources) {
    ScenarioConfig s;
    s.starting_resources = resources;
    return s;
}

ScenarioConfig units_scenario(uint32_t per_seat) {
    ScenarioConfig s;
    s.win_condition = WinCondition::EliminateAllUnits;
    s.starting_units_per_player = per_seat;
    return s;
}

const MatchSetup kSetups[] = {
    {"three_seats_buildings", 7, 3, false, false, rich_scenario(1500)},
    {"two_seats_symmetric_units", 12, 2, false, true, units_scenario(24)},
    {"four_seats_flat", 3, 4, true, false, rich_scenario(1000)},
};

constexpr uint64_t kTicks = 300;

// Runs the example program with --checksums and parses its "tick checksum" lines.
ChecksumList run_example(const std::string& args) {
    // The command goes through the shell and its standard output is read back. If the pipe cannot
    // be opened, the failure is recorded and an empty list returned, which the caller's size check
    // then rejects.
    const std::string cmd = std::string(QUILLMAR_EXAMPLE_BIN) + " --checksums " + args;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return {};
    }
    ChecksumList out;
    unsigned tick = 0;
    unsigned long long sum = 0;
    int fields = 0;
    while ((fields = std::fscanf(pipe, "%u %llu", &tick, &sum)) == 2) out.emplace_back(tick, sum);
    // A clean end of output gives EOF. Stray text would end the loop with 0 fields, and a line cut
    // off after its tick with 1.
    EXPECT_EQ(fields, EOF) << "unparsable output from " << cmd;
    EXPECT_EQ(pclose(pipe), 0) << cmd;
    return out;
}

}  // namespace

TEST(Determinism, SameSeedOptionsAndOrdersGiveTheSameChecksums) {
    for (const MatchSetup& m : kSetups) {
        SCOPED_TRACE(m.name);
        Game a = make_match(m);
        Game b = make_match(m);
        const ChecksumList first = play_scripted_match(a, kTicks);
        const ChecksumList second = play_scripted_match(b, kTicks);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.front().first, 24U);
        for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].first, 24 * (i + 1));
        EXPECT_EQ(first, second);
        // Samples fall on multiples of 24, so the last one within 300 ticks is at 288. Comparing
        // the end states covers the 12 ticks after it.
        EXPECT_EQ(compute_checksum(a), compute_checksum(b));
        EXPECT_EQ(a.units.size(), b.units.size());
        EXPECT_EQ(a.rng, b.rng);
    }
}

TEST(Determinism, ChecksumsFollowTheSeed) {
    // Works on a copy, since the shared table is const.
    MatchSetup m = kSetups[0];
    Game a = make_match(m);
    m.seed += 1;
    Game b = make_match(m);
    EXPECT_NE(play_scripted_match(a, 96), play_scripted_match(b, 96));
}

TEST(Determinism, ExampleProgramPrintsTheSameChecksumsInEveryProcess) {
    const MatchSetup m{"example_three_seats", 7, 3, false, false, rich_scenario(1500)};
    // These arguments must describe the same match as the setup above, or the last comparison
    // fails.
    const std::string args = "--seed 7 --seats 3 --resources 1500 --ticks " + std::to_string(kTicks);
    const ChecksumList first = run_example(args);
    const ChecksumList second = run_example(args);
    // Integer division: 300 / 24 gives 12 lines, and the 12 ticks left over add none.
    ASSERT_EQ(first.size(), kTicks / 24);
    EXPECT_EQ(first, second);
    // The example plays the built-in AI in every seat.
    Game g = make_match(m);
    EXPECT_EQ(first, example::play_ai_match(g, kTicks));
}

TEST(Determinism, UnitListOrderDoesNotReachTheChecksum) {
    Game g = make_match(kSetups[0]);
    for (int t = 0; t < 200; ++t) step_with_fog(g, scripted_orders(g));
    // With fewer than two units the swaps would change nothing and prove nothing.
    ASSERT_GE(g.units.size(), 2U);
    const uint64_t before = compute_checksum(g);
    std::swap(g.units.front(), g.units.back());
    EXPECT_EQ(compute_checksum(g), before);
    std::swap(g.units[0], g.units[g.units.size() / 2]);
    EXPECT_EQ(compute_checksum(g), before);
    // The counter-check: moving one unit must change the checksum, so the equalities above do not
    // come from units being left out of it.
    g.units[0].x += 1.0f;
    EXPECT_NE(compute_checksum(g), before);
}
