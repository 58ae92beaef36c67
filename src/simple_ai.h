// The built-in AI: one decision every fourth tick for each seat it drives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "command.h"
#include "types.h"

namespace quillmar {

struct Game;

struct AiGroup {
    std::vector<EntityId> members;  // in the order the units were picked
    Vec2 target;
    uint32_t started_tick = 0;
};

// Per-seat memory of the AI; lives as long as its match.
struct AiState {
    std::vector<uint8_t> mask_scratch;
    std::vector<std::pair<size_t, float>> candidate_scratch;
    std::optional<AiGroup> attack_group;
    std::optional<AiGroup> raid_group;
    std::optional<EntityId> scout;
    uint32_t next_composition_tick = 0;
    std::optional<BuildingKind> composition;
    uint64_t waypoint_index = 0;
};

// One entry per seat below `num_players`: a fresh state for every listed
// seat, none elsewhere; seats at or beyond the count are ignored.
std::vector<std::optional<AiState>> new_ai_states(std::span<const uint64_t> ai_seats, size_t num_players);

// One decision for `seat`, appended to `out` in emission order. Refreshes the
// seat's fog of war and changes nothing else in the match.
void append_ai_commands(Game& game, size_t seat, AiState& state, std::vector<PlayerCommand>& out);
std::vector<PlayerCommand> generate_ai_commands(Game& game, size_t seat, AiState& state);

}  // namespace quillmar
