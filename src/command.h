// Orders of the seats: queuing, replay frames and application in the tick.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "types.h"

namespace quillmar {

struct Game;

// TODO(commands): the 13 variants.
struct Command {};

struct PlayerCommand {
    uint8_t player = 0;
    Command command;
};

struct ReplayFrame {
    uint32_t tick = 0;
    std::vector<PlayerCommand> commands;
};

void queue_player_commands(Game& game, std::vector<PlayerCommand> batch);
void queue_ai_commands(Game& game, std::vector<PlayerCommand> batch);
// Applies one drained queue in order with the per-seat cap on unit orders.
void apply_commands(Game& game, std::vector<PlayerCommand>& commands, uint32_t cap);

}  // namespace quillmar
