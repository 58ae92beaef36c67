// One stepping call with the built-in AI, in the order of the module's tick
// driver: the caller's orders, then every AI seat's decision (lowest seat
// first), both queued, one tick, then every seat's fog of war.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "fow.h"
#include "game.h"
#include "simple_ai.h"

namespace quillmar::example {

using AiStates = std::vector<std::optional<AiState>>;

// AI states for every seat of the match.
inline AiStates ai_for_every_seat(const Game& g) {
    std::vector<uint64_t> seats;
    for (uint64_t s = 0; s < g.num_players; ++s) seats.push_back(s);
    return new_ai_states(seats, g.num_players);
}

// `ai_batch` is the AI's batch of this call (cleared first), left for the
// caller to inspect; it is copied into the queue.
inline void step_with_ai(Game& g, AiStates& ai, std::vector<PlayerCommand> orders,
                         std::vector<PlayerCommand>& ai_batch) {
    ai_batch.clear();
    for (size_t s = 0; s < g.num_players && s < ai.size(); ++s)
        if (ai[s]) append_ai_commands(g, s, *ai[s], ai_batch);
    queue_player_commands(g, std::move(orders));
    queue_ai_commands(g, ai_batch);
    advance_tick(g);
    for (size_t s = 0; s < g.num_players; ++s) update_fog_of_war(g, static_cast<uint8_t>(s));
}

inline void step_with_ai(Game& g, AiStates& ai, std::vector<PlayerCommand> orders = {}) {
    std::vector<PlayerCommand> batch;
    step_with_ai(g, ai, std::move(orders), batch);
}

}  // namespace quillmar::example
