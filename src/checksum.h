// State checksum of a match and the recording hooks of replays.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "command.h"

namespace quillmar {

struct Game;

uint64_t compute_checksum(const Game& game);
void begin_replay_recording(Game& game);
std::vector<std::pair<uint32_t, uint64_t>> take_checksums(Game& game);
std::vector<ReplayFrame> end_replay_recording(Game& game);

}  // namespace quillmar
