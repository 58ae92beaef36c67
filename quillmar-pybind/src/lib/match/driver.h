// The one tick driver of every stepping call: the caller's commands, the
// built-in AI's, one engine tick, then every seat's fog and slot table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "command.h"
#include "simple_ai.h"
#include "slot_table.h"

namespace quillmar {

struct Game;

// Appends the commands of every AI-driven seat not in `skip`, lowest seat
// first. Once the match has ended the AI is asked only while the match
// records, for the replay frames.
void collect_ai_commands(Game& game, std::vector<std::optional<AiState>>& ai_states, size_t num_players,
                         std::span<const uint64_t> skip, std::vector<PlayerCommand>& out);

// An EliminatePlayer, issued by the seat itself, for every seat below the seat
// count that is in `folded` and still owns a unit or a building; in seat
// order, repeats collapsed.
void append_fold_commands(const Game& game, std::span<const uint64_t> folded, size_t num_players,
                          std::vector<PlayerCommand>& out);

// Every seat's fog of war: recomputed from its units and buildings, or, with
// `no_fow`, every cell visible and explored. Also run when a match starts.
void refresh_fog(Game& game, size_t num_players, bool no_fow);

// Queues both lists (player first), runs one tick, then refreshes the fog and
// the slot table of every seat. After the end nothing is queued (the match is
// frozen): a recording match still records each non-empty list as a frame,
// and fog and slot tables are still refreshed.
// Both lists are left empty with their capacity, for the next tick.
void drive_tick(Game& game, std::span<UnitSlotTable> tables, size_t num_players, bool no_fow,
                std::vector<PlayerCommand>& player_commands, std::vector<PlayerCommand>& ai_commands);
inline void drive_tick(Game& game, std::span<UnitSlotTable> tables, size_t num_players, bool no_fow,
                       std::vector<PlayerCommand>&& player_commands, std::vector<PlayerCommand>&& ai_commands) {
    drive_tick(game, tables, num_players, no_fow, player_commands, ai_commands);
}

}  // namespace quillmar
