// PyBettingState: a Python object that owns one betting hand. The rules of
// the hand live in the engine (betting.h); this file converts arguments,
// names the actions and builds the lists and dictionaries Python reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "betting.h"
#include "local_game.h"
#include "layer/boundary.h"
#include "module.h"

namespace quillmar::pyapi {

namespace {

// --- construction ------------------------------------------------------------

constexpr py::Signature kNew{"PyBettingState.__new__", "(bankrolls, num_players=None, human_index=None, seed=0)"};

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kNew, args, kwargs);
        // The arguments are read in signature order, and the engine is called only after all four
        // have been converted.
        const auto bankrolls = a.get<std::vector<int32_t>>("bankrolls");
        const auto num_players = a.get<std::optional<size_t>>("num_players", std::nullopt);
        const auto human_index = a.get<std::optional<size_t>>("human_index", std::nullopt);
        const auto seed = a.get<uint64_t>("seed", 0);
        // Without num_players the list decides: four bankrolls make four seats. An explicit number
        // wins over the length of the list and is what validate_bankrolls compares against it.
        const size_t n = num_players.value_or(bankrolls.size());
        // The seat count is checked first; negative bankrolls and a total
        // beyond 32 bits would break the chip arithmetic, so they are refused too.
        if (auto reason = validate_bankrolls(bankrolls, n)) py::raise(PyExc_ValueError, *reason);
        // The `{}` leaves the engine's third parameter at its default value; the Python
        // constructor offers no argument for it.
        return py::create<BettingState>(type, new_betting_state(bankrolls, n, {}, human_index, seed));
    });
}

// --- actions -----------------------------------------------------------------

std::string ascii_lower(std::string text) {
    // Only the bytes A to Z change: 'R' is 82, and 82 - 65 + 97 is 114, 'r'. The explicit range
    // keeps the result independent of the locale and leaves the bytes of multi-byte UTF-8
    // characters, all 0x80 or higher, as they were.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The match is exact on text that is already lower case, so the caller has to run ascii_lower()
// first; a stray space makes the action unknown. Only "raise" uses `amount`. An empty result means
// an unknown action and leaves the error to the caller.
std::optional<BetAction> parse_action(std::string_view text, int32_t amount) {
    if (text == "fold") return BetAction::fold();
    if (text == "call") return BetAction::call();
    if (text == "raise") return BetAction::raise(amount);
    if (text == "allin" || text == "all_in") return BetAction::all_in();
    return std::nullopt;
}

// `code` must not exceed 0xFF, because its upper half indexes the 16-digit table directly. Both
// calls in quoted() pass a single byte.
std::string hex_escape(unsigned code) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "\\u{";
    if (code >= 0x10) out += kDigits[code >> 4];
    out += kDigits[code & 0xF];
    return out + "}";
}

// `text` in double quotes, with the quote, the backslash and every control
// character (C0, DEL, C1) escaped, so the message shows what was passed.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, in which case bytes from 0x80 up would be negative and the
        // comparisons below would go wrong.
        const auto c = static_cast<unsigned char>(text[i]);
        // Each `continue` here moves on to the next byte of the loop, past the code below the
        // switch; the `break` in the default case only leaves the switch.
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        // At the last byte `next` is 0, which lies outside 0x80 to 0x9F, so a 0xC2 at the very end
        // is not taken for the start of a control character.
        const unsigned next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c < 0x20 || c == 0x7F) {
            out += hex_escape(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0080 to U+009F, written in UTF-8 as 0xC2 and the code itself.
            out += hex_escape(next);
            ++i;
        } else {
            // Everything else is copied byte by byte, which keeps longer UTF-8 sequences whole: C3
            // A9 comes out as the same two bytes.
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

constexpr py::Signature kProcessAction{"PyBettingState.process_action", "process_action($self, action, amount=0)"};

PyObject* process_action_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kProcessAction, args, kwargs);
        // Lowering happens before parsing, so "Fold" and "FOLD" are the same action.
        const std::string action = ascii_lower(a.get<std::string>("action"));
        // The amount is converted for every action, so one that does not convert to a 32-bit
        // integer is an error even with "fold".
        const auto amount = a.get<int32_t>("amount", 0);
        const std::optional<BetAction> bet = parse_action(action, amount);
        if (!bet) {
            // The text quoted is the lowered one, so an action passed as "Check" appears in the
            // message as "check".
            py::raise(PyExc_ValueError,
                      "unknown action " + quoted(action) + "; expected fold|call|raise|allin");
        }
        // The hand is borrowed only once the action is known to be valid; an unknown one raises
        // without touching it.
        auto hand = py::borrow_mut<BettingState>(self);
        return py::to_py(process_action(*hand, *bet));
    });
}

