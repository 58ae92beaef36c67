#include "env_replay.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "checksum.h"
#include "replay.h"

namespace quillmar {

std::map<std::string, std::string> parse_replay_metadata(std::string_view json) {
    // The parser ends its input at a NUL, which JSON never holds: text after
    // one would go unread.
    if (json.find('\0') != std::string_view::npos) return {};
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    std::map<std::string, std::string> out;
    if (!doc.is_object()) return out;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) return {};
        out[key] = value.get<std::string>();
    }
    return out;
}

bool save_env_replay(EnvState& env, const std::filesystem::path& path, std::string_view metadata_json) {
    if (!env.game) return false;
    Game& game = *env.game;
    std::vector<std::pair<uint32_t, uint64_t>> checksums = take_checksums(game);
    std::vector<ReplayFrame> frames = end_replay_recording(game);
    begin_replay_recording(game);

    // Two entries, seats 0 and 1, whatever the seat count: readers rely on the length.
    const SeatStart first = seat_start(env, 0);
    const SeatStart second = seat_start(env, 1);
    ReplayRecord record = new_replay_record(
        env.match_seed, env.terrain, env.scenario, {first.base_income, second.base_income},
        {first.extra_resources, second.extra_resources}, {}, 0, {}, parse_replay_metadata(metadata_json),
        std::move(frames), std::move(checksums));
    if (write_replay_file(record, path).ok()) return true;
    // Nothing ran since the lists were taken, so putting them back loses nothing.
    game.replay_frames = std::move(record.frames);
    game.checksums = std::move(record.checksums);
    return false;
}

}  // namespace quillmar
