/*
 * Runs the chip betting of a match, from the blinds to the payout, on a BettingState that is
 * changed in place. new_betting_state seats the players and posts the blinds; start_new_round
 * opens a later round on top of the chips already committed. process_action then applies one
 * action at a time for the seat in action_index until it returns true, when the commitments have
 * been cut into pots. distribute_pot and distribute_winnings turn a finish order into chips per
 * seat without changing the state. ai_bet_action only picks an action; applying it is left to the
 * caller.
 */
#include "betting.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "convert.h"
#include "game.h"
#include "rng.h"

namespace quillmar {

namespace {

// Chip arithmetic runs in 64 bits and is narrowed once at the end, so no sum
// or product can wrap on the way.
int32_t narrow(int64_t v) { return sat_narrow<int32_t>(v); }

// First seat from `from` on, cyclically, that satisfies `ok`.
template <typename Pred>
std::optional<size_t> first_seat_from(const BettingState& s, size_t from, Pred ok) {
    // With no seats the loop body never runs, so the modulus by zero is not reached. With 4 seats
    // and from 2 the order is 2, 3, 0, 1.
    const size_t n = s.seats.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (from + k) % n;
        if (ok(s.seats[i])) return i;
    }
    return std::nullopt;
}

bool seat_can_act(const BettingSeat& seat) { return can_act(seat.status); }

// Moves up to `blind` chips from the bankroll into the commitment; the seat is
// all-in when its bankroll was below `blind`, or also when equal to it with
// `exact_is_all_in`.
void post_blind(BettingSeat& seat, int32_t blind, bool exact_is_all_in) {
    const int32_t before = seat.bankroll;
    // A seat with 30 chips facing a blind of 50 pays 30 and is all-in. A negative bankroll pays
    // nothing.
    const int32_t pay = std::clamp(before, 0, blind);
    seat.bankroll = before - pay;
    seat.chips_committed = narrow(int64_t{seat.chips_committed} + pay);
    // With an exact match the flag decides: new_betting_state passes false, so the seat has 0
    // chips left but can still act, while start_new_round passes true and makes it all-in.
    if (before < blind || (exact_is_all_in && before == blind)) seat.status = SeatStatus::AllIn;
}

// Closes the round at once when nobody can act, so a hand in which every
// seat folded or went all-in takes no further action.
void close_if_nobody_can_act(BettingState& s) {
    if (!first_seat_from(s, 0, seat_can_act)) {
        s.round_complete = true;
        calculate_pots(s);
    }
}

void set_action_index_after_blinds(BettingState& s) {
    // Needs at least one seat, which both callers ensure. If nobody can act the index stays on
    // start, a valid seat, and close_if_nobody_can_act must follow to end the round.
    const size_t start = (s.big_blind_seat + 1) % s.seats.size();
    s.action_index = first_seat_from(s, start, seat_can_act).value_or(start);
}

void write_log_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Pot sharing order: the listed seats first, the rest in seat order.
std::vector<size_t> placement_order(std::span<const size_t> finish_order, std::vector<size_t> recipients) {
    // Sorting puts the seats missing from the finish order behind the listed ones in ascending
    // order. For finish order {2} and recipients {3, 2, 0} the result is 2, 0, 3.
    std::sort(recipients.begin(), recipients.end());
    std::vector<size_t> order = finish_order_in_pot(finish_order, recipients);
    for (size_t seat : recipients) {
        if (std::find(order.begin(), order.end(), seat) == order.end()) order.push_back(seat);
    }
    return order;
}

void share_by_placement(int64_t amount, const std::vector<size_t>& order, std::vector<int64_t>& winnings) {
    static constexpr int64_t kWeights[3] = {70, 20, 10};
    if (order.empty() || amount <= 0) return;
    // One or two seats pay a single winner, three seats pay two places, four or more pay three.
    // The weights are divided by the sum of those actually paid, so with three seats the split is
    // 70 to 20 out of 90.
    const size_t places = order.size() <= 2 ? 1 : (order.size() == 3 ? 2 : 3);
    int64_t weight_sum = 0;
    for (size_t j = 0; j < places; ++j) weight_sum += kWeights[j];
    int64_t shared = 0;
    for (size_t j = 0; j < places; ++j) {
        const int64_t share = amount * kWeights[j] / weight_sum;
        winnings[order[j]] += share;
        shared += share;
    }
    // Integer division leaves a few chips over, and first place takes them. For 100 chips and
    // three seats the shares are 77 and 22, and the missing chip makes it 78.
    winnings[order[0]] += amount - shared;
}

// settle uses these numbers as indexes into vectors of n entries, so larger ones are dropped here.
std::vector<size_t> seats_in_range(std::span<const size_t> list, size_t n) {
    std::vector<size_t> out;
    for (size_t seat : list) {
        if (seat < n) out.push_back(seat);
    }
    return out;
}

}  // namespace

