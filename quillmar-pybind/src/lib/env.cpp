// QuillmarEnv: the training environment. Its series, settlement, rows and
// array fill live in the Python-free library (match/); this file converts
// arguments and rows and builds the arrays, dictionaries and tuples.
#include "env.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "action_rows.h"
#include "command_dicts.h"
#include "env_replay.h"
#include "layer/boundary.h"
#include "layer/keys.h"
#include "layer/numpy.h"
#include "map_queries.h"
#include "module.h"
#include "numpy_fill.h"
#include "views.h"

namespace quillmar::pyapi {

// A path as open() takes it: a str encoded with the file-system encoding. A
// NUL cannot name a file, nor can a str that encoding cannot hold (a lone
// surrogate), so such a path names none.
struct FileSystemPath {
    // Empty stands for a path that names no file. save_replay() answers False for it instead of
    // raising, just as it does for a file that could not be written.
    std::optional<std::filesystem::path> file;
};

}  // namespace quillmar::pyapi

// A specialization has to be declared in a namespace that encloses its template, so pyapi is
// closed around this one and opened again after it. It must also stand before save_replay(), whose
// a.get<FileSystemPath> would otherwise meet the primary From template, which is declared but
// never defined.
template <>
struct quillmar::py::From<quillmar::pyapi::FileSystemPath> {
    static quillmar::pyapi::FileSystemPath convert(PyObject* o) {
        // Bytes and path-like objects are refused here. The TypeError passes through
        // Args::convert, which puts "argument 'path': " in front of it.
        if (!PyUnicode_Check(o)) raise_cannot_convert(o, "str");
        PyObject* encoded = PyUnicode_EncodeFSDefault(o);
        if (encoded == nullptr) {
            // An encoding failure alone counts as "no file"; another error, such as running out of
            // memory, stays pending and travels on as ErrorSet. The clear below is needed because
            // a method must not return a value while a Python error is still set.
            if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError) == 0) throw ErrorSet{};
            PyErr_Clear();
            return {};
        }
        const Ref bytes = Ref::steal(encoded);
        char* data = nullptr;
        Py_ssize_t size = 0;
        // Asking for the size matters: with a null size pointer PyBytes_AsStringAndSize raises
        // ValueError on an embedded NUL, while here the NUL has to come through so that the test
        // below can turn it into "no file".
        check(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
        const std::string text(data, static_cast<size_t>(size));
        // C file functions stop at the first NUL, so "a\0b" would otherwise write a file called
        // "a".
        if (text.find('\0') != std::string::npos) return {};
        return {std::filesystem::path(text)};
    }
};

