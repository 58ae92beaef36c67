// The chip-betting hand played over the seats of a match: blinds, actions in
// turn, main and side pots, settlement by finishing order with elimination
// bounties, and the built-in betting decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "item.h"

namespace quillmar {

struct Game;

inline constexpr int32_t kSmallBlind = 50;
inline constexpr int32_t kBigBlind = 100;
inline constexpr int32_t kMinRaise = 100;

enum class SeatStatus : uint8_t { Waiting = 0, Called = 1, Raised = 2, Folded = 3, AllIn = 4 };

// "waiting", "called", "raised", "folded", "allin".
const char* seat_status_text(SeatStatus s);

constexpr bool can_act(SeatStatus s) {
    return s == SeatStatus::Waiting || s == SeatStatus::Called || s == SeatStatus::Raised;
}
constexpr bool is_unfolded(SeatStatus s) { return s != SeatStatus::Folded; }

enum class BetKind : uint8_t { Fold, Call, Raise, AllIn };

struct BetAction {
    BetKind kind = BetKind::Call;
    int32_t raise_by = 0;  // used by Raise only: the amount to raise by

    static constexpr BetAction fold() { return {BetKind::Fold, 0}; }
    static constexpr BetAction call() { return {BetKind::Call, 0}; }
    static constexpr BetAction raise(int32_t by) { return {BetKind::Raise, by}; }
    static constexpr BetAction all_in() { return {BetKind::AllIn, 0}; }
    friend bool operator==(const BetAction&, const BetAction&) = default;
};

struct BettingSeat {
    size_t player_index = 0;
    std::optional<Item> card;  // carried with the seat; the betting rules never read it
    int32_t chips_committed = 0;  // over the whole hand
    int32_t bankroll = 0;         // not yet committed
    SeatStatus status = SeatStatus::Waiting;
    bool is_human = false;
    friend bool operator==(const BettingSeat&, const BettingSeat&) = default;
};

struct Pot {
    std::vector<size_t> eligible;  // unfolded seats that may win it, ascending
    int32_t amount = 0;
    // Every seat whose commitment reached this pot's level, folded ones
    // included, ascending: the pot goes back to them when every seat folded.
    std::vector<size_t> contributors;
    friend bool operator==(const Pot&, const Pot&) = default;
};

struct BettingState {
    std::vector<BettingSeat> seats;
    std::vector<Pot> pots;   // as last computed; empty until then
    std::vector<bool> acted; // since the bet was last raised
    size_t action_index = 0;
    size_t small_blind_seat = 0;
    size_t big_blind_seat = 0;
    int32_t current_bet = 0;
    bool round_complete = false;
    friend bool operator==(const BettingState&, const BettingState&) = default;
};

// Result of settling a hand: per seat, chips won from the pots and bounty
// chips awarded.
struct PotSettlement {
    std::vector<int32_t> winnings;
    std::vector<int32_t> bounties_awarded;
    friend bool operator==(const PotSettlement&, const PotSettlement&) = default;
};

// Why a hand cannot be created from these bankrolls for n seats, or nothing
// when it can: n must be at least 1 with at least n bankrolls, and the first
// n must be non-negative with a sum that fits a signed 32-bit integer.
std::optional<std::string> validate_bankrolls(std::span<const int32_t> bankrolls, size_t n);

std::vector<BettingSeat> new_betting_seats(std::span<const int32_t> bankrolls,
                                           std::span<const std::optional<Item>> cards,
                                           std::optional<size_t> human_index, size_t n);

// A new hand with the blinds posted and the first round open. Bankrolls that
// `validate_bankrolls` refuses are an internal fault.
BettingState new_betting_state(std::span<const int32_t> bankrolls, size_t n,
                               std::span<const std::optional<Item>> cards, std::optional<size_t> human_index,
                               uint64_t seed);

void start_new_round(BettingState& s, uint64_t seed);

// Applies the action of the seat at `action_index` and logs it on standard
// error; true when the round is complete afterwards.
bool process_action(BettingState& s, BetAction action);

int32_t call_amount(const BettingState& s);
int32_t total_pot(const BettingState& s);

std::string format_bet_action(BetAction action);

std::vector<size_t> unfolded_seats(const BettingState& s);
std::vector<size_t> seats_able_to_act(const BettingState& s);

// The positive commitments of all seats, in seat order.
std::vector<int32_t> commitment_levels(const BettingState& s);
// The unfolded seats whose commitment is at least `level`, in seat order.
std::vector<size_t> pot_eligible_seats(const BettingState& s, int32_t level);
// The entries of `finish_order` found in `seats_of_pot`, in finish order,
// each seat once at its first position.
std::vector<size_t> finish_order_in_pot(std::span<const size_t> finish_order, std::span<const size_t> seats_of_pot);

// The main and side pots of the commitments as they stand, main pot first.
std::vector<Pot> pots_of_commitments(const BettingState& s);

// Stores pots_of_commitments in `pots`.
void calculate_pots(BettingState& s);

// Settles the hand: bounties off the top, then each pot by placement
// 70/20/10. Reads `pots` while they still match the commitments; when the
// commitments changed since the pots were built (or none were built yet), it
// settles against the pots calculate_pots would build now, so every
// committed chip is paid out. Changes nothing.
PotSettlement distribute_pot(const BettingState& s, std::span<const size_t> finish_order,
                             std::span<const int32_t> bounties);

// Per seat: winnings without bounties minus the seat's commitment; the
// deltas sum to 0.
std::vector<int32_t> distribute_winnings(const BettingState& s, std::span<const size_t> finish_order);

// The built-in decision for `actor`, deterministic in its inputs.
BetAction ai_bet_action(const BettingState& s, const Game& game, size_t actor, size_t num_players,
                        uint32_t betting_round_num, uint32_t action_seq_in_round, uint64_t map_seed);

}  // namespace quillmar