const char* seat_status_text(SeatStatus s) {
    // The switch has no default, so a value outside the enumeration falls through to the fault
    // below.
    switch (s) {
        case SeatStatus::Waiting: return "waiting";
        case SeatStatus::Called: return "called";
        case SeatStatus::Raised: return "raised";
        case SeatStatus::Folded: return "folded";
        case SeatStatus::AllIn: return "allin";
    }
    fault("seat status out of range");
}

std::optional<std::string> validate_bankrolls(std::span<const int32_t> bankrolls, size_t n) {
    if (n < 1 || bankrolls.size() < n) return "need num_players >= 1 and at least num_players bankrolls";
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (bankrolls[i] < 0) return "bankrolls must not be negative";
        sum += bankrolls[i];
        // Chips only move between seats, so a total that fits 32 bits here keeps later pots and
        // sums within range. The sum itself runs in 64 bits and is checked at each step.
        if (sum > std::numeric_limits<int32_t>::max()) return "the bankrolls must sum to at most 2147483647";
    }
    return std::nullopt;
}

std::vector<BettingSeat> new_betting_seats(std::span<const int32_t> bankrolls,
                                           std::span<const std::optional<Item>> cards,
                                           std::optional<size_t> human_index, size_t n) {
    if (bankrolls.size() < n) fault("bankroll index out of range");
    std::vector<BettingSeat> seats(n);
    for (size_t i = 0; i < n; ++i) {
        BettingSeat& seat = seats[i];
        seat.player_index = i;
        // The card list may be shorter than the table; the remaining seats simply have no card.
        if (i < cards.size()) seat.card = cards[i];
        seat.bankroll = bankrolls[i];
        seat.is_human = human_index == i;
    }
    return seats;
}

BettingState new_betting_state(std::span<const int32_t> bankrolls, size_t n,
                               std::span<const std::optional<Item>> cards, std::optional<size_t> human_index,
                               uint64_t seed) {
    if (auto reason = validate_bankrolls(bankrolls, n)) fault(*reason);
    BettingState s;
    s.seats = new_betting_seats(bankrolls, cards, human_index, n);
    // The seed alone places the blinds: with 3 seats and seed 5 the small blind is seat 2, the big
    // blind seat 0, and seat 1 acts first if it can.
    const size_t sb = static_cast<size_t>(seed % n);
    const size_t bb = (sb + 1) % n;
    post_blind(s.seats[sb], kSmallBlind, false);
    // With a single seat both blinds fall on it, and only the small one is posted.
    if (bb != sb) post_blind(s.seats[bb], kBigBlind, false);
    // The bet is the full big blind even if that seat was too short to post it, so the others
    // still owe the full amount.
    s.current_bet = kBigBlind;
    s.small_blind_seat = sb;
    s.big_blind_seat = bb;
    s.acted.assign(n, false);
    set_action_index_after_blinds(s);
    close_if_nobody_can_act(s);
    return s;
}