namespace quillmar::pyapi {

// Serves the read-only methods, which hold the environment through py::borrow. The reference
// points at what env.game holds, so do not keep it across a call that can replace the game.
const Game& require_match(const EnvState& env) {
    if (!env.game) py::raise(PyExc_RuntimeError, "call reset() first");
    return *env.game;
}

// The overload for environments held with borrow_mut. Several methods call it for the check alone
// and drop the result, so that the error comes before they touch anything else.
Game& require_match(EnvState& env) {
    if (!env.game) py::raise(PyExc_RuntimeError, "call reset() first");
    return *env.game;
}

namespace {

// --- construction ------------------------------------------------------------

constexpr py::Signature kNew{
    "QuillmarEnv.__new__",
    "(num_games, flat_terrain=False, symmetric_map=False, resource_nodes=None, star_count=None, "
    "win_condition=\"buildings\", starting_units=0, starting_resources=None, base_income=0, builtin_ai=False, "
    "builtin_ai_handicap=True, no_fow=False, num_players=2, ai_seats=None, max_units=512)"};

// Users see this text through help(). The array shapes in it are written out by hand and have to
// follow the ones observation() makes; the defaults have to follow both kNew and the fallbacks in
// construct().
constexpr const char* kDoc =
    "RL training environment for 2 to 8 seats with NumPy array observations.\n"
    "\n"
    "QuillmarEnv(num_games, *, flat_terrain=False, symmetric_map=False, resource_nodes=None,\n"
    "            star_count=None, win_condition=\"buildings\", starting_units=0,\n"
    "            starting_resources=None, base_income=0, builtin_ai=False,\n"
    "            builtin_ai_handicap=True, no_fow=False, num_players=2, ai_seats=None,\n"
    "            max_units=512)\n"
    "\n"
    "`num_games` games form one sequential series: bankrolls carry over from game to game\n"
    "and `done` becomes true only after the last game. It is not a vectorised interface.\n"
    "\n"
    "`win_condition` is \"buildings\" (default) or \"units\"; \"units\" goes only with\n"
    "`starting_units` above 0.\n"
    "\n"
    "Seat 0 is the learner. With the default seat rule every other seat of a game of three or\n"
    "more seats is driven by the built-in AI (and seat 1 of a two-seat game with\n"
    "`builtin_ai=True`); `ai_seats` picks exactly the AI seats, seat 0 included.\n"
    "\n"
    "Terminal reward is graded by placement, from +BIG_BLIND for the first place to\n"
    "-BIG_BLIND for the last, linear in rank; tied seats share a reward.\n"
    "\n"
    "Observation schema \"0.8.0\" (owner-banked), float32 arrays with m = max_units:\n"
    "  own_units        (m, 7)\n"
    "  own_buildings    (8, 13)\n"
    "  enemy_units      (8, m, 7)    banked by owner seat\n"
    "  enemy_buildings  (8, 8, 13)   banked by owner seat\n"
    "  globals          (11,)\n"
    "  resource_nodes   (32, 5)\n"
    "  stars            (16, 5)\n"
    "  dropped_items    (32, 5)\n"
    "\n"
    "The engine has no unit cap: each bank holds max_units rows (16 to 4096), and the last\n"
    "two globals count the visible enemy units and buildings that found no row.\n"
    "\n"
    "Every column, the action rows, the info dict and the errors are described in\n"
    "docs/python-reference.md of the source tree.";

// Collects the arguments into one EnvOptions and checks them together before a state is made, so
// refused options leave no half-built object. The text in kNew only tells Args that a parameter
// has a default; the value used comes from the fallback given here, so change both together. The
// get() calls must keep the order of kNew.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kNew, args, kwargs);
        EnvOptions o;
        o.num_games = a.get<uint64_t>("num_games");
        o.flat_terrain = a.get<bool>("flat_terrain", false);
        o.symmetric_map = a.get<bool>("symmetric_map", false);
        // An optional keeps None apart from 0: resource_nodes=0 arrives as the number 0, while
        // None or leaving it out arrives as no value.
        o.resource_nodes = a.get<std::optional<uint64_t>>("resource_nodes", std::nullopt);
        o.star_count = a.get<std::optional<uint32_t>>("star_count", std::nullopt);
        o.win_condition = a.get<std::string>("win_condition", "buildings");
        o.starting_units = a.get<uint32_t>("starting_units", 0);
        o.starting_resources = a.get<std::optional<int32_t>>("starting_resources", std::nullopt);
        o.base_income = a.get<int32_t>("base_income", 0);
        o.builtin_ai = a.get<bool>("builtin_ai", false);
        o.builtin_ai_handicap = a.get<bool>("builtin_ai_handicap", true);
        o.no_fow = a.get<bool>("no_fow", false);
        o.num_players = a.get<uint64_t>("num_players", 2);
        // None leaves the field as EnvOptions made it. A given sequence is moved in even when it
        // is empty.
        if (auto seats = a.get<std::optional<py::Vec<uint64_t>>>("ai_seats", std::nullopt)) {
            o.ai_seats = std::move(seats->items);
        }
        o.max_units = a.get<uint64_t>("max_units", 512);
        // Conversion has checked types and integer widths only; the rules on values and their
        // combinations are applied here and end in ValueError.
        if (auto error = env_options_error(o)) py::raise(PyExc_ValueError, *error);
        return py::create<EnvState>(type, new_env_state(o));
    });
}

// --- observation ---------------------------------------------------------------

constexpr const char* kObsKeys[] = {"own_units",       "own_buildings",  "enemy_units", "enemy_buildings",
                                    "globals",         "resource_nodes", "stars",       "dropped_items"};

