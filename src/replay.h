// Replay files: a recorded match as one compact JSON object (its seed, the
// configuration it was built from, every batch of commands with its tick and
// the periodic state checksums), and the JSON forms of commands and
// configuration records that it is made of. Enumerations are written by name.
//
// Saving a recording:
//
//   auto checksums = take_checksums(game);
//   auto frames = end_replay_recording(game);
//   ReplayRecord rec = new_replay_record(seed, terrain, scenario, {0, 0}, {0, 0}, {}, 0, {}, metadata,
//                                        std::move(frames), std::move(checksums));
//   ReplayWriteResult r = write_replay_file(rec, path);
//   if (!r.ok()) ... r.kind, r.message ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command.h"
#include "game.h"
#include "item.h"
#include "map.h"

namespace quillmar {

class JsonWriter;

// Fields in the order of their keys in the file.
struct ReplayRecord {
    uint64_t seed = 0;
    TerrainConfig terrain_cfg;
    ScenarioConfig scenario_cfg;
    std::vector<int32_t> base_income;
    std::vector<int32_t> extra_starting_resources;
    std::vector<PlayerBuffs> starting_buffs;
    uint64_t num_map_players = 0;
    std::vector<uint64_t> player_session_indices;
    // Sorted keys, so one record always gives the same bytes.
    std::map<std::string, std::string> metadata;
    std::vector<ReplayFrame> frames;                         // in recording order
    std::vector<std::pair<uint32_t, uint64_t>> checksums;    // (tick, checksum)
};

// Takes everything by value (move it in); the frames and checksums are those
// that end_replay_recording and take_checksums return.
ReplayRecord new_replay_record(uint64_t seed, TerrainConfig terrain_cfg, ScenarioConfig scenario_cfg,
                               std::vector<int32_t> base_income, std::vector<int32_t> extra_starting_resources,
                               std::vector<PlayerBuffs> starting_buffs, uint64_t num_map_players,
                               std::vector<uint64_t> player_session_indices,
                               std::map<std::string, std::string> metadata, std::vector<ReplayFrame> frames,
                               std::vector<std::pair<uint32_t, uint64_t>> checksums);

struct ReplayWriteResult {
    enum class Kind : uint8_t {
        Ok,
        Io,             // a directory, the temporary file, a write, fsync, close or rename failed
        Serialization,  // a text that is not valid UTF-8, or an enumeration value without a name
    };
    Kind kind = Kind::Ok;
    std::string message;  // empty on success
    bool ok() const { return kind == Kind::Ok; }
};

// Writes the record to `path`, never throwing. Missing parent directories are
// created. The file is replaced atomically: the text goes to a new temporary
// file in the same directory, which is synced and renamed over `path`, so on
// any failure `path` keeps its old content (or stays absent) and no
// temporary file is left. An existing file that the caller may not write is
// refused, as writing it in place would be; one that is replaced keeps its
// permission bits. A link is written through: the file it names is replaced,
// the link stays. A bare file name lands in the current directory.
ReplayWriteResult write_replay_file(const ReplayRecord& record, const std::filesystem::path& path) noexcept;

// The file's text, appended to `out`. False when the record holds something
// that has no faithful JSON form (see ReplayWriteResult::Serialization); the
// text is then complete but should not be stored.
bool serialize_replay_record(const ReplayRecord& record, std::string& out);

// Writers of the pieces, each appending one JSON value (after `"key":` where
// a key is taken). An enumeration value without a name is written null and
// clears the writer's ok().
void serialize_player_commands(JsonWriter& w, std::string_view key, std::span<const PlayerCommand> commands);
void serialize_player_command(JsonWriter& w, const PlayerCommand& command);
void serialize_vec2(JsonWriter& w, Vec2 v);
void serialize_upgrade_kind(JsonWriter& w, UpgradeKind k);
void serialize_unit_ids(JsonWriter& w, std::span<const EntityId> ids);
void serialize_scenario_config(JsonWriter& w, const ScenarioConfig& c);
void serialize_win_condition(JsonWriter& w, WinCondition c);
void serialize_terrain_config(JsonWriter& w, const TerrainConfig& c);
void serialize_star_count_config(JsonWriter& w, const std::optional<std::vector<std::pair<StarTier, uint32_t>>>& c);
void serialize_player_buffs(JsonWriter& w, const PlayerBuffs& b);

}  // namespace quillmar