void start_new_round(BettingState& s, uint64_t seed) {
    const size_t n = s.seats.size();
    if (n == 0) return;
    for (BettingSeat& seat : s.seats) {
        // Folded and all-in seats keep their status from earlier rounds. Commitments are not reset
        // either, so the blinds below add to what is already in the pot.
        if (can_act(seat.status)) seat.status = SeatStatus::Waiting;
    }
    auto can_post = [](const BettingSeat& seat) { return can_act(seat.status) && seat.bankroll > 0; };
    const size_t sb_start = static_cast<size_t>(seed % n);
    // Moves the small blind on from the seeded seat to the first one that can pay. Both blind
    // seats are chosen before either is posted, because posting can make a seat all-in and change
    // the search.
    const size_t sb = first_seat_from(s, sb_start, can_post).value_or(sb_start);
    const size_t bb_start = (sb + 1) % n;
    const size_t bb = first_seat_from(s, bb_start, can_post).value_or(bb_start);
    if (can_post(s.seats[sb])) post_blind(s.seats[sb], kSmallBlind, true);
    if (bb != sb && can_post(s.seats[bb])) post_blind(s.seats[bb], kBigBlind, true);
    // Commitments carry over from earlier rounds, so the bet to match is the highest total and not
    // the big blind.
    int32_t highest = 0;
    for (const BettingSeat& seat : s.seats) highest = std::max(highest, seat.chips_committed);
    s.current_bet = highest;
    s.small_blind_seat = sb;
    s.big_blind_seat = bb;
    s.round_complete = false;
    s.acted.assign(n, false);
    set_action_index_after_blinds(s);
    // The old pots have to go before the next call, which builds new ones if nobody can act;
    // clearing afterwards would lose them.
    s.pots.clear();
    close_if_nobody_can_act(s);
}

std::string format_bet_action(BetAction action) {
    switch (action.kind) {
        case BetKind::Fold: return "Fold";
        case BetKind::Call: return "Call";
        case BetKind::AllIn: return "AllIn";
        case BetKind::Raise: return "Raise(" + std::to_string(action.raise_by) + ")";
    }
    fault("bet action out of range");
}

