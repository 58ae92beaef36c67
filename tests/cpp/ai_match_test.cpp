// Whole matches with the built-in AI in every seat: they end, they replay,
// and every order the AI gives is one the match can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "checksum.h"
#include "game.h"
#include "../../examples/step_with_ai.h"

using namespace quillmar;

namespace {

// Keeps a match that never ends from hanging the test. Both loops that play to the end use it, so
// a match and its replay stop under the same condition.
constexpr uint32_t kTickLimit = 40000;

// Serves units, buildings and stars alike. The pointer leads into the list itself and is valid
// only while that list does not change; null means the id is not there.
template <typename T, typename Id>
const T* find_id(const std::vector<T>& list, Id id) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == id; });
    return it == list.end() ? nullptr : &*it;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The first fault of an AI batch against the state it was decided on, or "".
std::string garbage_in(const Game& g, const example::AiStates& ai, const std::vector<PlayerCommand>& batch) {
    // Faults are appended as they turn up, so one batch can report several; an empty text means
    // the batch passed.
    std::ostringstream why;
    std::vector<EntityId> ordered;
    size_t last_seat = 0;
    for (const PlayerCommand& pc : batch) {
        const uint8_t seat = pc.player;
        // The range test comes first because the seat is then used as an index. Seats may repeat
        // but not go back: 0, 0, 1 passes, while 1, 0 reports the second command.
        if (seat >= g.num_players || !ai[seat] || seat < last_seat) {
            why << "command of seat " << int{seat} << " out of place; ";
            continue;
        }
        last_seat = seat;
        auto own_unit = [&](EntityId id) {
            const Unit* u = find_id(g.units, id);
            if (u == nullptr || u->owner != seat) why << "seat " << int{seat} << " orders unit " << id << "; ";
            // Recorded even when the unit was just reported, so repeated orders for it are still
            // counted below.
            ordered.push_back(id);
        };
        // Returns another seat's building too, so that its remaining checks still run; only an
        // unknown id gives null, which callers must test for.
        auto own_building = [&](EntityId id) -> const Building* {
            const Building* b = find_id(g.buildings, id);
            if (b == nullptr || b->owner != seat) why << "seat " << int{seat} << " uses building " << id << "; ";
            return b;
        };
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, MoveUnit> || std::is_same_v<T, AttackMove>) {
                    own_unit(c.unit_id);
                    if (!finite(c.target)) why << "point (" << c.target.x << ", " << c.target.y << "); ";
                } else if constexpr (std::is_same_v<T, AttackUnit>) {
                    own_unit(c.unit_id);
                    // The target is looked up among the stars alone, so an attack order on a
                    // unit's id is reported.
                    if (find_id(g.stars, c.target_id) == nullptr) why << "attack on " << c.target_id << "; ";
                } else if constexpr (std::is_same_v<T, ToggleSpawn>) {
                    const Building* b = own_building(c.building_id);
                    // A toggle to the state the building already has counts as a fault: the AI
                    // should send changes only.
                    if (b != nullptr && (!is_producer(b->kind) || b->spawn_toggle == c.on))
                        why << "toggle of building " << c.building_id << "; ";
                } else if constexpr (std::is_same_v<T, Upgrade>) {
                    const Building* b = own_building(c.building_id);
                    // Other upgrades may be bought at any level here, but the aura only while its
                    // level is 0.
                    if (b != nullptr && (!upgrade_allowed(b->kind, c.upgrade) ||
                                         (c.upgrade == UpgradeKind::HealingAura && b->level(c.upgrade) != 0)))
                        why << "upgrade " << int(c.upgrade) << " of building " << c.building_id << "; ";
                } else {
                    // Command kinds not named above are not expected from the AI and are reported
                    // by their index in the variant.
                    why << "command of kind " << pc.command.index() << "; ";
                }
            },
            pc.command);
    }
    // Only a scout that an earlier step already ordered gets a second order.
    std::sort(ordered.begin(), ordered.end());
    // After sorting, equal ids stand together, and each pass handles one such run. For 7, 7, 9 the
    // first run has length 2, which passes only if 7 is some seat's scout.
    for (size_t i = 0; i < ordered.size();) {
        size_t j = i;
        while (j < ordered.size() && ordered[j] == ordered[i]) ++j;
        const bool scout = std::any_of(ai.begin(), ai.end(), [&](const auto& st) { return st && st->scout == ordered[i]; });
        if (j - i > (scout ? 2U : 1U)) why << "unit " << ordered[i] << " ordered " << j - i << " times; ";
        i = j;
    }
    return why.str();
}

struct MatchResult {
    uint32_t end_tick = 0;
    uint8_t outcome = kOutcomeRunning;
    uint8_t winner = 0;
    std::vector<std::pair<uint32_t, uint64_t>> checksums;
    std::vector<ReplayFrame> frames;
};