// Every array is made before the fill: making them may run Python code (the
// import, a collection), the fill runs none.
py::Ref observation(const EnvState& env, size_t seat) {
    // The seat is not checked in this function: callers pass 0 or 1, or an index they have already
    // compared with num_players. With m = 512, enemy_units has shape (8, 512, 7), which is 28672
    // floats.
    const auto m = static_cast<int64_t>(env.max_units);
    // Position ties three lists together: array i is stored under kObsKeys[i] and its data pointer
    // is the i-th member of ObsBuffers. A new or moved array has to change in all three places.
    const py::Ref arrays[] = {
        py::new_f32_array({m, 7}),    py::new_f32_array({8, 13}), py::new_f32_array({8, m, 7}),
        py::new_f32_array({8, 8, 13}), py::new_f32_array({11}),    py::new_f32_array({32, 5}),
        py::new_f32_array({16, 5}),    py::new_f32_array({32, 5}),
    };
    // These are bare pointers into the arrays above and own nothing; the Refs in `arrays` keep the
    // memory alive during the fill.
    const ObsBuffers buffers{py::f32_data(arrays[0].get()), py::f32_data(arrays[1].get()),
                             py::f32_data(arrays[2].get()), py::f32_data(arrays[3].get()),
                             py::f32_data(arrays[4].get()), py::f32_data(arrays[5].get()),
                             py::f32_data(arrays[6].get()), py::f32_data(arrays[7].get())};
    fill_numpy_obs(env, seat, buffers);
    py::Dict dict;
    // The loop runs over the keys but also indexes `arrays`, so a key without an array would read
    // past its end.
    for (size_t i = 0; i < std::size(kObsKeys); ++i) dict.set(kObsKeys[i], arrays[i]);
    return dict.ref();
}

// PyTuple_Pack takes references of its own, so both arguments keep theirs. steal() then adopts the
// one reference to the new tuple.
py::Ref pair(const py::Ref& a, const py::Ref& b) {
    return py::Ref::steal(PyTuple_Pack(2, a.get(), b.get()));
}

// Called after play_tick(), so the bankrolls and the game count are the ones that tick left
// behind. The _p0 and _p1 entries repeat the first two items of the lists: in a four-seat game
// seats 2 and 3 are found only in `rewards`, `ranks` and `bankrolls`. at() throws if a list has
// fewer than two items.
py::Ref step_info(const EnvState& env, const StepOutcome& out) {
    py::Dict d;
    d.set("game_num", env.games_finished)
        .set("result", out.result)
        .set("reward_p0", out.rewards.at(0))
        .set("reward_p1", out.rewards.at(1))
        .set("rank_p0", out.ranks.at(0))
        .set("rank_p1", out.ranks.at(1))
        .set("bankroll_p0", env.bankrolls.at(0))
        .set("bankroll_p1", env.bankrolls.at(1))
        .set("rewards", out.rewards)
        .set("ranks", out.ranks)
        .set("bankrolls", env.bankrolls);
    return d.ref();
}

// The shared result of step_direct() and step_submitted(), which return no observations and so
// make no arrays.
py::Ref done_info(const EnvState& env, const StepOutcome& out) {
    return pair(py::to_py(out.done), step_info(env, out));
}

// --- rows --------------------------------------------------------------------

// A row tuple of `length` items; the tuple is held while its items convert.
py::Ref row_tuple(PyObject* row, Py_ssize_t length) {
    // A list in place of the tuple is a TypeError, while a tuple of the wrong length is a
    // ValueError. Tuple subclasses, such as named tuples, pass.
    if (!PyTuple_Check(row)) py::raise_cannot_convert(row, "PyTuple");
    const Py_ssize_t n = PyTuple_Size(row);
    if (n != length) {
        py::raise(PyExc_ValueError, "expected tuple of length " + std::to_string(length) +
                                        ", but got tuple of length " + std::to_string(n));
    }
    return py::Ref::borrow(row);
}

// PyTuple_GetItem lends the item without a new reference. That is enough because a tuple does not
// change and `tuple` is held by the caller, even if the conversion runs Python code that drops the
// row from its list. `i` must be below the length row_tuple() has checked. Errors from here carry
// no argument name, since Args::convert is not involved.
template <typename T>
T item(const py::Ref& tuple, Py_ssize_t i) {
    return py::From<T>::convert(PyTuple_GetItem(tuple.get(), i));
}