constexpr py::Signature kStartNewRound{"PyBettingState.start_new_round", "start_new_round($self, seed)"};

PyObject* start_new_round_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kStartNewRound, args, kwargs);
        // The seed has no default here, unlike in the constructor, so each new round needs one
        // from the caller.
        const auto seed = a.get<uint64_t>("seed");
        auto hand = py::borrow_mut<BettingState>(self);
        start_new_round(*hand, seed);
        return py::none();
    });
}

// --- pots and settlement -----------------------------------------------------

constexpr py::Signature kCalculatePots{"PyBettingState.calculate_pots", "calculate_pots($self)"};

PyObject* calculate_pots_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kCalculatePots, args, kwargs);
        // The result is stored in the hand and not returned, hence the mutable borrow and the None
        // below.
        auto hand = py::borrow_mut<BettingState>(self);
        calculate_pots(*hand);
        return py::none();
    });
}

constexpr py::Signature kDistributeWinnings{"PyBettingState.distribute_winnings",
                                            "distribute_winnings($self, finish_order)"};

PyObject* distribute_winnings_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kDistributeWinnings, args, kwargs);
        const auto finish_order = a.get<std::vector<size_t>>("finish_order");
        // A shared borrow is enough: the changes go back to the caller as a new list and are not
        // written into the hand here.
        const auto hand = py::borrow<BettingState>(self);
        return py::to_py(distribute_winnings(*hand, finish_order));
    });
}

constexpr py::Signature kDistributePot{"PyBettingState.distribute_pot",
                                       "distribute_pot($self, finish_order, bounties=...)"};

PyObject* distribute_pot_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kDistributePot, args, kwargs);
        const auto finish_order = a.get<std::vector<size_t>>("finish_order");
        // Leaving the argument out gives an empty vector, the same as passing an empty list.
        const auto bounties = a.get<std::vector<int32_t>>("bounties", {});
        const auto hand = py::borrow<BettingState>(self);
        const PotSettlement settled = distribute_pot(*hand, finish_order, bounties);
        // Both lists are held by named Refs because PyTuple_Pack takes references of its own. The
        // locals release theirs at the end of the scope, and steal() takes over the one reference
        // to the new tuple.
        const py::Ref winnings = py::to_py(settled.winnings);
        const py::Ref awarded = py::to_py(settled.bounties_awarded);
        return py::Ref::steal(PyTuple_Pack(2, winnings.get(), awarded.get()));
    });
}

// --- reading the hand --------------------------------------------------------

constexpr py::Signature kPlayers{"PyBettingState.players", "players($self)"};

PyObject* players_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kPlayers, args, kwargs);
        // Named, so the borrow lasts the loop: building the dicts can run
        // Python code (a collection) that calls back into this hand.
        const auto hand = py::borrow<BettingState>(self);
        py::List out;
        for (const BettingSeat& seat : hand->seats) {
            // A fresh dict for each seat keeps the entries independent; one dict reused across the
            // loop would make every entry of the list show the last seat.
            py::Dict d;
            // The values are converted at this moment, so the result is a snapshot that later
            // actions do not update. The key names are part of the Python interface and are
            // repeated in the method's doc text below.
            d.set("player_index", seat.player_index)
                .set("status", seat_status_text(seat.status))
                .set("chips_committed", seat.chips_committed)
                .set("bankroll", seat.bankroll)
                .set("is_human", seat.is_human);
            out.append(d);
        }
        return out.ref();
    });
}