// Applies the action to the seat in action_index; the caller does not name the seat. Returns true
// once the round is complete, and on a completed round it changes nothing. On false, action_index
// already points to the next seat.
bool process_action(BettingState& s, BetAction action) {
    if (s.round_complete) return true;
    const size_t i = s.action_index;
    BettingSeat& seat = at_checked(s.seats, i, "action seat");
    if (s.acted.size() != s.seats.size()) s.acted.assign(s.seats.size(), false);

    // Written before any change, so the line shows the commitment and bet the action was made
    // against.
    write_log_line("[bet] slot=" + std::to_string(i) + " action=" + format_bet_action(action) +
                   " committed_before=" + std::to_string(seat.chips_committed) +
                   " current_bet=" + std::to_string(s.current_bet) + " sb=" + std::to_string(s.small_blind_seat) +
                   " bb=" + std::to_string(s.big_blind_seat) + "\n");

    // Copies from before the action. commit computes from them, so it may run only once per
    // action, and the Call case compares the old bankroll with the amount owed.
    const int64_t committed = seat.chips_committed;
    const int64_t bankroll = seat.bankroll;
    // Moves `pay` chips (already within 0 .. bankroll) into the commitment and
    // lifts the bet to it; true when the bet rose.
    auto commit = [&](int64_t pay) {
        seat.bankroll = narrow(bankroll - pay);
        seat.chips_committed = narrow(committed + pay);
        if (seat.chips_committed <= s.current_bet) return false;
        s.current_bet = seat.chips_committed;
        return true;
    };
    switch (action.kind) {
        case BetKind::Fold:
            seat.status = SeatStatus::Folded;
            s.acted[i] = true;
            break;
        case BetKind::Call: {
            const int64_t owed = int64_t{s.current_bet} - committed;
            // The inner maximum keeps the upper bound at 0 or more, as std::clamp needs bounds in
            // order. Owing 80 with 50 chips pays 50 and goes all-in; owing 50 with 50 pays 50 and
            // counts as called.
            commit(std::clamp(owed, int64_t{0}, std::max(bankroll, int64_t{0})));
            seat.status = bankroll < owed ? SeatStatus::AllIn : SeatStatus::Called;
            s.acted[i] = true;
            break;
        }
        case BetKind::Raise: {
            const int64_t by = std::max(action.raise_by, kMinRaise);
            // The raise is counted on top of the current bet, not on the seat's own commitment,
            // and is capped by its chips. With a bet of 100, 40 committed, 500 in the bankroll and
            // an effective raise of 50, the target is 150 and the seat pays 110.
            const int64_t target = std::min(committed + bankroll, int64_t{s.current_bet} + by);
            commit(std::clamp(target - committed, int64_t{0}, std::max(bankroll, int64_t{0})));
            seat.status = seat.bankroll == 0 ? SeatStatus::AllIn : SeatStatus::Raised;
            // The others must answer the raise, so their acted marks are cleared and only the
            // raiser's is set again.
            s.acted.assign(s.seats.size(), false);
            s.acted[i] = true;
            break;
        }
        case BetKind::AllIn:
            // An all-in that does not exceed the current bet is no more than a short call and
            // leaves the other marks alone.
            if (commit(std::max(bankroll, int64_t{0}))) s.acted.assign(s.seats.size(), false);
            s.acted[i] = true;
            seat.status = SeatStatus::AllIn;
            break;
    }

    // The round goes on while at least two seats are unfolded and some seat that can act has not
    // acted since the marks were cleared or is below the bet. All-in seats count as unfolded but
    // are never waited for.
    size_t unfolded = 0;
    bool pending = false;
    for (size_t j = 0; j < s.seats.size(); ++j) {
        const BettingSeat& other = s.seats[j];
        if (is_unfolded(other.status)) ++unfolded;
        if (can_act(other.status) && (!s.acted[j] || other.chips_committed < s.current_bet)) pending = true;
    }
    if (unfolded >= 2 && pending) {
        s.action_index = first_seat_from(s, (i + 1) % s.seats.size(), seat_can_act).value_or(i);
        return false;
    }
    s.round_complete = true;
    calculate_pots(s);
    return true;
}

// What a call by the current seat would cost, limited to its bankroll, so 80 owed with 50 chips
// gives 50. It is 0 once the round is complete.
int32_t call_amount(const BettingState& s) {
    if (s.round_complete) return 0;
    const BettingSeat& seat = at_checked(s.seats, s.action_index, "action seat");
    const int64_t owed = int64_t{s.current_bet} - seat.chips_committed;
    return narrow(std::max(int64_t{0}, std::min(int64_t{seat.bankroll}, owed)));
}

int32_t total_pot(const BettingState& s) {
    int64_t sum = 0;
    for (const BettingSeat& seat : s.seats) sum += seat.chips_committed;
    return narrow(sum);
}

std::vector<size_t> unfolded_seats(const BettingState& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.seats.size(); ++i) {
        if (is_unfolded(s.seats[i].status)) out.push_back(i);
    }
    return out;
}

std::vector<size_t> seats_able_to_act(const BettingState& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.seats.size(); ++i) {
        if (can_act(s.seats[i].status)) out.push_back(i);
    }
    return out;
}

// One entry per seat with chips in, in seat order and with duplicates; pots_of_commitments sorts
// and reduces them. Folded seats are included, since their chips stay in the pot.
std::vector<int32_t> commitment_levels(const BettingState& s) {
    std::vector<int32_t> out;
    for (const BettingSeat& seat : s.seats) {
        if (seat.chips_committed > 0) out.push_back(seat.chips_committed);
    }
    return out;
}

std::vector<size_t> pot_eligible_seats(const BettingState& s, int32_t level) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.seats.size(); ++i) {
        if (is_unfolded(s.seats[i].status) && s.seats[i].chips_committed >= level) out.push_back(i);
    }
    return out;
}