// The list's item `i` as a strong reference, or nothing past its (current) end.
py::Ref list_item(const py::ListArg& list, Py_ssize_t i) {
    // The size is read again on each call because converting an earlier row can run Python code
    // that shortens the list. If five rows shrink to two while row 1 converts, row 2 comes back
    // empty and the decoding loop stops.
    if (i >= list.size()) return {};
    return py::Ref::borrow(list.item(i));
}

// Row r gives orders to the entity that table.rows[r] names. With the table {7, 0, 9} and three
// rows, row 0 goes to entity 7, row 1 is skipped whatever it contains, and row 2 goes to entity 9.
// A short list leaves the remaining units without an order, and rows beyond the table are ignored.
void decode_unit_rows(const py::ListArg& rows, const UnitSlotTable& table, uint8_t seat,
                      std::vector<PlayerCommand>& out) {
    UnitRowDecoder decoder(seat, out);
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const py::Ref row = list_item(rows, static_cast<Py_ssize_t>(r));
        if (!row) break;
        if (table.rows[r] == 0) continue;  // a free row is not read
        const py::Ref t = row_tuple(row.get(), 4);
        // Braces evaluate their items from left to right, so with several bad columns the leftmost
        // one is reported. Plain function arguments would not promise that order.
        const UnitActionRow decoded{item<int32_t>(t, 0), item<float>(t, 1), item<float>(t, 2), item<int32_t>(t, 3)};
        decoder.add(table.rows[r], decoded);
    }
    // Reached both after a full table and after a short list, but not when a row fails to convert,
    // because the exception leaves the function first.
    decoder.finish();
}

// Row r belongs to the r-th id of own_building_ids(). The ids are taken once, before any row
// converts. Unlike unit rows there are no free rows here, so a row within that count must be a
// tuple of two even if it asks for nothing.
void decode_building_rows(const py::ListArg& rows, const Game& game, uint8_t seat, std::vector<PlayerCommand>& out) {
    const std::vector<EntityId> ids = own_building_ids(game, seat);
    for (size_t r = 0; r < ids.size(); ++r) {
        const py::Ref row = list_item(rows, static_cast<Py_ssize_t>(r));
        if (!row) break;
        const py::Ref t = row_tuple(row.get(), 2);
        append_building_row(ids[r], BuildingActionRow{item<int32_t>(t, 0), item<int32_t>(t, 1)}, seat, out);
    }
}

// The unit commands, then the building commands, of one seat's rows.
void decode_seat_rows(EnvState& env, size_t seat, const py::ListArg& units, const py::ListArg& buildings,
                      std::vector<PlayerCommand>& out) {
    // Comes before the slot table lookup, so that an environment without a game reports "call
    // reset() first" and not a bad table index.
    const Game& game = require_match(env);
    const auto s = static_cast<uint8_t>(seat);
    decode_unit_rows(units, at_checked(env.slot_tables, seat, "slot table"), s, out);
    decode_building_rows(buildings, game, s, out);
}

// --- methods -----------------------------------------------------------------

constexpr py::Signature kReset{"QuillmarEnv.reset", "reset($self, seed=None, return_obs=True)"};
PyObject* reset(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kReset, args, kwargs);
        const auto seed = a.get<std::optional<uint64_t>>("seed", std::nullopt);
        const auto return_obs = a.get<bool>("return_obs", true);
        // The environment is borrowed after the arguments are converted, because a conversion can
        // run Python code, such as an __index__ method, that may use this same object. The other
        // methods that take arguments keep this order too.
        auto env = py::borrow_mut<EnvState>(self);
        reset_series(*env, seed.value_or(0));
        // Leaves before any array is made, so this form of the call does not need NumPy arrays at
        // all.
        if (!return_obs) return py::none();
        const py::Ref obs0 = observation(*env, 0);
        return pair(obs0, observation(*env, 1));
    });
}

