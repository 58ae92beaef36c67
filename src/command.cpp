#include "command.h"

#include "game.h"

namespace quillmar {

void queue_player_commands(Game& game, std::vector<PlayerCommand> batch) {
    for (auto& c : batch) game.player_command_queue.push_back(std::move(c));
}
void queue_ai_commands(Game& game, std::vector<PlayerCommand> batch) {
    for (auto& c : batch) game.ai_command_queue.push_back(std::move(c));
}
void apply_commands(Game&, std::vector<PlayerCommand>&, uint32_t) {}

}  // namespace quillmar
