// The record of one match and the operations that create and advance it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "combat.h"
#include "command.h"
#include "entity.h"
#include "fow.h"
#include "item.h"
#include "map.h"
#include "movement.h"
#include "pathfinding.h"
#include "resource.h"
#include "rng.h"
#include "star.h"
#include "tick.h"
#include "types.h"

namespace quillmar {

struct ScenarioConfig {
    WinCondition win_condition = WinCondition::DestroyMilitaryBuildings;
    std::optional<int32_t> starting_resources;
    uint32_t starting_units_per_player = 0;
    friend bool operator==(const ScenarioConfig&, const ScenarioConfig&) = default;
};

inline constexpr uint8_t kOutcomeRunning = 0;
inline constexpr uint8_t kOutcomeWon = 1;
inline constexpr uint8_t kOutcomeDraw = 2;

inline constexpr uint64_t kMatchRngSalt = 0xDEADBEEFULL;
inline constexpr int32_t kStartingResources = 200;

// Unit id -> index in the unit list, rebuilt each tick. Ids are handed out
// densely from one counter, so a flat table indexed by id serves; only the
// entries set by the last rebuild are cleared, keeping the rebuild linear in
// the number of units.
struct UnitIndex {
    static constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> slot;
    std::vector<EntityId> set_ids;

    void rebuild(const std::vector<Unit>& units);
    std::optional<uint32_t> find(EntityId id) const {
        if (id >= slot.size() || slot[id] == kNone) return std::nullopt;
        return slot[id];
    }
};

struct Game {
    // Map and seats
    GameMap map;
    size_t num_players = 2;
    uint32_t tick = 0;
    EntityId next_entity_id = 0;

    // Per-seat arrays
    std::array<int32_t, kMaxSeats> resources{};
    std::array<int32_t, kMaxSeats> base_income{};
    std::array<float, kMaxSeats> cost_multiplier{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<PlayerBuffs, kMaxSeats> buffs{};
    std::array<uint32_t, kMaxSeats> scores{};
    std::array<std::optional<uint32_t>, kMaxSeats> elimination_tick{};

    // Entity lists, in creation order
    std::vector<Unit> units;
    std::vector<Building> buildings;
    std::vector<Projectile> projectiles;
    std::vector<Star> stars;
    std::vector<DroppedItem> dropped_items;

    GameRng rng;

    // Command queues and the tick's drained copies (kept for their capacity)
    std::vector<PlayerCommand> player_command_queue;
    std::vector<PlayerCommand> ai_command_queue;
    std::vector<PlayerCommand> drained_player;
    std::vector<PlayerCommand> drained_ai;

    // Grids, caches and scratch
    SpatialGrid unit_grid;         // built after command application
    SpatialGrid unit_grid_moved;   // built after movement
    SpatialGrid building_grid;
    std::array<VisibilityGrid, kMaxSeats> visible{};
    std::array<VisibilityGrid, kMaxSeats> explored{};
    FowBuckets fow_buckets;
    ClearanceField clearance;
    FlowFieldCache flow_cache;
    FlowFieldScratch flow_scratch;
    UnitIndex unit_index;
    CommandScratch command_scratch;
    PeriodicScratch periodic;
    EconomyScratch economy;
    std::vector<DeadStar> dead_stars;
    CombatScratch combat;
    MovementScratch movement;
    LevelTable levels{};

    // Recording
    std::optional<std::vector<ReplayFrame>> replay_frames;
    std::optional<std::vector<std::pair<uint32_t, uint64_t>>> checksums;

    // Outcome and flags
    uint8_t outcome = kOutcomeRunning;
    uint8_t winner = 0;
    bool buildings_dirty = true;
    WinCondition win_condition = WinCondition::DestroyMilitaryBuildings;
    bool runaway_active = false;
    uint8_t runaway_leader = 0;

    bool is_running() const { return outcome == kOutcomeRunning; }
};

Game new_game(uint64_t seed, float world_width, float world_height, uint64_t seats, const TerrainConfig& terrain,
              const ScenarioConfig& scenario);
Game build_initial_state(GameMap map, uint64_t seed);
bool is_player_alive(const Game& game, uint8_t seat);

// Advances the match by exactly one tick; a finished match is left unchanged.
void advance_tick(Game& game);

// Per-seat upgrade levels copied from the seat's producers (later ones win).
void build_level_table(const Game& game, LevelTable& levels);
// Fills the Circle shooter list and the any-target flag.
void ready_circles(Game& game);

// Maximum hit points are not stored: base by type times the owner's
// multiplier, truncated with saturation.
inline int32_t unit_max_hp(const PlayerBuffs& buffs, UnitType type) {
    return f2i32(static_cast<float>(kUnitBaseHp[idx(type)]) * buffs.hp_mult[idx(type)]);
}

// Records the seat's elimination tick unless it already has one.
inline void record_elimination(Game& game, uint8_t seat, uint32_t tick) {
    auto& slot = at_checked(game.elimination_tick, seat, "seat");
    if (!slot) slot = tick;
}

}  // namespace quillmar