constexpr py::Signature kStep{"QuillmarEnv.step", "step($self, ua0, ba0, ua1, ba1)"};
PyObject* step(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kStep, args, kwargs);
        const auto ua0 = a.get<py::ListArg>("ua0");
        const auto ba0 = a.get<py::ListArg>("ba0");
        const auto ua1 = a.get<py::ListArg>("ua1");
        const auto ba1 = a.get<py::ListArg>("ba1");
        auto env = py::borrow_mut<EnvState>(self);
        // The buffer belongs to the environment and is reused from tick to tick, which saves an
        // allocation per step.
        std::vector<PlayerCommand>& commands = env->step_commands;
        commands.clear();  // a failed decoding may have left some
        // One pair of lists can serve several seats. With four seats and no AI, ua1 and ba1 are
        // decoded three times, for seats 1, 2 and 3, and each pass matches row r to that seat's
        // own units. AI seats are passed over, so their rows are not even read.
        for (size_t seat = 0; seat < env->num_players; ++seat) {
            if (is_ai_seat(*env, seat)) continue;
            decode_seat_rows(*env, seat, seat == 0 ? ua0 : ua1, seat == 0 ? ba0 : ba1, commands);
        }
        // decode_seat_rows() makes the same check, but it does not run when the AI drives every
        // seat. This line covers that case before the tick.
        require_match(*env);
        const StepOutcome out = play_tick(*env, commands);
        const py::Ref obs0 = observation(*env, 0);
        const py::Ref obs1 = observation(*env, 1);
        const py::Ref info = step_info(*env, out);
        // The temporary made by to_py() lives until the end of the whole expression, by which time
        // PyTuple_Pack has taken its own reference to it.
        return py::Ref::steal(PyTuple_Pack(4, obs0.get(), obs1.get(), py::to_py(out.done).get(), info.get()));
    });
}

constexpr py::Signature kStepDirect{"QuillmarEnv.step_direct", "step_direct($self, p0_cmds, p1_cmds=None)"};
// Orders come as dictionaries for seats 0 and 1; further external seats get none through this
// call. p0_cmds must be a list even when the AI drives seat 0.
PyObject* step_direct(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kStepDirect, args, kwargs);
        const auto p0 = a.get<py::ListArg>("p0_cmds");
        const auto p1 = a.get<std::optional<py::ListArg>>("p1_cmds", std::nullopt);
        auto env = py::borrow_mut<EnvState>(self);
        std::vector<PlayerCommand> commands;
        // Dictionaries for an AI seat are not decoded, so mistakes in them go unreported.
        if (!is_ai_seat(*env, 0)) commands = decode_command_dicts(p0, 0);
        if (p1 && !is_ai_seat(*env, 1)) {
            std::vector<PlayerCommand> more = decode_command_dicts(*p1, 1);
            // Seat 0's commands stay in front of seat 1's.
            commands.insert(commands.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        require_match(*env);  // after the decoding: a bad dictionary is reported first
        const StepOutcome out = play_tick(*env, commands);
        return done_info(*env, out);
    });
}

constexpr py::Signature kSubmit{"QuillmarEnv.submit_actions",
                                "submit_actions($self, player_idx, unit_actions, building_actions)"};
PyObject* submit_actions(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kSubmit, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        const auto units = a.get<py::ListArg>("unit_actions");
        const auto buildings = a.get<py::ListArg>("building_actions");
        auto env = py::borrow_mut<EnvState>(self);
        // Checked before the seat, so without a game any player_idx gives the RuntimeError.
        require_match(*env);
        // The range test has to come before the seat is used: decode_seat_rows() narrows it to
        // uint8_t, where 256 would turn into seat 0.
        if (player_idx >= env->num_players) {
            py::raise(PyExc_ValueError, "player_idx " + std::to_string(player_idx) +
                                            " out of range (num_players=" + std::to_string(env->num_players) + ")");
        }
        if (is_ai_seat(*env, player_idx)) {
            py::raise(PyExc_ValueError, "seat " + std::to_string(player_idx) +
                                            " is builtin-AI-driven; construct with ai_seats to control it");
        }
        // Decoding goes into a local list first. If the last row is bad, the exception leaves
        // env->submitted as it was, so a submission is queued whole or not at all.
        std::vector<PlayerCommand> commands;
        decode_seat_rows(*env, player_idx, units, buildings, commands);
        // Appends, so a second call for the same seat before the tick adds to the first and does
        // not replace it.
        env->submitted.insert(env->submitted.end(), std::make_move_iterator(commands.begin()),
                              std::make_move_iterator(commands.end()));
        return py::none();
    });
}

