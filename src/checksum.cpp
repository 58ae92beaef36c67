#include "checksum.h"

#include "game.h"

namespace quillmar {

uint64_t compute_checksum(const Game&) { return 0; }

void begin_replay_recording(Game& game) {
    game.replay_frames.emplace();
    game.checksums.emplace();
}

std::vector<std::pair<uint32_t, uint64_t>> take_checksums(Game& game) {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    if (game.checksums) out.swap(*game.checksums);
    game.checksums.emplace();
    return out;
}

std::vector<ReplayFrame> end_replay_recording(Game& game) {
    game.checksums.reset();
    std::vector<ReplayFrame> out;
    if (game.replay_frames) out.swap(*game.replay_frames);
    game.replay_frames.reset();
    return out;
}

}  // namespace quillmar
