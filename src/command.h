// Orders of the seats: queuing, replay frames and application in the tick.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "types.h"

namespace quillmar {

struct Game;

struct MoveUnit { EntityId unit_id = 0; Vec2 target; friend bool operator==(const MoveUnit&, const MoveUnit&) = default; };
struct AttackMove { EntityId unit_id = 0; Vec2 target; friend bool operator==(const AttackMove&, const AttackMove&) = default; };
struct AttackUnit { EntityId unit_id = 0; EntityId target_id = 0; friend bool operator==(const AttackUnit&, const AttackUnit&) = default; };
struct HaltUnit { EntityId unit_id = 0; friend bool operator==(const HaltUnit&, const HaltUnit&) = default; };
struct ToggleSpawn { EntityId building_id = 0; bool on = false; friend bool operator==(const ToggleSpawn&, const ToggleSpawn&) = default; };
struct Upgrade { EntityId building_id = 0; UpgradeKind upgrade = UpgradeKind::SpawnRate; friend bool operator==(const Upgrade&, const Upgrade&) = default; };
struct Patrol { EntityId unit_id = 0; Vec2 target; friend bool operator==(const Patrol&, const Patrol&) = default; };
struct AttackMoveGroup { std::vector<EntityId> unit_ids; Vec2 target; friend bool operator==(const AttackMoveGroup&, const AttackMoveGroup&) = default; };
struct MoveGroup { std::vector<EntityId> unit_ids; Vec2 target; friend bool operator==(const MoveGroup&, const MoveGroup&) = default; };
struct HaltGroup { std::vector<EntityId> unit_ids; friend bool operator==(const HaltGroup&, const HaltGroup&) = default; };
struct SetStance { EntityId unit_id = 0; Stance stance = Stance::Attack; friend bool operator==(const SetStance&, const SetStance&) = default; };
struct SetSpacing { EntityId unit_id = 0; Spacing spacing = Spacing::Normal; friend bool operator==(const SetSpacing&, const SetSpacing&) = default; };
struct EliminatePlayer { uint8_t player = 0; friend bool operator==(const EliminatePlayer&, const EliminatePlayer&) = default; };

// Alternative order is the tag order (0 to 12).
using Command = std::variant<MoveUnit, AttackMove, AttackUnit, HaltUnit, ToggleSpawn, Upgrade, Patrol,
                             AttackMoveGroup, MoveGroup, HaltGroup, SetStance, SetSpacing, EliminatePlayer>;

struct PlayerCommand {
    uint8_t player = 0;
    Command command;
    friend bool operator==(const PlayerCommand&, const PlayerCommand&) = default;
};

struct ReplayFrame {
    uint32_t tick = 0;
    std::vector<PlayerCommand> commands;
    friend bool operator==(const ReplayFrame&, const ReplayFrame&) = default;
};

// Base price of each upgrade, in UpgradeKind order; levels multiply it.
inline constexpr std::array<int32_t, kUpgradeKindCount> kUpgradeBaseCost{150, 200, 200, 250, 100, 500};

inline constexpr uint32_t kPlayerQueueCap = 24;
inline constexpr uint32_t kAiQueueCap = 80;

// Each non-empty batch is recorded as its own frame while the match records.
void queue_player_commands(Game& game, std::vector<PlayerCommand> batch);
void queue_ai_commands(Game& game, std::vector<PlayerCommand> batch);
// The same, moving the commands out of a list the caller keeps: it is left
// empty with its capacity, so a driver reusing it allocates nothing per tick.
void queue_player_batch(Game& game, std::vector<PlayerCommand>& batch);
void queue_ai_batch(Game& game, std::vector<PlayerCommand>& batch);
// Applies one drained queue in order; each seat may have at most `cap` unit
// orders applied (a group order counts once; building orders and resignation
// are not counted).
void apply_commands(Game& game, std::vector<PlayerCommand>& commands, uint32_t cap);

// n offsets of a grid of 20-unit spacing centred on the target, row by row.
std::vector<Vec2> formation_offsets(size_t n);
void formation_offsets(size_t n, std::vector<Vec2>& out);

// Price of the next level of an upgrade on a building, or nothing when the
// kind does not allow it (or HealingAura is already bought).
std::optional<int32_t> upgrade_price(BuildingKind kind, UpgradeKind upgrade, uint32_t level, float cost_multiplier);
// Resources returned when production is switched off with progress p.
int32_t spawn_refund(uint32_t progress, float cost_multiplier);

}  // namespace quillmar

namespace quillmar {

// Working lists of command application, kept for their capacity.
struct CommandScratch {
    std::vector<uint8_t> in_group;  // per unit index: listed in the current group order
    std::vector<Vec2> offsets;
};

}  // namespace quillmar
