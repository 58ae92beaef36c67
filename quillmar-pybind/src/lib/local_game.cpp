// LocalGame: converts arguments, drives the match through the shared tick
// driver and builds what Python reads. The rules live in the engine and in the
// match library.
#include "local_game.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_dicts.h"
#include "driver.h"
#include "layer/boundary.h"
#include "layer/classes.h"
#include "map_queries.h"
#include "module.h"
#include "places.h"
#include "rules_tables.h"

namespace quillmar::pyapi {

namespace {

// Generating a node tries 500 spots and a star spot 100: a huge count would
// never finish.
constexpr uint64_t kMaxGeneratedCount = 1000;

// Handed to `new_game` for both of its size arguments, so the two stay equal as long as they share
// this constant.
constexpr float kWorldSize = 2500.0f;

constexpr const char* kUnitsRefused =
    "LocalGame does not support win_condition='units' (it cannot pre-place units, so the game is an instant "
    "draw); use QuillmarEnv(win_condition='units', starting_units=N) for skirmishes";

// The stored winner is read only when the outcome is `kOutcomeWon`, so a match in progress and a
// draw both give -1. Widening to `int64_t` keeps the result signed, so -1 reaches Python as -1 and
// not as a large unsigned number.
int64_t winner_of(const Game& g) { return g.outcome == kOutcomeWon ? int64_t{g.winner} : -1; }

// --- construction ------------------------------------------------------------

constexpr py::Signature kNew{
    "LocalGame.__new__",
    "(num_players, seed=0, ai_seats=..., flat_terrain=False, symmetric_map=False, resource_nodes=None, "
    "star_count=None, win_condition=\"buildings\", starting_resources=None, no_fow=False)"};

// Arguments are converted and checked first, then the state is built in a local, and the Python
// object comes last. An exception at an earlier step therefore unwinds to `boundary` before an
// instance exists, and the caller sees the exception with no half-built match behind it.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kNew, args, kwargs);
        // Kept at full width and unclamped, because the symmetry test below looks at the number
        // the caller passed. What the rest of the match uses is the clamped `st.num_players`.
        const auto raw_players = a.get<uint64_t>("num_players");
        const auto seed = a.get<uint64_t>("seed", 0);
        const auto ai_seats = a.get<std::vector<uint64_t>>("ai_seats", {});
        const auto flat_terrain = a.get<bool>("flat_terrain", false);
        const auto symmetric_map = a.get<bool>("symmetric_map", false);
        const auto resource_nodes = a.get<std::optional<uint64_t>>("resource_nodes", std::nullopt);
        const auto star_count = a.get<std::optional<uint32_t>>("star_count", std::nullopt);
        const auto win_condition = a.get<std::string>("win_condition", "buildings");
        const auto starting_resources = a.get<std::optional<int32_t>>("starting_resources", std::nullopt);
        const auto no_fow = a.get<bool>("no_fow", false);

        // Tested before the two count limits, so a call that breaks several of these rules reports
        // the win condition.
        if (win_condition == "units") py::raise(PyExc_ValueError, kUnitsRefused);
        // The limit is inclusive: 1000 passes and 1001 raises ValueError. None skips the test. The
        // check has to stay ahead of `new_game`, which does the costly generating.
        if (resource_nodes && *resource_nodes > kMaxGeneratedCount) {
            py::raise(PyExc_ValueError, "resource_nodes must be at most 1000");
        }
        if (star_count && *star_count > kMaxGeneratedCount) {
            py::raise(PyExc_ValueError, "star_count must be at most 1000");
        }

        // The generator's defaults are the local match's terrain settings.
        TerrainConfig terrain;
        terrain.flat_terrain = flat_terrain;
        // None stays an empty optional and is thus distinct from an explicit 0.
        terrain.resource_node_count = resource_nodes;
        // The test is on presence, not on value: None leaves the default star configuration alone,
        // while a given count, 0 included, replaces it with a single entry of the Weak tier.
        if (star_count) terrain.star_count_config = {{{StarTier::Weak, *star_count}}};
        // Symmetry is dropped without an error for larger matches: `symmetric_map=True` takes
        // effect with `num_players=2` but not with 3. Raw counts of 0 and 1 pass the test as well,
        // since clamping raises them to 2.
        terrain.symmetric_two_player = symmetric_map && raw_players < 3;
        ScenarioConfig scenario;
        scenario.win_condition = WinCondition::DestroyMilitaryBuildings;
        scenario.starting_resources = starting_resources;

