/*
 * Checks a hand of betting from the blinds to the payout, then the computer player's choice of
 * action, and last plays thousands of random hands against rules that must hold throughout. The
 * tests start from deal, which posts real blinds, or from hand_with, which sets commitments
 * directly; actions then change the state, and distribute_pot or distribute_winnings settles it.
 * The seed decides where the blinds fall, so a test picks its seed for the seating it needs.
 * Standard error can be captured only once at a time, so act, which captures for itself, must not
 * be used inside another capture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "betting.h"
#include "game.h"
#include "rng.h"

using namespace quillmar;

namespace {

constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();

// Seats one player per bankroll and deals no cards. The default seed 0 puts the small blind on
// seat 0 and, with two or more seats, the big blind on seat 1.
BettingState deal(std::vector<int32_t> bankrolls, uint64_t seed = 0, std::optional<size_t> human = std::nullopt) {
    return new_betting_state(bankrolls, bankrolls.size(), {}, human, seed);
}

// Runs `f` with standard error captured and returns what it wrote.
template <typename F>
std::string captured(F f) {
    // The function passed in must not start a capture of its own, and if it throws, the capture
    // stays open for whatever runs next.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Plays one action and swallows its log line. The result is true once the round is over, including
// when it was over before the call.
bool act(BettingState& s, BetAction a) {
    bool done = false;
    captured([&] { done = process_action(s, a); });
    return done;
}

// A hand whose seats carry the given commitments and statuses, with the
// pots built from them.
BettingState hand_with(std::vector<int32_t> committed, std::vector<SeatStatus> status = {}) {
    // No blinds are posted and no bankroll is set or reduced, so a test that goes on to act must
    // fill in the bankrolls itself. Seats beyond the end of the status list keep the default
    // status, which counts as unfolded.
    BettingState s;
    for (size_t i = 0; i < committed.size(); ++i) {
        BettingSeat seat;
        seat.player_index = i;
        seat.chips_committed = committed[i];
        if (i < status.size()) seat.status = status[i];
        s.seats.push_back(seat);
    }
    s.acted.assign(committed.size(), false);
    // The highest commitment stands as the bet. An empty hand is handled apart because max_element
    // would return the end iterator, which must not be dereferenced.
    s.current_bet = committed.empty() ? 0 : *std::max_element(committed.begin(), committed.end());
    calculate_pots(s);
    return s;
}

// The 64-bit start value makes accumulate add in 64 bits; with a plain 0 the sum would be an int
// and could overflow for bankrolls near the top of the range.
int64_t sum(const std::vector<int32_t>& v) { return std::accumulate(v.begin(), v.end(), int64_t{0}); }

constexpr SeatStatus W = SeatStatus::Waiting;
constexpr SeatStatus F = SeatStatus::Folded;
constexpr SeatStatus A = SeatStatus::AllIn;

}  // namespace

// ---------------------------------------------------------------- blinds

TEST(BettingHand, BlindsOfSeedFourWithThreeSeats) {
    const BettingState s = deal({1000, 1000, 1000}, 4);
    EXPECT_EQ(s.small_blind_seat, 1u);
    EXPECT_EQ(s.big_blind_seat, 2u);
    EXPECT_EQ(s.seats[1].chips_committed, 50);
    EXPECT_EQ(s.seats[1].bankroll, 950);
    EXPECT_EQ(s.seats[2].chips_committed, 100);
    EXPECT_EQ(s.seats[2].bankroll, 900);
    EXPECT_EQ(s.seats[0].chips_committed, 0);
    EXPECT_EQ(s.current_bet, 100);
    EXPECT_EQ(s.action_index, 0u);
    EXPECT_FALSE(s.round_complete);
    // Pots are built when a round completes. Until then the chips on the table show only in the
    // commitments, which total_pot adds up: 0 + 50 + 100 = 150.
    EXPECT_TRUE(s.pots.empty());
    EXPECT_EQ(call_amount(s), 100);
    EXPECT_EQ(total_pot(s), 150);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.seats[i].player_index, i);
        EXPECT_EQ(s.seats[i].status, SeatStatus::Waiting);
        EXPECT_FALSE(s.seats[i].is_human);
        EXPECT_FALSE(s.seats[i].card.has_value());
    }
}

// A seat that cannot cover its blind posts what it has and is all-in: 30 gives 30 and 99 gives 99.
// Covering it with the last chip is not short, so in a new hand 50 leaves a bankroll of 0 and the
// status Waiting. A later round treats that last case differently, as a test below shows.
TEST(BettingHand, ShortBlindsInNewHand) {
    struct Case {
        int32_t sb_bankroll, bb_bankroll;
        int32_t sb_committed, sb_left;
        SeatStatus sb_status;
        int32_t bb_committed;
        SeatStatus bb_status;
    };
    const Case cases[] = {
        {50, 1000, 50, 0, SeatStatus::Waiting, 100, SeatStatus::Waiting},  // exactly 50 stays waiting
        {30, 1000, 30, 0, SeatStatus::AllIn, 100, SeatStatus::Waiting},
        {1000, 100, 50, 950, SeatStatus::Waiting, 100, SeatStatus::Waiting},
        {1000, 99, 50, 950, SeatStatus::Waiting, 99, SeatStatus::AllIn},
        {0, 0, 0, 0, SeatStatus::AllIn, 0, SeatStatus::AllIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sb_bankroll);
        // The third seat has chips to spare, so the round stays open and seat 2 is first to act
        // even when both blinds are all-in.
        const BettingState s = deal({c.sb_bankroll, c.bb_bankroll, 1000}, 0);
        EXPECT_EQ(s.seats[0].chips_committed, c.sb_committed);
        EXPECT_EQ(s.seats[0].bankroll, c.sb_left);
        EXPECT_EQ(s.seats[0].status, c.sb_status);
        EXPECT_EQ(s.seats[1].chips_committed, c.bb_committed);
        EXPECT_EQ(s.seats[1].status, c.bb_status);
        EXPECT_EQ(s.current_bet, 100);  // whatever was actually posted
        EXPECT_EQ(s.action_index, 2u);
    }
}

TEST(BettingHand, HumanIndexAndCards) {
    const std::vector<int32_t> bankrolls{500, 500, 500};
    // The card list may be shorter than the table: two entries for three seats leave seat 2
    // without a card.
    const std::vector<std::optional<Item>> cards{std::nullopt, Item::with_int(ItemEffectKind::Armor, UnitType::Circle, 3)};
    const BettingState s = new_betting_state(bankrolls, 3, cards, size_t{1}, 7);
    EXPECT_FALSE(s.seats[0].is_human);
    EXPECT_TRUE(s.seats[1].is_human);
    EXPECT_FALSE(s.seats[2].is_human);
    EXPECT_FALSE(s.seats[0].card);
    ASSERT_TRUE(s.seats[1].card);
    EXPECT_EQ(s.seats[1].card->value_i(), 3);
    EXPECT_FALSE(s.seats[2].card);
    // An index beyond the seats marks nobody.
    const BettingState t = deal({500, 500}, 0, size_t{9});
    EXPECT_FALSE(t.seats[0].is_human || t.seats[1].is_human);
}

// One seat is named as both blinds but posts only the small one, so it has 50 in against a bet of
// 100. No other seat can answer, so one action ends the round, and the single pot holds whatever
// that action left committed: 50 after a fold, 100 after a call, 1000 after an all-in.
TEST(BettingHand, SingleSeatPostsSmallBlindAndAnyActionCompletes) {
    for (BetAction a : {BetAction::fold(), BetAction::call(), BetAction::raise(0), BetAction::all_in()}) {
        SCOPED_TRACE(format_bet_action(a));
        BettingState s = deal({1000}, 12345);
        EXPECT_EQ(s.small_blind_seat, 0u);
        EXPECT_EQ(s.big_blind_seat, 0u);
        EXPECT_EQ(s.seats[0].chips_committed, 50);
        EXPECT_EQ(s.current_bet, 100);
        EXPECT_EQ(s.action_index, 0u);
        EXPECT_TRUE(act(s, a));
        EXPECT_TRUE(s.round_complete);
        ASSERT_EQ(s.pots.size(), 1u);
        EXPECT_EQ(s.pots[0].amount, s.seats[0].chips_committed);
    }
}

TEST(BettingHand, ValidateBankrolls) {
    const std::string count = "need num_players >= 1 and at least num_players bankrolls";
    struct Case {
        std::vector<int32_t> bankrolls;
        size_t n;
        bool ok;
    };
    // The bankrolls in use must add up to no more than an int32_t can hold, since one pot may end
    // up with all of them. The last row has two values of 1073741824, whose sum is one above the
    // limit.
    const Case cases[] = {
        {{1000, 1000, 1000}, 3, true},
        {{1000, 1000, 1000}, 2, true},
        {{1000, 1000}, 3, false},
        {{}, 0, false},
        {{0, 0}, 2, true},
        {{-1, 5}, 2, false},
        {{5, -1}, 1, true},  // entries beyond the seat count are ignored
        {{kI32Max, 0}, 2, true},
        {{kI32Max, 1}, 2, false},
        {{kI32Max / 2 + 1, kI32Max / 2 + 1}, 2, false},
    };
    for (const Case& c : cases) {
        // The check returns a reason on failure and nothing on success. Dealing must agree with it
        // in each case, throwing exactly where a reason is given.
        const auto reason = validate_bankrolls(c.bankrolls, c.n);
        EXPECT_EQ(!reason.has_value(), c.ok) << (reason ? *reason : "");
        if (c.ok) {
            EXPECT_NO_THROW(new_betting_state(c.bankrolls, c.n, {}, std::nullopt, 0));
        } else {
            EXPECT_THROW(new_betting_state(c.bankrolls, c.n, {}, std::nullopt, 0), EngineFault);
        }
    }
    EXPECT_EQ(validate_bankrolls(std::vector<int32_t>{1}, 2).value_or(""), count);
    EXPECT_EQ(validate_bankrolls({}, 0).value_or(""), count);
}

// ---------------------------------------------------------------- actions

TEST(BettingHand, LogLineIsWrittenOncePerActionExactly) {
    // The line shows the state before the action: the raise of 300 is logged with a bet of 100,
    // and only the next line shows the 400 it led to.
    BettingState s = deal({1000, 1000, 1000}, 4);
    const std::string line = captured([&] { process_action(s, BetAction::raise(300)); });
    EXPECT_EQ(line, "[bet] slot=0 action=Raise(300) committed_before=0 current_bet=100 sb=1 bb=2\n");
    const std::string next = captured([&] { process_action(s, BetAction::fold()); });
    EXPECT_EQ(next, "[bet] slot=1 action=Fold committed_before=50 current_bet=400 sb=1 bb=2\n");
}

// The amount is printed as asked for, before any minimum is applied, so 0 and -7 appear unchanged.
TEST(BettingHand, FormatBetAction) {
    EXPECT_EQ(format_bet_action(BetAction::fold()), "Fold");
    EXPECT_EQ(format_bet_action(BetAction::call()), "Call");
    EXPECT_EQ(format_bet_action(BetAction::all_in()), "AllIn");
    EXPECT_EQ(format_bet_action(BetAction::raise(0)), "Raise(0)");
    EXPECT_EQ(format_bet_action(BetAction::raise(-7)), "Raise(-7)");
    EXPECT_EQ(format_bet_action(BetAction::raise(kI32Max)), "Raise(2147483647)");
}

// A request below the minimum is lifted to 100, so the bet goes from 100 to 200, while the log
// keeps the 0 that was requested.
TEST(BettingHand, RaiseOfZeroRaisesByTheMinimum) {
    BettingState s = deal({1000, 1000, 1000}, 4);
    const std::string line = captured([&] { process_action(s, BetAction::raise(0)); });
    EXPECT_NE(line.find("action=Raise(0) "), std::string::npos);
    EXPECT_EQ(s.seats[0].chips_committed, 200);
    EXPECT_EQ(s.current_bet, 200);
    EXPECT_EQ(s.seats[0].status, SeatStatus::Raised);
}

// A raise goes to the bet plus the amount, and the seat pays the difference to what it has in.
// With 50 in, a bet of 100 and a raise of 300 the goal is 400, which costs 350. A bankroll of 950
// leaves the seat Raised, exactly 350 makes it all-in, and 30 stops it at 80 with the bet still at
// 100.
TEST(BettingHand, RaiseSizes) {
    struct Case {
        int32_t committed, bankroll, bet, by;
        int32_t new_committed, new_bet;
        SeatStatus status;
    };
    const Case cases[] = {
        {50, 950, 100, 300, 400, 400, SeatStatus::Raised},
        {50, 30, 100, 100, 80, 100, SeatStatus::AllIn},   // short: the bet stands
        {50, 350, 100, 300, 400, 400, SeatStatus::AllIn}, // exactly everything
        {0, 1000, 100, kI32Max, 1000, 1000, SeatStatus::AllIn},
        {0, 0, 100, 500, 0, 100, SeatStatus::AllIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.committed << "/" << c.bankroll << " by " << c.by);
        BettingState s = hand_with({c.committed, 100, 100}, {W, W, W});
        // hand_with has already built pots, whereas a round in progress has none yet.
        s.pots.clear();
        s.seats[0].bankroll = c.bankroll;
        s.seats[1].bankroll = s.seats[2].bankroll = 1000;
        s.current_bet = c.bet;
        // The other seats start as having acted, so the check below proves that the raise clears
        // their flags. This also happens in the rows where the raise falls short and the bet
        // stands, unlike an all-in action below the bet.
        s.acted = {false, true, true};
        EXPECT_FALSE(act(s, BetAction::raise(c.by)));
        EXPECT_EQ(s.seats[0].chips_committed, c.new_committed);
        EXPECT_EQ(s.seats[0].bankroll, c.committed + c.bankroll - c.new_committed);
        EXPECT_EQ(s.current_bet, c.new_bet);
        EXPECT_EQ(s.seats[0].status, c.status);
        // Any raise reopens the action for the others.
        EXPECT_EQ(s.acted, (std::vector<bool>{true, false, false}));
        EXPECT_EQ(s.action_index, 1u);
    }
}

TEST(BettingHand, RaiseNearTheTopOfTheRangeDoesNotWrap) {
    // The first bankroll leaves room for the two of 100, so the three together are exactly the
    // largest total allowed. Adding the requested raise to the bet of 100 in 32 bits would wrap;
    // instead the seat puts in all it has.
    BettingState s = deal({kI32Max - 200, 100, 100}, 1);  // sb 1, bb 2, seat 0 first
    EXPECT_FALSE(act(s, BetAction::raise(kI32Max)));
    EXPECT_EQ(s.seats[0].bankroll, 0);
    EXPECT_EQ(s.seats[0].chips_committed, kI32Max - 200);
    EXPECT_EQ(s.current_bet, kI32Max - 200);
    EXPECT_EQ(total_pot(s), kI32Max - 200 + 150);
}

// What is owed is capped by the bankroll, so 60 against 100 asks for 60 and ends all-in. Paying
// the full 100 with the last chips is a call, even though nothing is left.
TEST(BettingHand, CallPaysWhatIsOwedOrGoesAllIn) {
    struct Case {
        int32_t bankroll;
        int32_t committed_after;
        int32_t left;
        SeatStatus status;
    };
    const Case cases[] = {
        {1000, 100, 900, SeatStatus::Called},
        {100, 100, 0, SeatStatus::Called},  // pays exactly everything: still called
        {60, 60, 0, SeatStatus::AllIn},
        {0, 0, 0, SeatStatus::AllIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bankroll);
        // Seed 1 puts the blinds on seats 1 and 2, so seat 0 acts first and owes the whole 100.
        BettingState s = deal({c.bankroll, 1000, 1000}, 1);
        EXPECT_EQ(call_amount(s), std::min(c.bankroll, 100));
        act(s, BetAction::call());
        EXPECT_EQ(s.seats[0].chips_committed, c.committed_after);
        EXPECT_EQ(s.seats[0].bankroll, c.left);
        EXPECT_EQ(s.seats[0].status, c.status);
        EXPECT_EQ(s.action_index, 1u);
    }
}

TEST(BettingHand, AllInBelowTheBetDoesNotReopenAction) {
    BettingState s = deal({1000, 1000, 1000, 1000}, 0);  // sb 0, bb 1, seat 2 first
    act(s, BetAction::raise(100));                       // seat 2 to 200
    act(s, BetAction::call());                           // seat 3
    // The bankroll is cut by hand after the small blind was posted, so the all-in reaches only
    // 110. Seats 2 and 3 have already matched 200 and owe nothing new, so their flags must stay
    // set.
    s.seats[0].bankroll = 60;                            // seat 0 short: 50 + 60 < 200
    EXPECT_FALSE(act(s, BetAction::all_in()));
    EXPECT_EQ(s.seats[0].chips_committed, 110);
    EXPECT_EQ(s.current_bet, 200);
    EXPECT_EQ(s.acted, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(s.action_index, 1u);
    EXPECT_TRUE(act(s, BetAction::call()));  // only the big blind still had to act
    EXPECT_TRUE(s.round_complete);

    // An all-in above the bet does reopen it.
    BettingState t = deal({1000, 1000, 1000}, 0);
    act(t, BetAction::call());  // seat 2
    // 50 already in plus 950 makes 1000, above the bet of 100, so seat 2 has to answer again
    // although it had called.
    act(t, BetAction::all_in()); // seat 0 to 1000
    EXPECT_EQ(t.current_bet, 1000);
    EXPECT_EQ(t.acted, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(t.action_index, 1u);
}

TEST(BettingHand, RoundCompletesWhenAllButOneFold) {
    BettingState s = deal({1000, 1000, 1000}, 4);
    EXPECT_FALSE(act(s, BetAction::fold()));
    EXPECT_EQ(s.action_index, 1u);
    EXPECT_TRUE(act(s, BetAction::fold()));
    EXPECT_TRUE(s.round_complete);
    // Seat 1 left 50 in and seat 2 has 100, which gives two levels: 50 from each makes 100, and
    // the upper 50 is from seat 2 alone. Folded chips stay in the pot, but the seat that folded
    // can no longer win them.
    ASSERT_EQ(s.pots.size(), 2u);
    EXPECT_EQ(s.pots[0].amount, 100);
    EXPECT_EQ(s.pots[0].eligible, (std::vector<size_t>{2}));
    EXPECT_EQ(s.pots[1].amount, 50);
    EXPECT_EQ(s.pots[1].eligible, (std::vector<size_t>{2}));
    EXPECT_EQ(call_amount(s), 0);
}

// A late action reports the round as over but changes no field and writes no log line, so a caller
// that sends one too many does no harm to the hand.
TEST(BettingHand, ActionAfterCompletionChangesNothing) {
    BettingState s = deal({1000, 1000}, 0);
    act(s, BetAction::fold());
    ASSERT_TRUE(s.round_complete);
    const BettingState before = s;
    const std::string out = captured([&] { EXPECT_TRUE(process_action(s, BetAction::all_in())); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(s, before);
}

TEST(BettingHand, RoundCompletesAtOnceWhenNobodyCanAct) {
    // Both seats all-in on their blinds.
    BettingState s = deal({30, 60}, 0);
    EXPECT_TRUE(s.round_complete);
    ASSERT_EQ(s.pots.size(), 2u);
    EXPECT_EQ(s.pots[0].amount, 60);
    EXPECT_EQ(s.pots[1].amount, 30);
    EXPECT_EQ(call_amount(s), 0);
    const BettingState before = s;
    EXPECT_EQ(captured([&] { process_action(s, BetAction::raise(500)); }), "");
    EXPECT_EQ(s, before);

    // A later round with every seat folded or all-in.
    BettingState t = deal({1000, 1000, 1000}, 0);
    act(t, BetAction::all_in());  // seat 2
    act(t, BetAction::fold());    // seat 0
    act(t, BetAction::all_in());  // seat 1
    ASSERT_TRUE(t.round_complete);
    // Seat 0 has folded and the other two are all-in, so no seat can post a blind. The new round
    // ends at once, with pots for the chips already committed.
    start_new_round(t, 3);
    EXPECT_TRUE(t.round_complete);
    EXPECT_FALSE(t.pots.empty());
    const BettingState after = t;
    EXPECT_EQ(captured([&] { process_action(t, BetAction::call()); }), "");
    EXPECT_EQ(t, after);
}

TEST(BettingHand, StartNewRoundPostsBlindsOnTopOfCommitments) {
    BettingState s = deal({1000, 1000, 1000}, 0);
    act(s, BetAction::call());  // seat 2
    act(s, BetAction::call());  // seat 0
    EXPECT_TRUE(act(s, BetAction::call()));  // seat 1 owes nothing
    ASSERT_EQ(s.pots.size(), 1u);
    EXPECT_EQ(s.pots[0].amount, 300);

    // Commitments run through the whole hand and are not reset: seat 1 goes from 100 to 150 and
    // seat 2 from 100 to 200. Seat 0 still has 100 in and owes 100. The pots are cleared until
    // this round completes, though the chips in them remain committed.
    start_new_round(s, 1);
    EXPECT_EQ(s.small_blind_seat, 1u);
    EXPECT_EQ(s.big_blind_seat, 2u);
    EXPECT_EQ(s.seats[1].chips_committed, 150);
    EXPECT_EQ(s.seats[2].chips_committed, 200);
    EXPECT_EQ(s.current_bet, 200);
    EXPECT_EQ(s.action_index, 0u);
    EXPECT_TRUE(s.pots.empty());
    EXPECT_FALSE(s.round_complete);
    for (const BettingSeat& seat : s.seats) EXPECT_EQ(seat.status, SeatStatus::Waiting);
    EXPECT_EQ(call_amount(s), 100);
}

TEST(BettingHand, StartNewRoundSkipsSeatsThatCannotPost) {
    // Seat 1 is left with exactly 50: as the small blind of a later round it
    // goes all-in.
    BettingState s = deal({1000, 150, 1000}, 0);
    act(s, BetAction::call());
    act(s, BetAction::call());
    act(s, BetAction::call());
    // Seat 1 has 100 in and 50 left. Posting those 50 makes it all-in here, whereas in a new hand
    // a blind paid with the last chip leaves the seat waiting.
    start_new_round(s, 1);
    EXPECT_EQ(s.small_blind_seat, 1u);
    EXPECT_EQ(s.seats[1].status, SeatStatus::AllIn);
    EXPECT_EQ(s.seats[1].bankroll, 0);
    EXPECT_EQ(s.seats[1].chips_committed, 150);

    // A folded seat and a seat with nothing left are passed over.
    BettingState t = deal({1000, 1000, 1000, 1000}, 0);
    act(t, BetAction::fold());  // seat 2
    act(t, BetAction::call());  // seat 3
    act(t, BetAction::call());  // seat 0
    act(t, BetAction::call());  // seat 1
    ASSERT_TRUE(t.round_complete);
    // Taking the chips away by hand leaves the status at Waiting. The seat is passed over for
    // blinds because it cannot post, but it keeps its turn, since turns go by status and not by
    // bankroll.
    t.seats[3].bankroll = 0;
    start_new_round(t, 2);
    EXPECT_EQ(t.small_blind_seat, 0u);
    EXPECT_EQ(t.big_blind_seat, 1u);
    EXPECT_EQ(t.seats[2].status, SeatStatus::Folded);
    EXPECT_EQ(t.seats[3].status, SeatStatus::Waiting);
    EXPECT_EQ(t.action_index, 3u);  // may act with a bankroll of 0
}

// ---------------------------------------------------------------- pots

TEST(BettingPots, LevelsAndEligibility) {
    struct Case {
        std::vector<int32_t> committed;
        std::vector<SeatStatus> status;
        std::vector<int32_t> amounts;
        std::vector<std::vector<size_t>> eligible;
    };
    const Case cases[] = {
        {{100, 100, 100}, {}, {300}, {{0, 1, 2}}},
        {{50, 200, 200}, {A, W, W}, {150, 300}, {{0, 1, 2}, {1, 2}}},
        {{200, 200, 200}, {W, F, W}, {600}, {{0, 2}}},
        {{0, 100, 0}, {}, {100}, {{1}}},
        {{300, 100, 100}, {F, A, A}, {300, 200}, {{1, 2}, {}}},
        {{0, 0}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const BettingState s = hand_with(c.committed, c.status);
        ASSERT_EQ(s.pots.size(), c.amounts.size());
        for (size_t k = 0; k < s.pots.size(); ++k) {
            EXPECT_EQ(s.pots[k].amount, c.amounts[k]);
            EXPECT_EQ(s.pots[k].eligible, c.eligible[k]);
        }
    }
}

// Contributors include folded seats where eligible does not, and that list is what settlement
// falls back on when no unfolded seat has paid in.
TEST(BettingPots, PotsAreBuiltEvenWhenEverySeatFolded) {
    const BettingState s = hand_with({100, 200, 0}, {F, F, F});
    ASSERT_EQ(s.pots.size(), 2u);
    EXPECT_EQ(s.pots[0].amount, 200);
    EXPECT_EQ(s.pots[0].contributors, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(s.pots[1].amount, 100);
    EXPECT_EQ(s.pots[1].contributors, (std::vector<size_t>{1}));
    EXPECT_TRUE(s.pots[0].eligible.empty() && s.pots[1].eligible.empty());
}

// Last place gets nothing. Four seats split 1000 as 700, 200 and 100; three split 300 as 7/9 and
// 2/9, rounded down to 233 and 66, and the odd chip goes to first place; of two, the first takes
// all. Each pot is split on its own among the seats eligible for it, so with the order 1, 0, 2
// seat 1 gets 117 of the main pot and the whole side pot of 300, 417 together.
TEST(BettingSettlement, SharesByPlacement) {
    struct Case {
        std::vector<int32_t> committed;
        std::vector<SeatStatus> status;
        std::vector<size_t> finish_order;
        std::vector<int32_t> winnings;
    };
    const Case cases[] = {
        {{100, 100, 100}, {}, {2, 0, 1}, {66, 0, 234}},
        {{100, 100, 100}, {}, {2, 2, 0, 2, 1}, {66, 0, 234}},  // repeated seat placed once
        {{150, 150}, {}, {1, 0}, {0, 300}},
        {{250, 250, 250, 250}, {}, {3, 1, 0, 2}, {100, 200, 0, 700}},
        {{100, 100, 100}, {}, {1}, {66, 234, 0}},       // unlisted seats follow in seat order
        {{100, 100, 100}, {}, {}, {234, 66, 0}},
        {{100, 100, 100}, {}, {7, 9, 2}, {66, 0, 234}},  // indices beyond the seats ignored
        {{200, 200, 200}, {W, F, W}, {1, 2, 0}, {0, 0, 600}},
        {{50, 200, 200}, {A, W, W}, {0, 2, 1}, {117, 0, 333}},  // main 150: 116 + 1, 33; side 300 to seat 2
        {{50, 200, 200}, {A, W, W}, {1, 0, 2}, {33, 417, 0}},
    };
    for (const Case& c : cases) {
        const BettingState s = hand_with(c.committed, c.status);
        const PotSettlement r = distribute_pot(s, c.finish_order, {});
        EXPECT_EQ(r.winnings, c.winnings);
        EXPECT_EQ(r.bounties_awarded, std::vector<int32_t>(c.committed.size(), 0));
    }
}

TEST(BettingSettlement, BountiesComeOffTheTop) {
    const BettingState s = hand_with({100, 100, 100});
    const std::vector<size_t> order{2, 0, 1};

    PotSettlement r = distribute_pot(s, order, std::vector<int32_t>{50});
    EXPECT_EQ(r.bounties_awarded, (std::vector<int32_t>{50, 0, 0}));
    EXPECT_EQ(r.winnings, (std::vector<int32_t>{105, 0, 195}));  // award 50, then 250 shared: 194 + 55 + 1

    // The claims add up to 600 but only 300 is on the table, so both are halved and nothing is
    // left to share by placement.
    r = distribute_pot(s, order, std::vector<int32_t>{400, 200});
    EXPECT_EQ(r.bounties_awarded, (std::vector<int32_t>{200, 100, 0}));
    EXPECT_EQ(r.winnings, (std::vector<int32_t>{200, 100, 0})) << "awards are part of the winnings";

    r = distribute_pot(s, order, std::vector<int32_t>{-100, 30, 0, 500});  // negative counts 0; extra entry ignored
    EXPECT_EQ(r.bounties_awarded, (std::vector<int32_t>{0, 30, 0}));

    // These claims add up to more than 32 bits can hold, yet must still be scaled down evenly, to
    // 100 each.
    r = distribute_pot(s, order, std::vector<int32_t>{kI32Max, kI32Max, kI32Max});
    EXPECT_EQ(r.bounties_awarded, (std::vector<int32_t>{100, 100, 100}));
}

// The pot and the sum of commitments are both zero, so the bounties have nothing to be paid from
// and come out as 0.
TEST(BettingSettlement, NothingCommittedPaysNothing) {
    const BettingState s = deal({0, 0}, 0);  // both all-in on empty blinds
    ASSERT_TRUE(s.round_complete);
    EXPECT_TRUE(s.pots.empty());
    const PotSettlement r = distribute_pot(s, std::vector<size_t>{0, 1}, std::vector<int32_t>{100, 100});
    EXPECT_EQ(r.winnings, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(r.bounties_awarded, (std::vector<int32_t>{0, 0}));
}

TEST(BettingSettlement, DistributeWinningsGivesDeltas) {
    const BettingState s = hand_with({200, 200, 100}, {W, W, F});
    // A delta is what a seat wins less what it committed. Seat 1 is placed first of the two still
    // in and takes both pots, 300 and 200, so it gains 500 - 200 = 300, and the folded seat loses
    // its 100.
    const std::vector<int32_t> delta = distribute_winnings(s, std::vector<size_t>{1, 0, 2});
    EXPECT_EQ(delta, (std::vector<int32_t>{-200, 300, -100}));
    EXPECT_EQ(sum(delta), 0);
}

TEST(BettingSettlement, PotWithoutEligibleSeatsJoinsTheLowerPot) {
    // Seat 0 committed the most and then folded; seats 1 and 2 are all-in.
    const BettingState s = hand_with({300, 100, 100}, {F, A, A});
    // The side pot of 200 came from seat 0 alone and nobody is eligible for it. It is added to the
    // main pot of 300, and first-placed seat 2 takes all 500.
    PotSettlement r = distribute_pot(s, std::vector<size_t>{2, 1, 0}, {});
    EXPECT_EQ(r.winnings, (std::vector<int32_t>{0, 0, 500}));

    // Bounties empty the main pot first; the orphaned side pot still lands.
    r = distribute_pot(s, std::vector<size_t>{1, 2, 0}, std::vector<int32_t>{0, 0, 400});
    EXPECT_EQ(r.bounties_awarded, (std::vector<int32_t>{0, 0, 400}));
    EXPECT_EQ(r.winnings, (std::vector<int32_t>{0, 100, 400}));
    EXPECT_EQ(sum(r.winnings), 500);
    EXPECT_EQ(sum(distribute_winnings(s, std::vector<size_t>{1, 2, 0})), 0);
}

TEST(BettingSettlement, EverySeatFoldedReturnsPotsToContributors) {
    // The pots are shared by finish order among those who paid in and are not refunded chip for
    // chip. Seat 0 is placed first and takes the whole lower pot of 200 though it put in 100, and
    // seat 1 gets only the upper 100.
    const BettingState s = hand_with({100, 200, 0}, {F, F, F});
    const PotSettlement r = distribute_pot(s, std::vector<size_t>{0, 1, 2}, {});
    EXPECT_EQ(r.winnings, (std::vector<int32_t>{200, 100, 0}));

    // An unfolded seat that committed nothing is eligible for no pot.
    const BettingState broke = hand_with({100, 0}, {F, A});
    EXPECT_EQ(distribute_pot(broke, std::vector<size_t>{1, 0}, {}).winnings, (std::vector<int32_t>{100, 0}));

    // A lone seat folding leaves nobody unfolded: its blind comes back.
    BettingState lone = deal({1000}, 0);
    act(lone, BetAction::fold());
    ASSERT_TRUE(lone.round_complete);
    EXPECT_EQ(distribute_winnings(lone, std::vector<size_t>{0}), (std::vector<int32_t>{0}));
    // The folded seat cannot post again, so the round ends as it starts and the commitment stays
    // at the first blind of 50.
    start_new_round(lone, 5);
    EXPECT_TRUE(lone.round_complete);
    EXPECT_EQ(distribute_pot(lone, {}, {}).winnings, (std::vector<int32_t>{50}));
}

TEST(BettingSettlement, SettlingMidRoundCoversEveryCommittedChip) {
    // Blinds only; after a raise; after a second round's blinds: the pots are
    // empty or behind the commitments, and settling must not lose chips.
    BettingState blinds = deal({1000, 1000, 1000}, 4);
    BettingState raised = blinds;
    act(raised, BetAction::raise(300));
    BettingState second = deal({1000, 1000, 1000}, 0);
    start_new_round(second, 0);
    const std::vector<size_t> order{2, 0, 1};
    const std::vector<int32_t> bounties{50, 0, 100};
    for (const BettingState* s : {&blinds, &raised, &second}) {
        ASSERT_FALSE(s->round_complete);
        // The copy gets fresh pots while the original keeps missing ones. Equal results for both
        // show that settling builds what it needs for itself, and the comparison with the saved
        // state shows that it does so without storing the pots.
        BettingState current = *s;
        calculate_pots(current);
        const BettingState before = *s;
        const std::vector<int32_t> delta = distribute_winnings(*s, order);
        EXPECT_EQ(sum(delta), 0);
        EXPECT_EQ(delta, distribute_winnings(current, order));
        const PotSettlement r = distribute_pot(*s, order, bounties);
        EXPECT_EQ(sum(r.winnings), total_pot(*s));
        EXPECT_EQ(r, distribute_pot(current, order, bounties));
        EXPECT_EQ(*s, before) << "settling changes nothing";
    }
    // Seed 0, second round: commitments 100 and 200 make pots of 200 (seats
    // 0, 1) and 100 (seat 1).
    EXPECT_EQ(distribute_winnings(second, std::vector<size_t>{0, 1, 2}), (std::vector<int32_t>{100, -100, 0}));
}

TEST(BettingSettlement, CurrentPotsAreReadAsTheyStand) {
    // Pots built before a fold still list the folded seat: only a change of
    // the commitments makes settling rebuild them.
    BettingState s = deal({1000, 1000, 1000}, 4);
    // The raise takes seat 0 to 400 against blinds of 50 and 100, so the pots are 150, 100 and
    // 300. Seat 1 then folds but is still listed for the first one: it gets 117 there, and seat 0
    // gets 33 + 100 + 300 = 433.
    act(s, BetAction::raise(300));
    calculate_pots(s);
    act(s, BetAction::fold());
    const std::vector<size_t> order{1, 0, 2};
    EXPECT_EQ(distribute_pot(s, order, {}).winnings, (std::vector<int32_t>{433, 117, 0}));
    // The call changes a commitment and ends the round, so the pots are rebuilt without seat 1.
    // Seat 0 now takes all 850, a gain of 450.
    act(s, BetAction::call());
    ASSERT_TRUE(s.round_complete);
    EXPECT_EQ(distribute_winnings(s, order), (std::vector<int32_t>{450, -50, -400}));
}

// ---------------------------------------------------------------- decision

namespace {

// The decision's draw in [0, 1) before it is scaled by the strength.
float decision_draw(uint32_t round, size_t actor, uint64_t map_seed, uint32_t seq) {
    // This repeats the seeding used by the decision and must be kept in step with it, or the
    // expected answers drift from the real ones. Dropping 8 bits leaves 24, which a float holds
    // exactly, so the result stays below 1; converting all 32 bits could round up to 1.
    const uint64_t seed = (uint64_t{round} * 0x9E3779B97F4A7C15ULL) ^ (uint64_t{actor} * 0xCA845A078C8C8C8DULL) ^
                          map_seed ^ (uint64_t{seq} * 0xD1B54A32D192ED03ULL);
    return static_cast<float>(GameRng::from_seed(seed).next_u32() >> 8) * 0x1p-24f;
}

Game match_with_scores(std::vector<uint32_t> scores) {
    Game g;
    g.num_players = scores.size();
    for (size_t i = 0; i < scores.size(); ++i) g.scores[i] = scores[i];
    return g;
}

void add_units(Game& g, uint8_t owner, size_t count) {
    // Ids continue from the length of the list, so several calls on a match that began empty give
    // no duplicates. Only the id and the owner are filled in, as the decision is meant to weigh
    // how many units each seat has.
    for (size_t k = 0; k < count; ++k) {
        Unit u;
        u.id = static_cast<EntityId>(g.units.size());
        u.owner = owner;
        g.units.push_back(u);
    }
}

void add_buildings(Game& g, uint8_t owner, std::initializer_list<BuildingKind> kinds) {
    for (BuildingKind k : kinds) {
        Building b;
        b.owner = owner;
        b.kind = k;
        g.buildings.push_back(b);
    }
}

// Seat 0 to act with the given bankroll, facing a bet of `to_call` made by
// both other seats.
BettingState facing(int32_t bankroll, int32_t to_call) {
    // Seat 0 has nothing in, so it owes the whole bet, and the pressure it feels is that amount
    // divided by its bankroll.
    BettingState s = hand_with({0, to_call, to_call});
    s.seats[0].bankroll = bankroll;
    return s;
}

}  // namespace

// The same answer must come for all 40 seeds, so these are cases the draw cannot sway. A seat that
// gives up folds while it has 200 or more but pushes its last chips in below that. With nothing to
// call it stays in, even with an empty bankroll.
TEST(BettingDecision, FirstRoundAnswers) {
    const Game g = match_with_scores({10, 10, 10});
    struct Case {
        int32_t bankroll, to_call;
        BetKind kind;
    };
    const Case cases[] = {
        {1000, 0, BetKind::Call},
        {400, 300, BetKind::Fold},   // pressure 0.75
        {150, 100, BetKind::AllIn},  // pressure 0.67, bankroll below 200
        {0, 100, BetKind::AllIn},    // pressure 1
        {0, 0, BetKind::Call},
    };
    for (const Case& c : cases) {
        for (uint64_t map_seed = 0; map_seed < 40; ++map_seed) {
            const BettingState s = facing(c.bankroll, c.to_call);
            EXPECT_EQ(ai_bet_action(s, g, 0, 3, 1, 0, map_seed).kind, c.kind) << c.bankroll << " " << c.to_call;
        }
    }
}

// A strength of 0 makes each roll 0, which is below even the smallest pressure. The two rows then
// differ only by bankroll: 100000 folds, and 199 is under the limit of 200 and goes all-in.
TEST(BettingDecision, ZeroScoreAgainstAScoringTableGivesUp) {
    const Game g = match_with_scores({0, 500, 20});
    for (uint64_t map_seed = 0; map_seed < 100; ++map_seed) {
        // Pressure 0.001: the draw, scaled by a strength of 0, is below it.
        EXPECT_EQ(ai_bet_action(facing(100000, 100), g, 0, 3, 1, 2, map_seed).kind, BetKind::Fold);
        EXPECT_EQ(ai_bet_action(facing(199, 1), g, 0, 3, 1, 2, map_seed).kind, BetKind::AllIn);
    }
}

TEST(BettingDecision, ThresholdsFollowTheDraw) {
    // Actor 0 holds the top score, three producers and twice the average army:
    // strength 1 from the second round on, so the roll is the bare draw.
    Game strong = match_with_scores({300, 100, 50, 0});
    add_units(strong, 0, 6);
    add_units(strong, 1, 3);
    add_units(strong, 2, 3);
    add_units(strong, 3, 3);
    // The first three kinds are the producers that count towards strength; the other two stand
    // beside them and must not change it.
    add_buildings(strong, 0, {BuildingKind::Squarracks, BuildingKind::Circhery, BuildingKind::Triables,
                              BuildingKind::Hematite, BuildingKind::ArrowTower});

    // All scores 0: strength 0.5 in round 1, so the roll never exceeds 0.5.
    const Game blank = match_with_scores({0, 0, 0, 0});

    size_t raises = 0, folds = 0, calls = 0;
    for (uint64_t map_seed = 0; map_seed < 400; ++map_seed) {
        for (uint32_t round : {1u, 2u, 5u}) {
            // The round, actor, map seed and sequence number must match the arguments of the calls
            // below, or the draw predicts some other decision.
            const float u = decision_draw(round, 0, map_seed, 3);
            // Nothing to call.
            const BetAction open = ai_bet_action(facing(1000, 0), strong, 0, 4, round, 3, map_seed);
            const bool raise_open = round >= 2 && u > 0.75f;
            EXPECT_EQ(open.kind, raise_open ? BetKind::Raise : BetKind::Call);
            // 100 to call from 1000: pressure 0.1.
            const BetAction small = ai_bet_action(facing(1000, 100), strong, 0, 4, round, 3, map_seed);
            // The pressure moves both limits. In round 2 a draw of 0.80 raises when there is
            // nothing to call but only calls here, since raising now needs more than 0.85. A draw
            // of 0.05 folds here and would have called for free. Round 1 has no raises at any
            // draw.
            const BetKind want = u < 0.1f ? BetKind::Fold : (round >= 2 && u > 0.85f ? BetKind::Raise : BetKind::Call);
            EXPECT_EQ(small.kind, want) << u;
            raises += want == BetKind::Raise;
            folds += want == BetKind::Fold;
            calls += want == BetKind::Call;
            // 300 to call from 1000: pressure 0.3 blocks raising.
            const BetKind mid = ai_bet_action(facing(1000, 300), strong, 0, 4, round, 3, map_seed).kind;
            EXPECT_EQ(mid, u < 0.3f ? BetKind::Fold : BetKind::Call);
            // 550 to call from 1000 with strength 0.5: the roll is below 0.55.
            if (round == 1) {
                EXPECT_EQ(ai_bet_action(facing(1000, 550), blank, 0, 4, round, 3, map_seed).kind, BetKind::Fold);
            }
        }
    }
    // The expected answers are themselves computed from draws, so these counts show that all three
    // outcomes really occurred.
    EXPECT_GT(raises, 0u);
    EXPECT_GT(folds, 0u);
    EXPECT_GT(calls, 0u);
}

// From round 2 the score part and the board part count half each. The first match gives 0.5 and 0,
// so 0.25, and the second gives 0.5 and 1, so 0.75.
TEST(BettingDecision, BattlefieldBlendFromTheSecondRound) {
    // No scores (0.5), no units or producers of its own: board 0, strength
    // 0.25 from round 2, so it never raises with nothing to call.
    Game weak = match_with_scores({0, 0, 0});
    add_units(weak, 1, 5);
    // A lone seat with no rivals counts its army as full.
    Game lone = match_with_scores({0});
    add_buildings(lone, 0, {BuildingKind::Squarracks, BuildingKind::Circhery, BuildingKind::Triables});
    size_t lone_folds = 0;
    for (uint64_t map_seed = 0; map_seed < 300; ++map_seed) {
        EXPECT_EQ(ai_bet_action(facing(1000, 0), weak, 0, 3, 2, 0, map_seed).kind, BetKind::Call);
        // Board 1 (full army, three producers), strength 0.75: against a
        // pressure of 0.1 it gives up exactly when the scaled roll is below it.
        const float u = decision_draw(2, 0, map_seed, 0);
        // With this strength the seat folds for a bare draw below about 0.133, since 0.133 x 0.75
        // is 0.1.
        const BetKind want = u * 0.75f < 0.1f ? BetKind::Fold : BetKind::Call;
        EXPECT_EQ(ai_bet_action(facing(1000, 100), lone, 0, 1, 2, 0, map_seed).kind, want) << u;
        lone_folds += want == BetKind::Fold;
    }
    EXPECT_GT(lone_folds, 0u);
}

TEST(BettingDecision, RaiseAmount) {
    Game strong = match_with_scores({300, 100});
    add_units(strong, 0, 4);
    add_units(strong, 1, 1);
    add_buildings(strong, 0, {BuildingKind::Squarracks, BuildingKind::Circhery, BuildingKind::Triables});
    // Looks for a seed whose draw is above 0.75. At full strength and with nothing to call that
    // gives a raise, so the cases below are left to check only its size.
    uint64_t map_seed = 0;
    while (decision_draw(2, 0, map_seed, 0) <= 0.75f) ++map_seed;

    struct Case {
        int32_t bankroll, total;
        int32_t by;
    };
    // The raise is the smaller of a, 15 % of the bankroll, and b, a quarter of the pot counted as
    // at least 200, and it is never below 100. For 4000 and 2000 that is min(600, 500) = 500; for
    // 1000 and 300 it is min(150, 75) = 75, lifted to 100. In the last row 15 % of a huge bankroll
    // must not overflow.
    const Case cases[] = {
        {1000, 300, 100},  // a 150, b 75
        {4000, 2000, 500}, // a 600, b 500
        {4000, 100, 100},  // b from the floor of 200: 50
        {700, 10000, 105}, // a 105
        {kI32Max - 1000, 1000, 250},
    };
    for (const Case& c : cases) {
        BettingState s = hand_with({0, c.total});
        s.seats[0].bankroll = c.bankroll;
        // hand_with took the other seat's commitment as the bet. Clearing it leaves those chips in
        // the pot without asking seat 0 to match them.
        s.current_bet = 0;  // nothing to call
        const BetAction a = ai_bet_action(s, strong, 0, 2, 2, 0, map_seed);
        EXPECT_EQ(a, BetAction::raise(c.by)) << c.bankroll << " " << c.total;
    }
}

TEST(BettingDecision, DeterministicAndSeededBySequence) {
    Game g = match_with_scores({40, 80, 60});
    add_units(g, 0, 3);
    add_units(g, 2, 7);
    const BettingState s = facing(1000, 150);
    const Game g_before = g;
    const BettingState s_before = s;
    std::vector<BetKind> by_seq;
    // Only the sequence number changes, so a mix of folds and calls shows that it feeds the draw.
    // Without it, a seat asked twice in the same position would repeat itself.
    for (uint32_t seq = 0; seq < 64; ++seq) {
        const BetAction a = ai_bet_action(s, g, 0, 3, 2, seq, 99);
        EXPECT_EQ(a, ai_bet_action(s, g, 0, 3, 2, seq, 99));
        by_seq.push_back(a.kind);
    }
    EXPECT_EQ(s, s_before);
    EXPECT_EQ(g.units, g_before.units);
    EXPECT_GT(std::count(by_seq.begin(), by_seq.end(), BetKind::Fold), 0);
    EXPECT_GT(std::count(by_seq.begin(), by_seq.end(), BetKind::Call), 0);
}

TEST(BettingDecision, FaultsOnBadActorOrNoPlayers) {
    const Game g = match_with_scores({1, 2, 3});
    const BettingState s = deal({1000, 1000, 1000});
    // The actor must be one of the hand's seats, and there must be at least one player to average
    // over. An actor beyond the player count is accepted as long as it has a seat in the hand.
    EXPECT_THROW(ai_bet_action(s, g, 3, 3, 1, 0, 0), EngineFault);
    EXPECT_THROW(ai_bet_action(s, g, 0, 0, 2, 0, 0), EngineFault);
    EXPECT_NO_THROW(ai_bet_action(s, g, 2, 1, 2, 0, 0));
    // An actor beyond the match's eight seats has score 0.
    const BettingState wide = deal(std::vector<int32_t>(10, 1000));
    EXPECT_NO_THROW(ai_bet_action(wide, g, 9, 3, 1, 0, 0));
}

// ---------------------------------------------------------------- property

namespace {

// Applies to pots that are up to date with the commitments, so it may be called after a round
// completes or after calculate_pots, but not in the middle of a round.
void expect_pots_sound(const BettingState& s) {
    int64_t positive = 0;
    for (const BettingSeat& seat : s.seats) positive += std::max(seat.chips_committed, 0);
    int64_t in_pots = 0;
    for (size_t k = 0; k < s.pots.size(); ++k) {
        const Pot& pot = s.pots[k];
        in_pots += pot.amount;
        EXPECT_GT(pot.amount, 0);
        EXPECT_TRUE(std::is_sorted(pot.eligible.begin(), pot.eligible.end()));
        for (size_t seat : pot.eligible) {
            ASSERT_LT(seat, s.seats.size());
            EXPECT_NE(s.seats[seat].status, SeatStatus::Folded);
            // Whoever paid into a level also paid into the one below, so the eligible seats can
            // only get fewer. Settlement depends on this when a pot nobody can win falls to the
            // pot beneath it.
            if (k > 0) {
                const auto& lower = s.pots[k - 1].eligible;
                EXPECT_TRUE(std::find(lower.begin(), lower.end(), seat) != lower.end());
            }
        }
    }
    EXPECT_EQ(in_pots, positive);
}

void expect_settlement_sound(BettingState& s, uint32_t word, GameRng& rng) {
    calculate_pots(s);
    expect_pots_sound(s);
    const size_t n = s.seats.size();
    std::vector<size_t> order;
    // The order has 0 to n + 2 entries with values from 0 to n + 1, so it may be empty, leave
    // seats out, repeat them or name two seats that do not exist. Settlement has to cope with each
    // of these.
    const uint32_t len = rng.gen_below(static_cast<uint32_t>(n) + 3);
    for (uint32_t k = 0; k < len; ++k) order.push_back(rng.gen_below(static_cast<uint32_t>(n) + 2));
    std::vector<int32_t> bounties;
    // A third of the calls have no bounties at all. Otherwise the list may be too short or one
    // entry too long, and its values run from -100 to 699, so some are negative and some exceed
    // the pot.
    const uint32_t blen = word % 3 == 0 ? 0 : rng.gen_below(static_cast<uint32_t>(n) + 2);
    for (uint32_t k = 0; k < blen; ++k) {
        bounties.push_back(static_cast<int32_t>(rng.gen_below(800)) - 100);
    }
    const BettingState before = s;
    const PotSettlement r = distribute_pot(s, order, bounties);
    EXPECT_EQ(s, before);
    EXPECT_EQ(r, distribute_pot(s, order, bounties));
    EXPECT_EQ(sum(r.winnings), total_pot(s));
    bool anyone_in = false;
    // Being unfolded is not enough: a seat that is still in but committed nothing is eligible for
    // no pot, and then the chips do go back to those who folded.
    for (const BettingSeat& seat : s.seats) anyone_in |= is_unfolded(seat.status) && seat.chips_committed > 0;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_GE(r.winnings[i], 0);
        EXPECT_GE(r.bounties_awarded[i], 0);
        // Pots go back to folded seats only when no unfolded seat paid in.
        if (anyone_in && s.seats[i].status == SeatStatus::Folded) {
            EXPECT_EQ(r.winnings[i], r.bounties_awarded[i]);
        }
    }
    const std::vector<int32_t> delta = distribute_winnings(s, order);
    EXPECT_EQ(s, before);
    EXPECT_EQ(sum(delta), 0);
}

}  // namespace

TEST(BettingProperty, RandomHandsKeepTheirInvariants) {
    // The fixed seed makes each run the same. Adding, removing or reordering a draw changes all
    // hands after it, and the coverage counts at the end may then no longer be met.
    GameRng rng = GameRng::from_seed(20240611);
    size_t lines_expected = 0;
    // What the random hands reached, so the run is known to cover it.
    size_t orphan_pots = 0, all_folded = 0;
    std::array<size_t, 4> ai_kinds{};
    testing::internal::CaptureStderr();
    for (int hand = 0; hand < 4000; ++hand) {
        const size_t n = 1 + rng.gen_below(8);
        std::vector<int32_t> bankrolls(n);
        // About one bankroll in six is 0 and another sixth is below 120, which makes short blinds
        // and early all-ins common; the rest go up to 2999.
        for (int32_t& b : bankrolls) {
            const uint32_t pick = rng.gen_below(6);
            b = pick == 0 ? 0 : static_cast<int32_t>(rng.gen_below(pick == 1 ? 120 : 3000));
        }
        // The other seats hold at most 2999 each, so leaving 3000 per seat free keeps the total
        // within the range that dealing accepts.
        if (hand % 97 == 0) bankrolls[0] = kI32Max - static_cast<int32_t>(3000 * n);  // near the top of the range
        BettingState s = new_betting_state(bankrolls, n, {}, std::nullopt, rng.next_u32());

        Game g;
        g.num_players = std::min(n, kMaxSeats);
        for (size_t i = 0; i < kMaxSeats; ++i) g.scores[i] = rng.gen_below(4) == 0 ? 0 : rng.gen_below(1000);
        add_units(g, static_cast<uint8_t>(rng.gen_below(static_cast<uint32_t>(n))), rng.gen_below(10));
        add_units(g, 0, rng.gen_below(10));
        add_buildings(g, static_cast<uint8_t>(rng.gen_below(static_cast<uint32_t>(n))), {BuildingKind::Circhery});

        // Kept across the rounds of a hand, because a seat that has folded or is all-in must stay
        // so until the hand ends, even when new blinds are posted.
        std::vector<SeatStatus> sticky(n, SeatStatus::Waiting);
        const uint32_t rounds = 1 + rng.gen_below(4);
        for (uint32_t round = 1; round <= rounds; ++round) {
            if (round > 1) start_new_round(s, rng.next_u32());
            // Each raise lifts the bet by at least the minimum or empties a
            // bankroll; between two of them every seat acts at most once.
            int64_t chips = 0;
            for (int32_t b : bankrolls) chips += b;
            // Guards against a round that never ends. With 2 seats, 1000 chips and a minimum raise
            // of 100 the bound is 4 x (10 + 4) = 56 actions. The sums are 64-bit because the large
            // bankrolls come close to the 32-bit limit.
            const int64_t bound = static_cast<int64_t>(n + 2) * (chips / kMinRaise + static_cast<int64_t>(n) + 2);
            int64_t actions = 0;
            uint32_t seq = 0;
            while (!s.round_complete) {
                ASSERT_LT(actions, bound);
                ASSERT_LT(s.action_index, n);
                EXPECT_TRUE(can_act(s.seats[s.action_index].status));
                const uint32_t word = rng.next_u32();
                BetAction a;
                switch (word % 6) {
                    case 0: a = BetAction::fold(); break;
                    case 1: a = BetAction::all_in(); break;
                    case 2: a = BetAction::raise(static_cast<int32_t>(rng.gen_below(700))); break;
                    // Either far more than any bankroll or a negative amount, so both the cap and
                    // the minimum are put to use.
                    case 3: a = BetAction::raise(word % 5 == 0 ? kI32Max : -5); break;
                    case 4: a = BetAction::call(); break;
                    default: {
                        // Asked twice with the same arguments to show that the answer depends on
                        // nothing else. The random word serves as the map seed.
                        const BetAction before = ai_bet_action(s, g, s.action_index, g.num_players, round, seq, word);
                        a = ai_bet_action(s, g, s.action_index, g.num_players, round, seq, word);
                        EXPECT_EQ(a, before);
                        ++ai_kinds[static_cast<size_t>(a.kind)];
                        if (a.kind == BetKind::Raise) {
                            // The decision itself must propose at least the minimum, although
                            // process_action would lift a smaller raise without complaint.
                            EXPECT_GE(a.raise_by, kMinRaise);
                        }
                        break;
                    }
                }
                process_action(s, a);
                ++lines_expected;
                ++actions;
                ++seq;
                if (word % 7 == 0) {
                    // Settling mid-round, before the pots are built, loses no chip.
                    const std::vector<size_t> order{static_cast<size_t>(word % n), 0};
                    EXPECT_EQ(sum(distribute_winnings(s, order)), 0);
                }
                for (size_t i = 0; i < n; ++i) {
                    const BettingSeat& seat = s.seats[i];
                    // Nothing is paid out during a hand, so what a seat has in and what it has
                    // left must add up to its starting bankroll in each round. The addition is
                    // widened to stay clear of overflow.
                    ASSERT_EQ(int64_t{seat.chips_committed} + seat.bankroll, bankrolls[i]);
                    EXPECT_GE(seat.bankroll, 0);
                    EXPECT_GE(s.current_bet, seat.chips_committed);
                    if (sticky[i] == SeatStatus::Folded || sticky[i] == SeatStatus::AllIn) {
                        EXPECT_EQ(seat.status, sticky[i]);
                    }
                    sticky[i] = seat.status;
                }
            }
            // This looks at the pots the completed round built by itself. It has to come before
            // the settlement check, which rebuilds them and would hide a mistake.
            expect_pots_sound(s);
            for (const Pot& pot : s.pots) orphan_pots += pot.eligible.empty();
            all_folded += unfolded_seats(s).empty();
            const BettingState done = s;
            // An action after the end must leave the state alone. It is not counted in
            // lines_expected, so a stray log line would show up in the total below.
            process_action(s, BetAction::raise(300));
            EXPECT_EQ(s, done);
            expect_settlement_sound(s, rng.next_u32(), rng);
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // A run that never met a pot without a winner, a table where everyone folded or one of the
    // four kinds of decision would prove less than it seems to, so each must have occurred.
    EXPECT_GT(orphan_pots, 0u);
    EXPECT_GT(all_folded, 0u);
    for (size_t k : ai_kinds) EXPECT_GT(k, 0u);
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), lines_expected);
    // Walks the log line by line, checking the 11 characters of the prefix at each start, so that
    // a line broken in two or mixed with other output is noticed.
    for (size_t pos = 0; pos < log.size();) {
        ASSERT_EQ(log.compare(pos, 11, "[bet] slot="), 0);
        const size_t end = log.find('\n', pos);
        // Must stop the test on failure: npos + 1 wraps to 0, and the loop would start again from
        // the beginning for ever.
        ASSERT_NE(end, std::string::npos);
        pos = end + 1;
    }
}
