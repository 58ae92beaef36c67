// Saving the current match of the training environment as a replay file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "env_state.h"

namespace quillmar {

// A JSON object whose values are all strings; anything else gives no entries.
std::map<std::string, std::string> parse_replay_metadata(std::string_view json);

// Takes what the match recorded, writes it with the series' configuration to
// `path` and goes on recording. On a failed write the taken frames and
// checksums go back into the match, so the next save holds them. False
// without a match or when the write failed.
bool save_env_replay(EnvState& env, const std::filesystem::path& path, std::string_view metadata_json);

}  // namespace quillmar
