// One stepping call with the built-in AI through the module's tick driver:
// the caller's orders, then every AI seat's decision (lowest seat first), both
// queued, one tick, then every seat's fog of war. The example keeps no unit
// slot tables, so it runs the driver's steps without their refresh.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "checksum.h"
#include "driver.h"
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

// The decisions of every seat that has an AI state, lowest seat first,
// appended to `batch` (cleared first).
inline void decide_ai(Game& g, AiStates& ai, std::vector<PlayerCommand>& batch) {
    batch.clear();
    collect_ai_commands(g, ai, g.num_players, {}, batch);
}

// The rest of the stepping call: both batches queued (the caller's first),
// one tick, every seat's fog.
inline void finish_step(Game& g, std::vector<PlayerCommand> orders, const std::vector<PlayerCommand>& ai_batch) {
    queue_player_commands(g, std::move(orders));
    queue_ai_commands(g, ai_batch);
    advance_tick(g);
    refresh_fog(g, g.num_players, false);
}

// `ai_batch` keeps the AI's batch of this call for the caller to inspect.
inline void step_with_ai(Game& g, AiStates& ai, std::vector<PlayerCommand> orders,
                         std::vector<PlayerCommand>& ai_batch) {
    decide_ai(g, ai, ai_batch);
    finish_step(g, std::move(orders), ai_batch);
}

inline void step_with_ai(Game& g, AiStates& ai, std::vector<PlayerCommand> orders = {}) {
    std::vector<PlayerCommand> batch;
    step_with_ai(g, ai, std::move(orders), batch);
}

// Plays an AI-v-AI match for up to `ticks` ticks (or to its end), recording
// from the start, and returns the checksums taken. The example program's
// --checksums prints the same list.
inline std::vector<std::pair<uint32_t, uint64_t>> play_ai_match(Game& g, uint64_t ticks) {
    begin_replay_recording(g);
    AiStates ai = ai_for_every_seat(g);
    std::vector<PlayerCommand> batch;
    for (uint64_t t = 0; t < ticks && g.is_running(); ++t) step_with_ai(g, ai, {}, batch);
    return take_checksums(g);
}

}  // namespace quillmar::example