std::vector<size_t> finish_order_in_pot(std::span<const size_t> finish_order, std::span<const size_t> seats_of_pot) {
    std::vector<size_t> out;
    for (size_t seat : finish_order) {
        const bool in_pot = std::find(seats_of_pot.begin(), seats_of_pot.end(), seat) != seats_of_pot.end();
        // A seat listed twice keeps its first place, so finish order {2, 0, 2, 1} with seats {1,
        // 2} in the pot gives {2, 1}.
        if (in_pot && std::find(out.begin(), out.end(), seat) == out.end()) out.push_back(seat);
    }
    return out;
}

// Cuts the commitments into layers, one pot per distinct level, lowest first. Commitments of 50,
// 100 and 100 give a main pot of 3 x 50 = 150 and a side pot of 2 x 50 = 100. Folded seats pay
// into a layer as contributors but are not eligible to win it.
std::vector<Pot> pots_of_commitments(const BettingState& s) {
    std::vector<int32_t> levels = commitment_levels(s);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    std::vector<Pot> pots;
    int64_t prev = 0;
    for (int32_t level : levels) {
        Pot pot;
        for (size_t i = 0; i < s.seats.size(); ++i) {
            if (s.seats[i].chips_committed >= level) pot.contributors.push_back(i);
        }
        pot.amount = narrow((int64_t{level} - prev) * static_cast<int64_t>(pot.contributors.size()));
        pot.eligible = pot_eligible_seats(s, level);
        pots.push_back(std::move(pot));
        prev = level;
    }
    return pots;
}

void calculate_pots(BettingState& s) { s.pots = pots_of_commitments(s); }

namespace {

// The amounts and contributors of the levels fix every seat's commitment;
// eligibility may have moved on since the pots were built (a fold) and is
// not compared.
bool same_commitments(std::span<const Pot> pots, std::span<const Pot> built) {
    // The four-iterator form of std::equal also returns false when the numbers of pots differ.
    return std::equal(pots.begin(), pots.end(), built.begin(), built.end(), [](const Pot& a, const Pot& b) {
        return a.amount == b.amount && a.contributors == b.contributors;
    });
}

// Settles `pots` as they stand; see distribute_pot.
PotSettlement settle(const BettingState& s, std::span<const Pot> pots, std::span<const size_t> finish_order,
                     std::span<const int32_t> bounties) {
    const size_t n = s.seats.size();
    PotSettlement out{std::vector<int32_t>(n, 0), std::vector<int32_t>(n, 0)};
    int64_t total = 0;
    for (const Pot& pot : pots) total += pot.amount;
    if (total <= 0) return out;

    std::vector<uint64_t> claim(n, 0);
    uint64_t claimed = 0;
    // The bounty list may be shorter than the table, and a negative entry counts as 0.
    for (size_t i = 0; i < n && i < bounties.size(); ++i) {
        claim[i] = static_cast<uint64_t>(std::max(bounties[i], 0));
        claimed += claim[i];
    }
    int64_t paid = 0;
    if (claimed > 0) {
        const auto total_u = static_cast<uint64_t>(total);
        // Claims that fit the total are paid in full, otherwise in proportion and rounded down.
        // With a total of 100 and claims of 100 and 200 the awards are 33 and 66, and the last
        // chip stays in the pots.
        for (size_t i = 0; i < n; ++i) {
            // 128-bit product: the pot total and a claim are each below 2^63.
            const uint64_t award = claimed <= total_u
                                       ? claim[i]
                                       : static_cast<uint64_t>(static_cast<unsigned __int128>(total_u) * claim[i] /
                                                               claimed);
            out.bounties_awarded[i] = narrow(static_cast<int64_t>(award));
            paid += static_cast<int64_t>(award);
        }
    }

    // Bounties come out of the pots in order, main pot first.
    std::vector<int64_t> rest(pots.size());
    // paid never exceeds total, so the loop below uses it up. With pots of 150 and 100 and 180
    // paid, 0 and 70 remain.
    int64_t left = paid;
    for (size_t k = 0; k < pots.size(); ++k) {
        const int64_t take = std::min<int64_t>(pots[k].amount, left);
        left -= take;
        rest[k] = pots[k].amount - take;
    }

    // A pot nobody unfolded reached joins the nearest lower pot that has
    // eligible seats; eligible lists shrink as the level rises, so when there
    // is none, every seat has folded and the pot returns to its contributors.
    std::vector<std::vector<size_t>> eligible(pots.size());
    for (size_t k = 0; k < pots.size(); ++k) eligible[k] = seats_in_range(pots[k].eligible, n);
    std::vector<std::vector<size_t>> recipients = eligible;
    for (size_t k = 0; k < pots.size(); ++k) {
        if (!eligible[k].empty() || rest[k] <= 0) continue;
        size_t lower = k;
        while (lower > 0 && eligible[lower - 1].empty()) --lower;
        if (lower > 0) {
            // If one seat stays in at 50 and two others fold after committing 100, the side pot of
            // 100 has no eligible seat and joins the main pot of 150. Setting rest[k] to 0 keeps
            // those chips from being paid twice.
            rest[lower - 1] += rest[k];
            rest[k] = 0;
            continue;
        }
        recipients[k] = seats_in_range(pots[k].contributors, n);
    }

    // Awards count in the winnings too, so the winnings alone sum to the pot.
    std::vector<int64_t> won(n, 0);
    for (size_t i = 0; i < n; ++i) won[i] = out.bounties_awarded[i];
    for (size_t k = 0; k < pots.size(); ++k) {
        share_by_placement(rest[k], placement_order(finish_order, recipients[k]), won);
    }
    for (size_t i = 0; i < n; ++i) out.winnings[i] = narrow(won[i]);
    return out;
}

}  // namespace

