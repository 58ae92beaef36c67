// LocalGame: one offline match for bot code, with its AI seats, submitted
// commands and mulligan. The record is shared with ai_bet_action, which reads
// the match.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bot_obs.h"
#include "game.h"
#include "mulligan.h"
#include "slot_table.h"
#include "simple_ai.h"

namespace quillmar::pyapi {

struct LocalGameState {
    Game game;
    std::vector<UnitSlotTable> slot_tables;  // kept by the driver, read by nothing here
    std::vector<std::optional<AiState>> ai_states;
    std::vector<PlayerCommand> pending;  // submitted since the last step, in order
    std::vector<PlayerCommand> ai_commands;  // the AI's batch of a step, kept for its capacity
    Mulligan mulligan;
    size_t num_players = 2;
    bool no_fow = false;

    // Observation scratch: observe only reads the match, and keeps these for
    // their capacity.
    mutable BotGameObs obs;
    mutable std::string json;
};

}  // namespace quillmar::pyapi