        LocalGameState st;
        // Has to come before the calls below, which take the clamped count for the fog, the slot
        // tables, the AI states and the mulligan. Using the raw count in one of them would let
        // their sizes disagree.
        st.num_players = clamp_seats(raw_players);
        st.no_fow = no_fow;
        // The same `seed` also goes to `new_mulligan` below, so one constructor argument
        // determines both the map and the card streams.
        st.game = new_game(seed, kWorldSize, kWorldSize, st.num_players, terrain, scenario);
        // Done once here because `observe` and `fow` may be called before the first `step`, which
        // is otherwise where the fog is refreshed.
        refresh_fog(st.game, st.num_players, no_fow);
        st.slot_tables = new_unit_slot_tables(st.num_players, kMaxUnits);
        st.ai_states = new_ai_states(ai_seats, st.num_players);
        st.mulligan = new_mulligan(seed, st.num_players);
        // The requested `type` is passed on instead of the registered class, since the type can be
        // subclassed and a subclass call must yield an instance of that subclass.
        return py::create<LocalGameState>(type, std::move(st));
    });
}

// --- stepping and orders -----------------------------------------------------

constexpr py::Signature kStep{"LocalGame.step", "step($self, folded=...)"};

// One tick in a fixed order: resignations join the submitted orders, the AI seats add theirs in a
// separate list, and `drive_tick` consumes both. The write borrow lasts until the result is built,
// so a nested call on the same object raises RuntimeError instead of seeing a half-advanced match.
PyObject* step_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kStep, args, kwargs);
        // Converted before the borrow is taken, so Python code run by the conversion can still use
        // this object.
        const auto folded = a.get<std::vector<uint64_t>>("folded", {});
        auto st = py::borrow_mut<LocalGameState>(self);
        // Fold commands share the `pending` list with orders queued by `submit` since the last
        // step. With two orders waiting, `folded=[3]` puts seat 3's resignation after those two.
        append_fold_commands(st->game, folded, st->num_players, st->pending);
        // Normally empty already. If an earlier step threw after collecting but before the drive
        // emptied the list, its leftovers would otherwise be applied in this tick too.
        st->ai_commands.clear();
        // Runs before the tick, so the AI decides on the same state the caller last observed.
        // `folded` is passed along so that a resigning seat issues no AI orders.
        collect_ai_commands(st->game, st->ai_states, st->num_players, folded, st->ai_commands);
        // Both lists come back empty with their capacity.
        drive_tick(st->game, st->slot_tables, st->num_players, st->no_fow, st->pending, st->ai_commands);
        // Read after the drive, so the pair describes the tick just played: (False, -1) while
        // running, (True, 2) when seat 2 has won, (True, -1) for a draw.
        const py::Ref over = py::to_py(!st->game.is_running());
        const py::Ref winner = py::to_py(winner_of(st->game));
        // `PyTuple_Pack` takes its own references to both items, so `over` and `winner` still
        // release theirs normally.
        return py::Ref::steal(PyTuple_Pack(2, over.get(), winner.get()));
    });
}

constexpr py::Signature kSubmit{"LocalGame.submit", "submit($self, player_idx, commands)"};

// Queues all of the commands or none. They are decoded into a local vector first, so a bad
// dictionary in the middle of the list raises and leaves `pending` as it was.
PyObject* submit_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kSubmit, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        const auto commands = a.get<py::ListArg>("commands");
        // Held while decoding: code run by a dictionary value meets the guard.
        auto st = py::borrow_mut<LocalGameState>(self);
        // Must precede the narrowing to `uint8_t` on the next line: 256 would become 0 there and
        // give orders in the name of seat 0.
        if (player_idx >= st->num_players) py::raise(PyExc_ValueError, "player_idx out of range");
        std::vector<PlayerCommand> decoded = decode_command_dicts(commands, static_cast<uint8_t>(player_idx));
        // Appended behind what is already queued, so several `submit` calls before one `step` add
        // up in call order.
        st->pending.insert(st->pending.end(), std::make_move_iterator(decoded.begin()),
                           std::make_move_iterator(decoded.end()));
        return py::none();
    });
}

