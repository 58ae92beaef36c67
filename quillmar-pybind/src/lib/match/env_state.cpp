/*
 * Carries a series of matches from its options to the last settlement. reset_series zeroes the
 * running totals and starts a match; play_tick then gathers the AI's orders, drives one tick and
 * settles, which may install the next match before it returns. Bankrolls and last-result flags
 * outlive a match, while the game, AI states and slot tables are replaced with each one. A caller
 * must therefore not carry unit ids or slot rows across a settlement.
 */
#include "env_state.h"

#include <algorithm>
#include <utility>

#include "checksum.h"
#include "convert.h"
#include "driver.h"
#include "places.h"

namespace quillmar {

namespace {

constexpr int32_t kHandicapResources = 100;
constexpr int32_t kHandicapIncome = 4;

// An explicit list decides alone, so an empty one means no AI at all. Without a list seat 0 is
// never the AI's, and the others are when there are more than two seats, even with builtin_ai off:
// four seats give 1, 2 and 3, two seats give 1 only with builtin_ai on.
bool ai_drives(size_t num_players, const std::optional<std::vector<uint64_t>>& ai_seats, bool builtin_ai,
               size_t seat) {
    return ai_seats ? std::find(ai_seats->begin(), ai_seats->end(), uint64_t{seat}) != ai_seats->end()
                    : seat != 0 && (num_players > 2 || builtin_ai);
}

WinCondition win_condition_of(const std::string& text) {
    return text == "units" ? WinCondition::EliminateAllUnits : WinCondition::DestroyMilitaryBuildings;
}

}  // namespace

std::optional<std::string> env_options_error(const EnvOptions& o) {
    const bool units = win_condition_of(o.win_condition) == WinCondition::EliminateAllUnits;
    if (!units && o.starting_units > 0) {
        return "starting_units > 0 clears all buildings, so win_condition='buildings' ends at tick ~1 with nobody "
               "owning a building; pair starting_units with win_condition='units'";
    }
    if (units && o.starting_units == 0) {
        return "win_condition='units' requires starting_units > 0: no player owns a unit at tick 0, so the game "
               "would be an instant draw";
    }
    // The map generator tries every node and star spot many times over; far
    // beyond the map's room that never ends.
    if (o.resource_nodes && *o.resource_nodes > 1000) return "resource_nodes must be at most 1000";
    if (o.star_count && *o.star_count > 1000) return "star_count must be at most 1000";
    return std::nullopt;
}

EnvState new_env_state(const EnvOptions& o) {
    EnvState env;
    // Clamped at 64 bits before narrowing: 5 becomes 16 and 10000 becomes 4096.
    env.max_units = static_cast<size_t>(std::clamp<uint64_t>(o.max_units, kEnvMinUnits, kEnvMaxUnits));
    env.num_players = clamp_seats(o.num_players);
    env.scenario.win_condition = win_condition_of(o.win_condition);
    env.scenario.starting_resources = o.starting_resources;
    env.scenario.starting_units_per_player = o.starting_units;

    env.terrain = TerrainConfig{};
    env.terrain.flat_terrain = o.flat_terrain;
    env.terrain.resource_node_count = o.resource_nodes;
    if (o.star_count) env.terrain.star_count_config = {{{StarTier::Weak, *o.star_count}}};
    // Reads the clamped seat count, so it must come after num_players is set.
    env.terrain.symmetric_two_player = o.symmetric_map && env.num_players == 2;

    const size_t n = env.num_players;
    env.bankrolls.assign(n, kEnvStartingBankroll);
    env.won_last.assign(n, 0);
    env.lost_last.assign(n, 0);
    env.slot_tables = new_unit_slot_tables(n, env.max_units);
    env.ai_states.resize(n);
    env.ai_seats = o.ai_seats;
    env.num_games = o.num_games;
    env.base_income = o.base_income;
    env.builtin_ai = o.builtin_ai;
    env.builtin_ai_handicap = o.builtin_ai_handicap;
    env.no_fow = o.no_fow;
    return env;
}

// Listed seats past the seat count drop out and repeats collapse: {5, 1, 1} with four seats gives
// {1}.
std::vector<uint64_t> ai_driven_seats(size_t num_players, const std::optional<std::vector<uint64_t>>& ai_seats,
                                      bool builtin_ai) {
    std::vector<uint64_t> out;
    for (size_t s = 0; s < num_players; ++s) {
        if (ai_drives(num_players, ai_seats, builtin_ai, s)) out.push_back(s);
    }
    return out;
}

// Looks at the installed states, not the options, so it is false for each seat until the first
// match starts.
bool is_ai_seat(const EnvState& env, size_t seat) {
    return at_checked(env.ai_states, seat, "AI state").has_value();
}

SeatStart seat_start(const EnvState& env, size_t seat) {
    // An ai_seats list alone earns no handicap; builtin_ai must be on too. The handicap income
    // replaces the base_income option instead of adding to it.
    if (env.num_players == 2 && env.builtin_ai && env.builtin_ai_handicap &&
        ai_drives(env.num_players, env.ai_seats, env.builtin_ai, seat)) {
        return {kHandicapIncome, kHandicapResources};
    }
    return {env.base_income, 0};
}

Game& current_game(EnvState& env) {
    if (!env.game) fault("call reset() first");
    return *env.game;
}

const Game& current_game(const EnvState& env) {
    if (!env.game) fault("call reset() first");
    return *env.game;
}

void reset_series(EnvState& env, uint64_t seed) {
    env.base_seed = seed;
    env.games_finished = 0;
    std::fill(env.bankrolls.begin(), env.bankrolls.end(), kEnvStartingBankroll);
    std::fill(env.won_last.begin(), env.won_last.end(), 0);
    std::fill(env.lost_last.begin(), env.lost_last.end(), 0);
    env.slot_tables = new_unit_slot_tables(env.num_players, env.max_units);
    start_next_game(env);
}

void start_next_game(EnvState& env) {
    const size_t n = env.num_players;
    // A base seed of 10 gives matches seeded 10, 11, 12, so games_finished must be up to date
    // before this runs.
    env.match_seed = env.base_seed + env.games_finished;  // wraps
    Game game = new_game(env.match_seed, kEnvWorldSize, kEnvWorldSize, n, env.terrain, env.scenario);

    const std::vector<uint64_t> ai = ai_driven_seats(n, env.ai_seats, env.builtin_ai);
    for (size_t i = 0; i < n; ++i) {
        const SeatStart start = seat_start(env, i);
        // The extra is added to what new_game handed out, whereas income and cost multiplier are
        // overwritten.
        game.resources[i] = sat_add(game.resources[i], start.extra_resources);
        game.base_income[i] = start.base_income;
        game.cost_multiplier[i] = 1.0f;
    }
    if (env.recording) begin_replay_recording(game);
    refresh_fog(game, n, env.no_fow);
    env.game = std::move(game);
    env.settled.reset();

    env.slot_tables = new_unit_slot_tables(n, env.max_units);
    for (size_t i = 0; i < n; ++i) refresh_unit_slot_table(env.slot_tables[i], env.game->units, static_cast<uint8_t>(i));
    env.ai_states = new_ai_states(ai, n);
    // Orders still waiting were meant for the previous match and must not reach this one.
    env.submitted.clear();
}

StepOutcome settle_after_tick(EnvState& env) {
    const Game& game = current_game(env);
    const size_t n = env.num_players;
    if (game.is_running()) {
        StepOutcome running;
        running.rewards.assign(n, 0.0f);
        running.ranks.assign(n, -1);
        return running;
    }
    // The series is done and its last match stays installed: report it again.
    if (env.settled) return *env.settled;

    StepOutcome out;
    const std::vector<uint8_t> places = compute_finishing_ranks(game, {}, n);
    out.ranks.assign(places.begin(), places.end());
    out.rewards.assign(n, 0.0f);
    // A draw still reports its ranks, but pays nothing and clears both flags for every seat.
    if (game.outcome == kOutcomeDraw) {
        out.result = "draw";
        std::fill(env.won_last.begin(), env.won_last.end(), 0);
        std::fill(env.lost_last.begin(), env.lost_last.end(), 0);
    } else {
        out.result = "p" + std::to_string(game.winner) + "_wins";
        const auto span = static_cast<float>(n - 1);
        for (size_t i = 0; i < n; ++i) {
            const int32_t rank = out.ranks[i];
            env.won_last[i] = rank == 1 ? 1 : 0;
            env.lost_last[i] = rank == 1 ? 0 : 1;
            // Spreads rewards evenly from 100 for first to -100 for last. Two seats get 100 and
            // -100; with four, span is 3 and ranks 1 to 4 give 100, 33.3, -33.3 and -100. The
            // division needs at least two seats.
            out.rewards[i] = (span - 2.0f * static_cast<float>(rank - 1)) / span * 100.0f;
            env.bankrolls[i] = sat_add(env.bankrolls[i], f2i32(out.rewards[i]));
        }
    }
    env.games_finished = sat_add<uint64_t>(env.games_finished, 1);
    // The count is raised first, so num_games of 0 and 1 both end the series after one match.
    out.done = env.games_finished >= env.num_games;
    if (out.done) {
        env.settled = out;
    } else {
        // This overwrites the match that `game` refers to, so everything read from it must already
        // be in `out`, which goes on describing the finished match.
        start_next_game(env);
    }
    return out;
}

StepOutcome play_tick(EnvState& env, std::vector<PlayerCommand>& player_commands) {
    Game& game = current_game(env);
    // collect_ai_commands appends, so leftovers would be issued again. The AI decides before the
    // tick, without the caller's commands having been applied.
    env.ai_commands.clear();
    collect_ai_commands(game, env.ai_states, env.num_players, {}, env.ai_commands);
    drive_tick(game, env.slot_tables, env.num_players, env.no_fow, player_commands, env.ai_commands);
    return settle_after_tick(env);
}

}  // namespace quillmar
