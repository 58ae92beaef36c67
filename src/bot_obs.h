// What one seat may know of the match at the current tick, and its JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types.h"

namespace quillmar {

struct Game;

struct UnitObs {
    uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    uint8_t unit_type = 0;
    int32_t hp = 0;
    int32_t max_hp = 0;
    bool has_target = false;
    bool attack_moving = false;
    uint8_t owner = 0;
    float facing = 0.0f;
    int64_t target_id = -1;
    float dest_x = -1.0f;
    float dest_y = -1.0f;
};

struct BuildingObs {
    uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    uint8_t kind = 0;
    int32_t hp = 0;
    int32_t max_hp = 0;
    bool spawn_toggle = false;
    uint32_t spawn_progress = 0;
    std::array<uint32_t, kUpgradeKindCount> upgrades{};
    uint8_t owner = 0;
};

struct ResourceNodeObs {
    float x = 0.0f;
    float y = 0.0f;
    float richness = 0.0f;
    std::optional<uint8_t> controlled_by;
    bool contested = false;
};

struct StarObs {
    uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    int32_t hp = 0;
    int32_t max_hp = 0;
    uint8_t tier = 0;
};

struct DroppedItemObs {
    uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    uint8_t kind_id = 0;
    uint8_t unit_type = 255;
    float value_f = 0.0f;
    int32_t value_i = 0;
    uint8_t rarity = 0;
};

struct BotGameObs {
    uint32_t tick = 0;
    uint8_t player_slot = 0;
    int32_t resources = 0;
    std::vector<UnitObs> my_units;
    std::vector<BuildingObs> my_buildings;
    std::vector<UnitObs> enemy_units;
    std::vector<BuildingObs> enemy_buildings;
    std::vector<ResourceNodeObs> resource_nodes;
    std::vector<StarObs> stars;
    std::vector<DroppedItemObs> dropped_items;
    uint32_t items_collected = 0;
    bool game_over = false;
    int8_t winner_slot = -1;
    std::vector<uint32_t> scores;
    uint32_t my_score = 0;
    uint32_t elapsed_ticks = 0;
};

// The seat is taken at full width: 8 or more is an engine fault.
BotGameObs build_bot_obs(const Game& game, uint64_t seat);
// The same into a record kept by the caller, whose lists keep their capacity.
void build_bot_obs_into(const Game& game, uint64_t seat, BotGameObs& out);

// Compact JSON of the record, appended to `out`.
void serialize_bot_game_obs(const BotGameObs& obs, std::string& out);
std::string serialize_bot_game_obs(const BotGameObs& obs);

}  // namespace quillmar