constexpr py::Signature kTotalPot{"PyBettingState.total_pot", "total_pot($self)"};

PyObject* total_pot_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kTotalPot, args, kwargs);
        const auto hand = py::borrow<BettingState>(self);
        return py::to_py(total_pot(*hand));
    });
}

constexpr py::Signature kCallAmount{"PyBettingState.call_amount", "call_amount($self)"};

PyObject* call_amount_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kCallAmount, args, kwargs);
        const auto hand = py::borrow<BettingState>(self);
        // The engine gets only the hand and no seat, so the caller cannot ask for the amount of a
        // chosen seat.
        return py::to_py(call_amount(*hand));
    });
}

constexpr py::Signature kIsPlayerTurn{"PyBettingState.is_player_turn", "is_player_turn($self, player_index)"};

PyObject* is_player_turn_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kIsPlayerTurn, args, kwargs);
        const auto player_index = a.get<size_t>("player_index");
        const auto hand = py::borrow<BettingState>(self);
        // action_index still holds some number after the round ends, so the flag is tested first
        // and no seat has the turn then. The index is compared and never used to access a seat:
        // with action_index 2 in an open round, 2 gives True, while 1 and 99 give False.
        return py::to_py(!hand->round_complete && player_index == hand->action_index);
    });
}

// Read-only attributes: one field of the hand each.
template <auto Field>
PyObject* field_getter(PyObject* self, void*) {
    // Field is a pointer to member fixed at compile time, so each attribute gets a function of its
    // own and needs no closure data. The field is read anew on each access and so follows
    // process_action and start_new_round.
    return py::boundary([&] {
        const auto hand = py::borrow<BettingState>(self);
        return py::to_py((*hand).*Field);
    });
}

// --- the class ---------------------------------------------------------------

constexpr py::Method kMethods[] = {
    {kProcessAction, process_action_py,
     "Apply the action of the seat to act; returns True once the betting round is complete.\n\n"
     "`action` is \"fold\", \"call\", \"raise\" or \"allin\" in any letter case (\"all_in\" is taken too);\n"
     "`amount` is the raise-by amount and is ignored for the other actions."},
    {kStartNewRound, start_new_round_py,
     "Open a fresh betting round on top of the running hand.\n\n"
     "Pots and the sticky folded and all-in statuses carry over; new blinds are posted."},
    {kCalculatePots, calculate_pots_py,
     "Recompute the main and side pots from the committed chips.\n\n"
     "Call it before settling when the hand ends mid-round."},
    {kDistributeWinnings, distribute_winnings_py,
     "Each seat's bankroll change; the changes sum to 0.\n\n"
     "`finish_order` lists seat indices winner first and first-eliminated last, the order a\n"
     "match server derives from the battle result."},
    {kDistributePot, distribute_pot_py,
     "Bounty-aware settlement used by ranked play; returns (winnings, bounties_awarded).\n\n"
     "Per-seat elimination bounties come off the top; the rest is split by placement with side\n"
     "pots respected. `bounties[i]` is the bounty seat i earned (for example one small blind per\n"
     "destroyed production building); an empty list means no bounties. The winnings sum exactly\n"
     "to the pot."},
    {kPlayers, players_py,
     "Per-seat dicts in seat order: player_index, status (\"waiting\", \"called\", \"raised\",\n"
     "\"folded\" or \"allin\"), chips_committed, bankroll, is_human."},
    {kTotalPot, total_pot_py, ""},
    {kCallAmount, call_amount_py, ""},
    {kIsPlayerTurn, is_player_turn_py, ""},
};