constexpr py::Signature kStepSubmitted{"QuillmarEnv.step_submitted", "step_submitted($self)"};
PyObject* step_submitted(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kStepSubmitted, args, kwargs);
        auto env = py::borrow_mut<EnvState>(self);
        require_match(*env);
        // Commands are passed in the order of the submit_actions() calls, not in seat order.
        // Having no submissions is no error; the tick then runs without external orders.
        const StepOutcome out = play_tick(*env, env->submitted);
        return done_info(*env, out);
    });
}

constexpr py::Signature kGetObs{"QuillmarEnv.get_obs", "get_obs($self, player_idx)"};
// Unlike submit_actions(), this accepts seats driven by the AI. It checks the range itself because
// observation() does not.
PyObject* get_obs(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kGetObs, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        const auto env = py::borrow<EnvState>(self);
        require_match(*env);
        if (player_idx >= env->num_players) {
            py::raise(PyExc_ValueError, "player_idx " + std::to_string(player_idx) +
                                            " out of range (num_players=" + std::to_string(env->num_players) + ")");
        }
        return observation(*env, player_idx);
    });
}

constexpr py::Signature kGetState{"QuillmarEnv.get_state", "get_state($self, player_idx=0)"};
PyObject* get_state(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kGetState, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx", 0);
        const auto env = py::borrow<EnvState>(self);
        return state_dict(require_match(*env), env->num_players, player_idx);
    });
}

constexpr py::Signature kMapInfo{"QuillmarEnv.map_info", "map_info($self)"};
PyObject* map_info(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMapInfo, args, kwargs);
        // The temporary borrow lasts until the full expression ends, so the map it leads to stays
        // held while the dictionary is built. fow() relies on the same rule.
        return map_info_dict(require_match(*py::borrow<EnvState>(self)).map);
    });
}

// Indexed by the numeric value of a map cell, so the order must follow those values; 0 to 3 have a
// name. The first entry is also the answer for positions outside the grid.
constexpr std::array<const char*, 4> kTerrainNames{"ground", "hill", "mountain", "slope"};

constexpr py::Signature kTerrainAt{"QuillmarEnv.terrain_at", "terrain_at($self, x, y)"};
PyObject* terrain_at(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kTerrainAt, args, kwargs);
        const auto x = a.get<float>("x");
        const auto y = a.get<float>("y");
        const auto env = py::borrow<EnvState>(self);
        const GameMap& map = require_match(*env).map;
        const Cell c = cell_of(x, y, map.cell_size);
        // A position off the map is no error and reads as "ground". The test must come before
        // map.at(), which is given the cell without further checks here.
        if (!map.in_grid(c.x, c.y)) return py::to_py(kTerrainNames[0]);
        return py::to_py(at_checked(kTerrainNames, static_cast<size_t>(map.at(c.x, c.y)), "terrain"));
    });
}

constexpr py::Signature kFow{"QuillmarEnv.fow", "fow($self, player_idx)"};
PyObject* fow(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kFow, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        return fow_list(require_match(*py::borrow<EnvState>(self)), player_idx);
    });
}

constexpr py::Signature kMaxUnits{"QuillmarEnv.max_units", "max_units($self)"};
PyObject* max_units(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMaxUnits, args, kwargs);
        // Reads the value held by the environment, the same one that sizes the arrays in
        // observation(). It can differ from the constructor argument and needs no reset() first.
        return py::to_py(py::borrow<EnvState>(self)->max_units);
    });
}

constexpr py::Signature kMaxBuildings{"QuillmarEnv.max_buildings", "max_buildings()"};
// Needs no instance: the signature has no $self, the object parameter is unused, and the entry in
// kMethods ends in `true`. observation() writes the building row count as a literal 8, so a change
// to kBuildingRows has to be carried over there.
PyObject* max_buildings(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMaxBuildings, args, kwargs);
        return py::to_py(kBuildingRows);
    });
}