// Plays to the end (or the limit), recording, checking every AI batch.
MatchResult play_ai_match(uint64_t seed, uint64_t seats) {
    Game g = new_game(seed, 2500.0f, 2500.0f, seats, TerrainConfig{}, ScenarioConfig{});
    // Must come before the first step, so that the frames cover the match from its start; the
    // result below reads them through g.replay_frames.
    begin_replay_recording(g);
    example::AiStates ai = example::ai_for_every_seat(g);
    std::vector<PlayerCommand> batch;
    size_t reported = 0;
    while (g.is_running() && g.tick < kTickLimit) {
        example::decide_ai(g, ai, batch);
        // Checked between deciding and finishing the step, while g is still the state the orders
        // were based on. Later, a unit might be gone or a switch already flipped by these same
        // orders.
        const std::string garbage = garbage_in(g, ai, batch);
        // The counter rises only for faulty batches, and only the first five are printed, so one
        // recurring fault does not flood the log.
        if (!garbage.empty() && reported++ < 5) ADD_FAILURE() << "tick " << g.tick << ": " << garbage;
        example::finish_step(g, {}, batch);
    }
    MatchResult r;
    r.end_tick = g.tick;
    r.outcome = g.outcome;
    r.winner = g.winner;
    r.checksums = take_checksums(g);
    r.frames = *g.replay_frames;
    return r;
}

// The recorded frames fed back through the AI queue, with no AI.
std::vector<std::pair<uint32_t, uint64_t>> replay(uint64_t seed, uint64_t seats, const std::vector<ReplayFrame>& frames,
                                                  uint32_t& end_tick) {
    Game g = new_game(seed, 2500.0f, 2500.0f, seats, TerrainConfig{}, ScenarioConfig{});
    begin_replay_recording(g);
    size_t next = 0;
    while (g.is_running() && g.tick < kTickLimit) {
        // Relies on frames in rising tick order and takes several for one tick. They must be
        // queued before advance_tick moves the match past their tick.
        for (; next < frames.size() && frames[next].tick == g.tick; ++next) queue_ai_commands(g, frames[next].commands);
        advance_tick(g);
    }
    // A frame whose tick was missed would block all those after it, so any leftover means the
    // replay went its own way.
    EXPECT_EQ(next, frames.size());
    end_tick = g.tick;
    return take_checksums(g);
}

struct MatchCase {
    uint64_t seed;
    uint64_t seats;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MatchCase.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << "seed " << c.seed << ", " << c.seats << " seats"; }

class AiMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AiMatch, EndsWithAWinnerAndNoGarbageOrders) {
    const MatchCase c = GetParam();
    const MatchResult r = play_ai_match(c.seed, c.seats);
    // A match stopped by the tick limit has no win as its outcome and fails here. The winner
    // defaults to 0, so it means something only together with this check.
    EXPECT_EQ(r.outcome, kOutcomeWon) << "still running at tick " << r.end_tick;
    EXPECT_LT(r.end_tick, kTickLimit);
    EXPECT_LT(r.winner, c.seats);
    std::printf("[ ai match ] seed %llu, %llu seats: seat %u wins at tick %u\n",
                static_cast<unsigned long long>(c.seed), static_cast<unsigned long long>(c.seats), r.winner, r.end_tick);
}

// The quicker of the matches surveyed at each seat count (a few seconds each).
INSTANTIATE_TEST_SUITE_P(Seeds, AiMatch,
                         ::testing::Values(MatchCase{5, 2}, MatchCase{2, 2}, MatchCase{1, 4}, MatchCase{1, 8}),
                         [](const auto& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. Seed 1 is used with both 4 and 8 seats, so the seat
                             // count has to be part of the name.
                             return "seed" + std::to_string(info.param.seed) + "_seats" +
                                    std::to_string(info.param.seats);
                         });

TEST(AiMatchReplay, SameMatchTwiceAndItsFramesWithoutTheAiGiveTheSameChecksums) {
    const MatchResult first = play_ai_match(5, 2);
    const MatchResult second = play_ai_match(5, 2);
    // Two empty lists would also be equal; this makes sure there is something to compare.
    ASSERT_GT(first.checksums.size(), 100U);
    EXPECT_EQ(first.checksums, second.checksums);
    EXPECT_EQ(first.frames, second.frames);
    EXPECT_EQ(first.end_tick, second.end_tick);
    uint32_t end_tick = 0;
    // This call also fills end_tick, so it has to run before the comparison that follows.
    EXPECT_EQ(replay(5, 2, first.frames, end_tick), first.checksums);
    EXPECT_EQ(end_tick, first.end_tick);
}

// The danger tests read bucketed enemies; scanning every enemy must decide
// exactly the same, decision after decision of a real match.
TEST(AiMatchBuckets, DecisionsMatchTheDirectScans) {
    Game g = new_game(1, 2500.0f, 2500.0f, 4, TerrainConfig{}, ScenarioConfig{});
    example::AiStates ai = example::ai_for_every_seat(g);
    example::AiStates direct = ai;
    // Both sets of states start out equal and each carries its own memory forward, so a difference
    // can also show up some decisions later.
    for (auto& st : direct) st->work.direct_scans = true;
    std::vector<PlayerCommand> batch;
    std::vector<PlayerCommand> reference;
    size_t compared = 0;
    while (g.is_running() && g.tick < 4000) {
        example::decide_ai(g, direct, reference);
        example::decide_ai(g, ai, batch);
        // Both decide on the same tick before the step is finished, and only batch is applied. The
        // first mismatch ends the test, since later ones could merely follow from it.
        ASSERT_EQ(batch, reference) << "tick " << g.tick;
        compared += batch.size();
        example::finish_step(g, {}, batch);
    }
    // Rules out a pass in which both sides simply gave almost no orders.
    EXPECT_GT(compared, 1000U);
}

}  // namespace