// --- reading the match -------------------------------------------------------

constexpr py::Signature kObserve{"LocalGame.observe", "observe($self, player_idx)"};

// Writes `obs` and `json` through a read borrow, which works because they are scratch buffers that
// stay writable in a const state. Overlapping reads of one object would share them, so nothing
// between filling them and the final conversion may run Python code.
PyObject* observe_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kObserve, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        const auto st = py::borrow<LocalGameState>(self);
        build_bot_obs_into(st->game, player_idx, st->obs);
        // Drops the text of the previous call while keeping its memory for reuse.
        st->json.clear();
        serialize_bot_game_obs(st->obs, st->json);
        // Makes a new str with its own copy of the text, so the next `observe` can overwrite the
        // buffer without touching results already handed out.
        return py::to_py(st->json);
    });
}

constexpr py::Signature kFow{"LocalGame.fow", "fow($self, player_idx)"};

PyObject* fow_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kFow, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        const auto st = py::borrow<LocalGameState>(self);
        return fow_list(st->game, player_idx);
    });
}

constexpr py::Signature kMapInfo{"LocalGame.map_info", "map_info($self)"};

PyObject* map_info_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMapInfo, args, kwargs);
        const auto st = py::borrow<LocalGameState>(self);
        return map_info_dict(st->game.map);
    });
}

constexpr py::Signature kIsOver{"LocalGame.is_over", "is_over($self)"};

PyObject* is_over_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kIsOver, args, kwargs);
        const auto st = py::borrow<LocalGameState>(self);
        return py::to_py(!st->game.is_running());
    });
}

constexpr py::Signature kIsDefeated{"LocalGame.is_defeated", "is_defeated($self, player_idx)"};

// An index beyond the seats answers True instead of raising, unlike `submit`. The range test
// stands first in the `||`, so the cast to `uint8_t` sees only valid seats; 256 would otherwise be
// looked up as seat 0.
PyObject* is_defeated_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kIsDefeated, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        const auto st = py::borrow<LocalGameState>(self);
        // A seat past the seat count owns nothing; it is never folded onto a lower one.
        return py::to_py(player_idx >= st->num_players ||
                         !is_player_alive(st->game, static_cast<uint8_t>(player_idx)));
    });
}

constexpr py::Signature kWinnerSlot{"LocalGame.winner_slot", "winner_slot($self)"};

// Gives the same value as the second item of `step`. Since -1 covers both a running match and a
// draw, a caller needs `is_over` to tell them apart.
PyObject* winner_slot_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kWinnerSlot, args, kwargs);
        const auto st = py::borrow<LocalGameState>(self);
        return py::to_py(winner_of(st->game));
    });
}

constexpr py::Signature kCurrentTick{"LocalGame.current_tick", "current_tick($self)"};

PyObject* current_tick_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kCurrentTick, args, kwargs);
        const auto st = py::borrow<LocalGameState>(self);
        return py::to_py(st->game.tick);
    });
}

constexpr py::Signature kFinishingRanks{"LocalGame.finishing_ranks", "finishing_ranks($self, folded=...)"};

// `step` does not store its `folded` list in the state, so the caller passes the resigned seats
// again here for them to be ranked as folded.
PyObject* finishing_ranks_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kFinishingRanks, args, kwargs);
        const auto folded = a.get<std::vector<uint64_t>>("folded", {});
        const auto st = py::borrow<LocalGameState>(self);
        return py::to_py(compute_finishing_ranks(st->game, folded, st->num_players));
    });
}

// --- mulligan ----------------------------------------------------------------