PotSettlement distribute_pot(const BettingState& s, std::span<const size_t> finish_order,
                             std::span<const int32_t> bounties) {
    // Pots built before the latest commitments (or not yet built, as
    // mid-round) would leave chips unpaid: settle against the pots
    // calculate_pots would build now.
    const std::vector<Pot> built = pots_of_commitments(s);
    // When the stored pots match they are used with the eligibility they recorded. built has to
    // stay a named local, because settle receives only a span over it.
    return settle(s, same_commitments(s.pots, built) ? std::span<const Pot>(s.pots) : built, finish_order, bounties);
}

std::vector<int32_t> distribute_winnings(const BettingState& s, std::span<const size_t> finish_order) {
    const PotSettlement settled = distribute_pot(s, finish_order, {});
    std::vector<int32_t> delta(s.seats.size());
    for (size_t i = 0; i < s.seats.size(); ++i) {
        // A net change per seat: a seat that committed 100 and won nothing gets -100. It already
        // covers the commitment, which left the bankroll when the chips were bet.
        delta[i] = narrow(int64_t{settled.winnings[i]} - s.seats[i].chips_committed);
    }
    return delta;
}

BetAction ai_bet_action(const BettingState& s, const Game& game, size_t actor, size_t num_players,
                        uint32_t betting_round_num, uint32_t action_seq_in_round, uint64_t map_seed) {
    const BettingSeat& me = at_checked(s.seats, actor, "betting actor");
    if (num_players == 0) fault("betting decision needs num_players >= 1");

    const int64_t to_call = int64_t{s.current_bet} - me.chips_committed;
    // The share of the bankroll a call would take: owing 50 with 500 chips gives 0.1. A seat
    // without chips gets 1.0, which also avoids a division by zero.
    const float pressure =
        me.bankroll > 0 ? static_cast<float>(std::max<int64_t>(to_call, 0)) / static_cast<float>(me.bankroll) : 1.0f;

    const uint32_t score = actor < kMaxSeats ? game.scores[actor] : 0;
    uint32_t top = 0;
    for (size_t i = 0; i < std::min(num_players, kMaxSeats); ++i) top = std::max(top, game.scores[i]);
    // The score relative to the best one, or 0.5 for each seat while nobody has scored. The seat
    // limits above keep reads inside the score table.
    float strength = top == 0 ? 0.5f : std::min(1.0f, static_cast<float>(score) / static_cast<float>(top));

    if (betting_round_num >= 2) {
        size_t own = 0;
        for (const Unit& u : game.units) {
            if (u.owner == actor) ++own;
        }
        const size_t others = game.units.size() - own;
        // A single player would give a divisor of 0, so it is set to 1.
        const size_t d = num_players == 1 ? 1 : num_players - 1;
        const float average = static_cast<float>(others) / static_cast<float>(d);
        // How far the own army exceeds the average opponent's: 15 units against an average of 10
        // gives 0.5. With no opposing units it is 1.
        const float army = average > 0.0f ? static_cast<float>(own) / average - 1.0f : 1.0f;
        size_t producers = 0;
        for (const Building& b : game.buildings) {
            if (b.owner == actor && is_producer(b.kind)) ++producers;
        }
        // Producers add at most 0.4 up to the third one, the army up to 0.6, and more producers
        // are cut off at a total of 1. Three producers and an army value of 0.5 give 0.7, which is
        // then averaged with the score.
        const float board = std::min(
            static_cast<float>(producers) / 3.0f * 0.4f + std::min(std::max(army, 0.0f), 1.0f) * 0.6f, 1.0f);
        strength = std::min(std::max(0.5f * board + 0.5f * strength, 0.0f), 1.0f);
    }

    // Mixes round, seat, map and action number, so the same situation draws the same number again,
    // while another seat or a later action in the round gets its own seed.
    const uint64_t seed = wrap_mul(betting_round_num, 0x9E3779B97F4A7C15ULL) ^ wrap_mul(actor, 0xCA845A078C8C8C8DULL) ^
                          map_seed ^ wrap_mul(action_seq_in_round, 0xD1B54A32D192ED03ULL);
    GameRng rng = GameRng::from_seed(seed);
    const uint32_t r = rng.next_u32();
    // Keeps 24 bits, which a float holds exactly, for a draw from 0 up to but not including 1.
    // Scaling by strength means a weak seat cannot reach a high roll.
    const float roll = static_cast<float>(r >> 8) * 0x1p-24f * strength;

    bool raise = false;
    if (to_call > 0) {
        // With pressure 0.1 and strength 0.5, a draw of 0.1 becomes a roll of 0.05 and gives up,
        // while a draw of 0.4 becomes 0.2 and calls. A seat giving up with fewer than 200 chips
        // goes all-in instead of folding.
        if (pressure > 0.6f || roll < pressure) {
            return me.bankroll < 200 ? BetAction::all_in() : BetAction::fold();
        }
        raise = betting_round_num >= 2 && strength > 0.8f && roll > 0.85f && pressure < 0.2f;
    } else {
        // Nothing is owed here, so the seat never folds; without a raise the call returned below
        // costs no chips.
        raise = betting_round_num >= 2 && roll > 0.75f;
    }
    if (!raise) return BetAction::call();

    // The raise is the smaller of 15% of the bankroll and 25% of the pot, but at least kMinRaise.
    // With 1000 chips and a pot of 400 these are 150 and 100, so 100 is raised if the minimum
    // allows it. The pot counts as at least 200, which keeps its share at 50 or more.
    const int32_t a = std::max(f2i32(0.15f * static_cast<float>(me.bankroll)), kMinRaise);
    const int64_t committed = std::max<int64_t>(total_pot(s), 200);
    const int32_t b = f2i32(0.25f * static_cast<float>(committed));
    return BetAction::raise(std::max(std::min(a, b), kMinRaise));
}

}  // namespace quillmar
