// The training environment's state without Python: options, the series of
// matches, placement rewards and the scratch of its observations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bot_obs.h"
#include "command.h"
#include "game.h"
#include "simple_ai.h"
#include "slot_table.h"

namespace quillmar {

inline constexpr size_t kEnvMinUnits = 16;
inline constexpr size_t kEnvMaxUnits = 4096;
inline constexpr int32_t kEnvStartingBankroll = 1000;
inline constexpr float kEnvWorldSize = 2500.0f;

// The constructor's options as converted from Python, before any clamp.
struct EnvOptions {
    uint64_t num_games = 1;
    bool flat_terrain = false;
    bool symmetric_map = false;
    std::optional<uint64_t> resource_nodes;
    std::optional<uint32_t> star_count;
    std::string win_condition = "buildings";
    uint32_t starting_units = 0;
    std::optional<int32_t> starting_resources;
    int32_t base_income = 0;
    bool builtin_ai = false;
    bool builtin_ai_handicap = true;
    bool no_fow = false;
    uint64_t num_players = 2;
    std::optional<std::vector<uint64_t>> ai_seats;
    uint64_t max_units = 512;
};

// The settlement of one step.
struct StepOutcome {
    std::vector<float> rewards;
    std::vector<int32_t> ranks;  // -1 while the match runs
    bool done = false;
    std::string result = "in_progress";
};

// Working lists of the array observation, kept for their capacity.
struct EnvObsScratch {
    BotGameObs obs;
    std::vector<uint32_t> row_of_id;  // unit id -> index in obs.my_units + 1; 0 elsewhere
    std::array<size_t, kMaxSeats> unit_bank{};
    std::array<size_t, kMaxSeats> building_bank{};
};

struct EnvState {
    TerrainConfig terrain;
    ScenarioConfig scenario;
    std::optional<Game> game;
    std::vector<int32_t> bankrolls;
    std::vector<UnitSlotTable> slot_tables;
    std::vector<uint8_t> won_last;
    std::vector<uint8_t> lost_last;
    std::vector<std::optional<AiState>> ai_states;
    std::vector<PlayerCommand> submitted;
    // The batches of one step, kept for their capacity.
    std::vector<PlayerCommand> step_commands;
    std::vector<PlayerCommand> ai_commands;
    std::optional<std::vector<uint64_t>> ai_seats;
    uint64_t num_games = 0;
    uint64_t games_finished = 0;
    size_t num_players = 2;
    uint64_t base_seed = 0;
    uint64_t match_seed = 0;
    size_t max_units = 512;
    int32_t base_income = 0;
    bool recording = false;
    bool builtin_ai = false;
    bool builtin_ai_handicap = true;
    bool no_fow = false;

    // The settlement of the current match once it ended, repeated unpaid.
    std::optional<StepOutcome> settled;
    // Only observation calls touch it; none of them runs Python code meanwhile.
    mutable EnvObsScratch scratch;
};

// The ValueError text for options that cannot make a match, if any.
std::optional<std::string> env_options_error(const EnvOptions& options);
// The state right after construction: no match yet. The options must pass
// env_options_error.
EnvState new_env_state(const EnvOptions& options);

// Seats the built-in AI drives, ascending.
std::vector<uint64_t> ai_driven_seats(size_t num_players, const std::optional<std::vector<uint64_t>>& ai_seats,
                                      bool builtin_ai);
bool is_ai_seat(const EnvState& env, size_t seat);
// What a seat is given at the start of every match of the series: the
// handicap of an AI seat in a two-seat match against the built-in AI, else the
// base_income option. The replay header states the same.
struct SeatStart {
    int32_t base_income = 0;
    int32_t extra_resources = 0;
};
SeatStart seat_start(const EnvState& env, size_t seat);

// Opens a new series from `seed` and starts its first match.
void reset_series(EnvState& env, uint64_t seed);
// Builds and installs the next match of the series.
void start_next_game(EnvState& env);
// Grades a finished match once, pays the rewards, counts it and starts the
// next one while the series lasts.
StepOutcome settle_after_tick(EnvState& env);
// One tick with the caller's commands and the AI's, then the settlement; the
// caller's list is left empty with its capacity.
StepOutcome play_tick(EnvState& env, std::vector<PlayerCommand>& player_commands);
inline StepOutcome play_tick(EnvState& env, std::vector<PlayerCommand>&& player_commands) {
    return play_tick(env, player_commands);
}

// The match, or the fault of a call before the first reset.
Game& current_game(EnvState& env);
const Game& current_game(const EnvState& env);

}  // namespace quillmar