// The item wire form of bot SDKs: the fields a kind does not use read 255,
// 0.0 and 0.
py::Ref item_dict(const Card& card) {
    // A card unpacks into the item and its rarity. The kind of the item then decides which fields
    // are real: `value_f()` and `value_i()` are called only for kinds that hold that sort of
    // value. A kind with a float value and no unit type, for example, gives `unit_type` 255, its
    // own `value_f` and `value_i` 0.
    const auto& [item, rarity] = card;
    py::Dict d;
    d.set("kind_id", static_cast<uint8_t>(item.kind_id))
        .set("unit_type", item_names_unit_type(item.kind_id) ? static_cast<uint8_t>(item.unit_type) : uint8_t{255})
        .set("value_f", item_value_is_float(item.kind_id) ? item.value_f() : 0.0f)
        .set("value_i", item_value_is_int(item.kind_id) ? item.value_i() : 0)
        .set("rarity", static_cast<uint8_t>(rarity));
    return d.ref();
}

// Keeps the order of the hand, so a position in the list is the card index to pass to
// `mulligan_reroll`.
py::Ref hand_list(const std::vector<Card>& hand) {
    py::List out;
    for (const Card& c : hand) out.append(item_dict(c));
    return out.ref();
}

// The outer position is the seat number, matching how `mulligan_reroll_py` indexes `hands`.
py::Ref all_hands(const Mulligan& m) {
    py::List out;
    for (const auto& hand : m.hands) out.append(hand_list(hand));
    return out.ref();
}

constexpr py::Signature kMulliganDeal{"LocalGame.mulligan_deal", "mulligan_deal($self)"};

// Takes the write borrow because dealing changes the hands. The returned lists and dictionaries
// are fresh copies, so editing them in Python leaves the match untouched.
PyObject* mulligan_deal_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMulliganDeal, args, kwargs);
        auto st = py::borrow_mut<LocalGameState>(self);
        mulligan_deal(st->mulligan);
        return all_hands(st->mulligan);
    });
}

constexpr py::Signature kMulliganHands{"LocalGame.mulligan_hands", "mulligan_hands($self)"};

PyObject* mulligan_hands_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMulliganHands, args, kwargs);
        const auto st = py::borrow<LocalGameState>(self);
        return all_hands(st->mulligan);
    });
}

constexpr py::Signature kMulliganReroll{"LocalGame.mulligan_reroll", "mulligan_reroll($self, seat, indices)"};

PyObject* mulligan_reroll_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMulliganReroll, args, kwargs);
        const auto seat = a.get<uint64_t>("seat");
        const auto indices = a.get<std::vector<uint64_t>>("indices");
        auto st = py::borrow_mut<LocalGameState>(self);
        // A refused reroll is reported as an empty list, not as an exception. The early return
        // also guards the line below, which indexes `hands` with the caller's seat and may be
        // reached only once the reroll has accepted it.
        if (!mulligan_reroll(st->mulligan, seat, indices)) return py::List().ref();
        return hand_list(st->mulligan.hands[static_cast<size_t>(seat)]);
    });
}

constexpr py::Signature kMulliganApply{"LocalGame.mulligan_apply", "mulligan_apply($self)"};

// Carries the final hands from the mulligan into the game. The method itself does not check for an
// earlier call or for ticks already played; keeping to the order given in its docstring is up to
// the caller.
PyObject* mulligan_apply_py(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMulliganApply, args, kwargs);
        auto st = py::borrow_mut<LocalGameState>(self);
        mulligan_apply(st->mulligan, st->game);
        return py::none();
    });
}

// Reports the clamped count, so a match made with `num_players=12` reads 8. The second parameter
// is the getter's closure, which `make_type` sets to null.
PyObject* num_players_get(PyObject* self, void*) {
    return py::boundary([&] {
        const auto st = py::borrow<LocalGameState>(self);
        return py::to_py(st->num_players);
    });
}

// --- the class ---------------------------------------------------------------

