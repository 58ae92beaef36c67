// What one seat may know of the match at the current tick, and its JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entity.h"
#include "types.h"

namespace quillmar {

struct Game;
class JsonWriter;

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

// The seat is taken at full width: 8 or more is an engine fault, also for
// seats that take no part in the match (those see what their grid shows).
// Enemy units, enemy buildings, stars and dropped items are listed when their
// cell is marked in the seat's visible grid of this tick (an empty grid sees
// everything); own entities and every resource node are always listed.
BotGameObs build_bot_obs(const Game& game, uint64_t seat);
// The same into a record kept by the caller, whose lists keep their capacity:
// a steady caller allocates nothing.
void build_bot_obs_into(const Game& game, uint64_t seat, BotGameObs& out);

// One entity as a seat sees it: an enemy's orders, production state and
// upgrades stay hidden; `max_hp` is the base of its type or kind.
UnitObs unit_obs(const Unit& u, bool own);
BuildingObs building_obs(const Building& b, bool own);
// Units of two different seats within 120 of the point, seen or not.
bool node_contested(const std::vector<Unit>& units, float x, float y);

// Whether the seat's visible grid shows the point: the cell of
// (x / cell size, y / cell size), negative coordinates in row or column 0,
// nothing beyond the grid's far edges.
bool obs_visible(const Game& game, uint64_t seat, float x, float y);

// Compact JSON of the record, appended to `out`: keys in declaration order,
// enumerations as numbers, non-finite floats as null.
void serialize_bot_game_obs(const BotGameObs& obs, std::string& out);
std::string serialize_bot_game_obs(const BotGameObs& obs);

// The element writers, one JSON object each.
void serialize_unit_obs(JsonWriter& w, const UnitObs& u);
void serialize_building_obs(JsonWriter& w, const BuildingObs& b);
void serialize_resource_node_obs(JsonWriter& w, const ResourceNodeObs& n);
void serialize_star_obs(JsonWriter& w, const StarObs& s);
void serialize_dropped_item_obs(JsonWriter& w, const DroppedItemObs& d);

}  // namespace quillmar
