#include "simple_ai.h"

#include "game.h"

namespace quillmar {

std::vector<std::optional<AiState>> new_ai_states(std::span<const uint64_t> ai_seats, size_t num_players) {
    std::vector<std::optional<AiState>> states(num_players);
    for (uint64_t s : ai_seats) {
        if (s < num_players && !states[s]) states[s].emplace();
    }
    return states;
}

void append_ai_commands(Game& game, size_t seat, AiState&, std::vector<PlayerCommand>&) {
    if (seat >= game.num_players) fault("seat index out of range");
    // The decision pass is not built yet.
}

std::vector<PlayerCommand> generate_ai_commands(Game& game, size_t seat, AiState& state) {
    std::vector<PlayerCommand> out;
    append_ai_commands(game, seat, state, out);
    return out;
}

}  // namespace quillmar