constexpr py::Method kMethods[] = {
    {kStep, step_py,
     "Advance the match one tick; returns (game_over, winner_slot).\n\n"
     "Generates commands for every AI seat not in `folded`, applies them with the submitted\n"
     "ones, advances one tick and refreshes fog of war and unit slots for all seats. A seat in\n"
     "`folded` resigns: its remaining units and buildings are removed on this step."},
    {kSubmit, submit_py,
     "Queue command dictionaries for `player_idx`, applied at the next step.\n\n"
     "The dictionaries have the same form as those of QuillmarEnv.step_direct: \"type\" is\n"
     "move, attack_move, halt, attack_unit, toggle_spawn or upgrade, with its keys."},
    {kObserve, observe_py,
     "The seat's observation as compact JSON: the same payload a live server sends."},
    {kFow, fow_py, "This tick's visibility of the seat, row-major: 1 visible, 0 fog."},
    {kMapInfo, map_info_py,
     "Static map geometry, terrain and spawn positions, as a live game start carries them."},
    {kIsOver, is_over_py, ""},
    {kIsDefeated, is_defeated_py, "Whether the seat is out under the match's active win condition."},
    {kWinnerSlot, winner_slot_py, "Winning seat (0-based) or -1 (in progress, or mutual-KO draw)."},
    {kCurrentTick, current_tick_py, ""},
    {kFinishingRanks, finishing_ranks_py,
     "Each slot's finishing position (1 = winner), competition ranking: simultaneous\n"
     "eliminations share a place and the next place skips by the size of the tie. Folded\n"
     "seats rank no better than a battle survivor. Meaningful once is_over() is true."},
    {kMulliganDeal, mulligan_deal_py,
     "Deal each seat five starting items from its own mulligan stream.\n\n"
     "Returns, per seat, the five item dicts of the bot SDK's wire format (kind_id, unit_type,\n"
     "value_f, value_i, rarity). Nothing is applied until mulligan_apply, so rerolls can come first."},
    {kMulliganHands, mulligan_hands_py, ""},
    {kMulliganReroll, mulligan_reroll_py,
     "Reroll the given card indices of `seat` from its stream, like an online mulligan reroll;\n"
     "returns that seat's updated items. The cap of MAX_MULLIGAN_CARDS rerolled cards is for the\n"
     "caller to enforce: the method applies what it is given."},
    {kMulliganApply, mulligan_apply_py,
     "Apply every seat's final hand to the match (unit and economy buffs), as a match server\n"
     "does when the battle starts. Call it after all rerolls, before stepping, exactly once."},
};

// `make_type` installs these without a setter, so assigning to one from Python raises
// AttributeError.
constexpr py::Attribute kAttributes[] = {
    {"num_players", num_players_get, "The seat count after clamping (2 to 8)."},
};

// Having `construct` set is what makes the class callable and open to subclassing in `make_type`.
// The same `kNew` supplies the displayed signature and drives the argument parsing, so the two
// cannot drift apart; the defaults, however, are repeated in `construct` and must be changed in
// both places.
const py::ClassDef kLocalGame{
    .name = "LocalGame",
    .doc = "Offline 2-to-8-seat match for bots: every seat gets the same per-seat JSON observation\n"
           "that a live server would send.\n\n"
           "`ai_seats` lists the seats that the built-in AI drives; every other seat is driven\n"
           "through `submit` and `step`. `win_condition` accepts only \"buildings\"; \"units\" raises\n"
           "ValueError. A seat passed in `step(folded=[...])` resigns: its remaining units and\n"
           "buildings are removed. Betting is layered on top in Python through PyBettingState;\n"
           "the class itself is the battle only. `ai_seats` defaults to an empty list, shown as\n"
           "`...` in the signature.\n\n"
           "The JSON observation's keys, the command dictionaries and the errors are described in\n"
           "docs/python-reference.md of the source tree.",
    .constructor = &kNew,
    .construct = construct,
    .methods = kMethods,
    .attributes = kAttributes,
};

}  // namespace

// The first call also records the type for `type_of<LocalGameState>`; later calls return a new
// reference to that same type. The argument is not used.
py::Ref local_game_class(PyObject*) { return py::define_class<LocalGameState>(kLocalGame); }

}  // namespace quillmar::pyapi