// A further read-only field needs only a row here, provided to_py can convert its type. The names
// are what Python code reads, so renaming one breaks callers even if the C++ field keeps its name.
constexpr py::Attribute kAttributes[] = {
    {"action_index", field_getter<&BettingState::action_index>, "The seat to act."},
    {"current_bet", field_getter<&BettingState::current_bet>, "The bet to match in this round."},
    {"small_blind_seat", field_getter<&BettingState::small_blind_seat>, "The seat that posted the small blind."},
    {"big_blind_seat", field_getter<&BettingState::big_blind_seat>, "The seat that posted the big blind."},
    {"round_complete", field_getter<&BettingState::round_complete>, "Whether the betting round is over."},
};

// The definition points at the tables above, which have static storage and so outlive the class
// built from them.
const py::ClassDef kPyBettingState{
    .name = "PyBettingState",
    .doc = "A poker-style betting hand over N seats: blinds are posted on construction;\n"
           "`process_action` drives it, `start_new_round` adds rounds, `calculate_pots()` and\n"
           "`distribute_winnings(finish_order)` settle it.",
    .constructor = &kNew,
    .construct = construct,
    .methods = kMethods,
    .attributes = kAttributes,
};

}  // namespace

// The parameter is unnamed because building the class does not need the object passed in.
py::Ref py_betting_state_class(PyObject*) { return py::define_class<BettingState>(kPyBettingState); }

}  // namespace quillmar::pyapi

// --- the built-in betting decision -------------------------------------------

namespace quillmar::pyapi {

namespace {

constexpr py::Signature kAiBetActionSig{
    "ai_bet_action", "ai_bet_action(game, betting, actor, num_players, betting_round_num, action_seq_in_round, map_seed)"};

// The result is not always valid input for process_action: a raise of 50 becomes "raise:50", which
// parse_action does not know. The caller has to split it into "raise" and the amount 50.
std::string bet_action_text(BetAction action) {
    switch (action.kind) {
        case BetKind::Fold: return "fold";
        case BetKind::Call: return "call";
        case BetKind::AllIn: return "allin";
        case BetKind::Raise: return "raise:" + std::to_string(action.raise_by);
    }
    // The switch has no default, so a compiler can warn when a BetKind is added without a case.
    // This line catches a value that matches none of them.
    fault("unknown bet action");
}

PyObject* ai_bet_action_py(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kAiBetActionSig, args, kwargs);
        // Both objects are held through named handles until the lambda ends, so they stay borrowed
        // for the whole decision. The remaining arguments are converted while they are held.
        const auto game = a.get<py::Shared<LocalGameState>>("game");
        const auto betting = a.get<py::Shared<BettingState>>("betting");
        const auto actor = a.get<size_t>("actor");
        const auto num_players = a.get<size_t>("num_players");
        const auto betting_round_num = a.get<uint32_t>("betting_round_num");
        const auto action_seq_in_round = a.get<uint32_t>("action_seq_in_round");
        const auto map_seed = a.get<uint64_t>("map_seed");
        // The decision averages over the other seats: none would underflow the count.
        if (num_players == 0) py::raise(PyExc_ValueError, "ai_bet_action needs num_players >= 1");
        // `game->game` is the engine's match inside the Python-facing state. The seat count comes
        // from the caller and is not derived from the hand.
        const BetAction action = ai_bet_action(*betting, game->game, actor, num_players, betting_round_num,
                                               action_seq_in_round, map_seed);
        return py::to_py(bet_action_text(action));
    });
}

}  // namespace

// This stands outside the unnamed namespace so that it can be reached by name elsewhere. A const
// at namespace scope has internal linkage unless an extern declaration came before it, so that
// declaration must be visible here.
const py::Function kAiBetAction{
    kAiBetActionSig, ai_bet_action_py,
    "The built-in betting decision for `actor`, the same logic the ranked match server uses.\n\n"
    "Returns \"call\", \"fold\", \"allin\" or \"raise:<amount>\". `game` supplies the scoreboard and\n"
    "board state, `betting` the pot and stacks. Deterministic given `map_seed`,\n"
    "`betting_round_num`, `action_seq_in_round` and `actor`."};

}  // namespace quillmar::pyapi