constexpr py::Signature kStartRecording{"QuillmarEnv.start_recording", "start_recording($self)"};
PyObject* start_recording(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kStartRecording, args, kwargs);
        // Sets a flag and nothing more, so it works before the first reset() and may be called
        // twice without effect.
        py::borrow_mut<EnvState>(self)->recording = true;
        return py::none();
    });
}

constexpr py::Signature kStopRecording{"QuillmarEnv.stop_recording", "stop_recording($self)"};
PyObject* stop_recording(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kStopRecording, args, kwargs);
        // Clears the flag only; this call drops nothing that has already been recorded.
        py::borrow_mut<EnvState>(self)->recording = false;
        return py::none();
    });
}

constexpr py::Signature kSaveReplay{"QuillmarEnv.save_replay", "save_replay($self, path, metadata_json)"};
PyObject* save_replay(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kSaveReplay, args, kwargs);
        const auto path = a.get<FileSystemPath>("path");
        const auto metadata = a.get<std::string>("metadata_json");
        auto env = py::borrow_mut<EnvState>(self);
        // The && stops at a path that names no file, so save_env_replay() is not called for it.
        // There is no require_match() here because a missing game is answered with False.
        return py::to_py(path.file && save_env_replay(*env, *path.file, metadata));
    });
}

// Each entry uses the same Signature object that its function hands to Args, so the signature
// Python shows and the one that parses the arguments cannot drift apart.
constexpr py::Method kMethods[] = {
    {kReset, reset,
     "Start a new series from `seed` (None: 0): bankrolls back to STARTING_BANKROLL, the first game\n"
     "built. Returns (obs0, obs1), the observations of seats 0 and 1, or None when return_obs is False."},
    {kStep, step,
     "Advance one tick. ua0/ba0 are seat 0's unit and building action rows; ua1/ba1 are applied to\n"
     "every other seat not driven by the built-in AI, each against its own rows. Unit rows are\n"
     "(action_type, tx_norm, ty_norm, target_slot): 0 skip, 1 move, 2 attack_move, 3 halt,\n"
     "4 attack_unit (target_slot is the target's entity id). Building rows are\n"
     "(toggle_spawn, upgrade_type). Returns (obs0, obs1, done, info)."},
    {kStepDirect, step_direct,
     "Advance one tick with command dictionaries for seats 0 and 1 (ignored for seats the built-in AI\n"
     "drives). Returns (done, info) and builds no arrays."},
    {kSubmit, submit_actions,
     "Queue one external seat's unit and building action rows for the next step_submitted()."},
    {kStepSubmitted, step_submitted, "Advance one tick with every queued submission. Returns (done, info)."},
    {kGetObs, get_obs, "The array observation of seat `player_idx`."},
    {kGetState, get_state,
     "A snapshot of one seat's view without NumPy: plain values and lists of read-only entity views,\n"
     "fog-filtered like the observation."},
    {kMapInfo, map_info, "Static geometry and terrain of the current game."},
    {kTerrainAt, terrain_at, "Terrain name under a world position: ground, hill, mountain or slope."},
    {kFow, fow, "The seat's visibility grid this tick, row-major: 1 visible, 0 fog."},
    {kMaxUnits, max_units, "Rows per unit bank of the observation (the clamped max_units)."},
    {kMaxBuildings, max_buildings, "Building rows per seat of the observation and the building actions.", true},
    {kStartRecording, start_recording, "Record the games started from now on."},
    {kStopRecording, stop_recording, "Do not record the games started from now on."},
    {kSaveReplay, save_replay,
     "Write what the current game recorded since it started recording (or since the last save) to\n"
     "`path` as a replay file with `metadata_json` (an object of strings), and go on recording.\n"
     "Returns False without a game or when the file could not be written."},
};

// Designated initializers must follow the order in which ClassDef declares its members. The
// constructor's signature is passed separately from the methods because it has no name before its
// parenthesis.
const py::ClassDef kQuillmarEnv{
    .name = "QuillmarEnv",
    .doc = kDoc,
    .constructor = &kNew,
    .construct = construct,
    .methods = kMethods,
};

}  // namespace

// The methods and their tables sit in the unnamed namespace, so other source files reach the class
// through this function.
py::Ref quillmar_env_class(PyObject*) {
    return py::define_class<EnvState>(kQuillmarEnv);
}

}  // namespace quillmar::pyapi
