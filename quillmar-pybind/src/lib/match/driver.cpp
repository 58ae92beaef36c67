/*
 * Runs one step of a match around the engine tick: orders go in, then each seat's derived views
 * are brought up to date. A caller first fills a player list and an AI list, the latter through
 * collect_ai_commands, and passes both to drive_tick, which consumes them. The gathering functions
 * only append, so a caller that reuses a list clears it beforehand.
 */
#include "driver.h"

#include <algorithm>
#include <utility>

#include "fow.h"
#include "game.h"

namespace quillmar {

void collect_ai_commands(Game& game, std::vector<std::optional<AiState>>& ai_states, size_t num_players,
                         std::span<const uint64_t> skip, std::vector<PlayerCommand>& out) {
    // A finished match applies nothing again, so its AI's orders matter only to
    // the replay frames. (The fog the decision refreshes is refreshed for every
    // seat after the tick anyway.)
    if (!game.is_running() && !game.replay_frames) return;
    for (size_t seat = 0; seat < num_players; ++seat) {
        // Skipped seats are passed over before the lookup, so ai_states needs an entry only for
        // the others; an empty entry marks a seat the AI does not drive.
        if (std::find(skip.begin(), skip.end(), uint64_t{seat}) != skip.end()) continue;
        std::optional<AiState>& state = at_checked(ai_states, seat, "AI state");
        if (!state) continue;
        append_ai_commands(game, seat, *state, out);
    }
}

void append_fold_commands(const Game& game, std::span<const uint64_t> folded, size_t num_players,
                          std::vector<PlayerCommand>& out) {
    // Walking the seats instead of `folded` gives the order and drops repeats. Ids are compared at
    // 64 bits, so with two seats {1, 1, 256} can yield only one command, for seat 1; 256 is not
    // narrowed to seat 0.
    for (size_t s = 0; s < std::min(num_players, kMaxSeats); ++s) {
        if (std::find(folded.begin(), folded.end(), uint64_t{s}) == folded.end()) continue;
        const auto seat = static_cast<uint8_t>(s);
        const auto owned = [seat](const auto& e) { return e.owner == seat; };
        if (std::none_of(game.units.begin(), game.units.end(), owned) &&
            std::none_of(game.buildings.begin(), game.buildings.end(), owned)) {
            continue;
        }
        out.push_back(PlayerCommand{seat, EliminatePlayer{seat}});
    }
}

void refresh_fog(Game& game, size_t num_players, bool no_fow) {
    if (num_players > kMaxSeats) fault("seat count out of range");
    for (size_t s = 0; s < num_players; ++s) {
        const auto seat = static_cast<uint8_t>(s);
        if (no_fow) {
            reveal_all_fog(game, seat);
        } else {
            update_fog_of_war(game, seat);
        }
    }
}

namespace {

// A finished match never drains its queues again, so its batches are only
// recorded, as queuing would have recorded them.
void record_unqueued(Game& game, std::vector<PlayerCommand>& batch) {
    // The batch is copied, not moved, so clearing it keeps the capacity for the next tick.
    if (game.replay_frames && !batch.empty()) game.replay_frames->push_back(ReplayFrame{game.tick, batch});
    batch.clear();
}

}  // namespace

void drive_tick(Game& game, std::span<UnitSlotTable> tables, size_t num_players, bool no_fow,
                std::vector<PlayerCommand>& player_commands, std::vector<PlayerCommand>& ai_commands) {
    if (num_players > kMaxSeats) fault("seat count out of range");
    if (game.is_running()) {
        queue_player_batch(game, player_commands);
        queue_ai_batch(game, ai_commands);
        advance_tick(game);
    } else {
        record_unqueued(game, player_commands);
        record_unqueued(game, ai_commands);
    }
    // Both refreshes follow the tick because they depend on the units it may have changed.
    refresh_fog(game, num_players, no_fow);
    for (size_t s = 0; s < num_players; ++s) {
        refresh_unit_slot_table(at_checked(tables, s, "slot table"), game.units, static_cast<uint8_t>(s));
    }
}

}  // namespace quillmar
