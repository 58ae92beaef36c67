// Action rows of the training environment turned into commands: unit rows
// addressed by slot-table row with normalised targets, building rows by the
// seat's own buildings in order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "command.h"
#include "slot_table.h"

namespace quillmar {

struct Game;

inline constexpr size_t kBuildingRows = 8;

struct UnitActionRow {
    int32_t action_type = 0;  // 0 skip, 1 move, 2 attack_move, 3 halt, 4 attack_unit
    float tx_norm = 0.0f;
    float ty_norm = 0.0f;
    int32_t target_slot = 0;  // attack_unit: the target's entity id
};

struct BuildingActionRow {
    int32_t toggle_spawn = 0;  // > 0 on, < 0 off
    int32_t upgrade_type = 0;  // 1..6: UpgradeKind + 1
};

// A normalised coordinate in world units: NaN reads 0, then clamp to [0, 1],
// scale and clamp to the world.
float row_coordinate(float norm);

// Decodes the unit rows of one seat, fed one at a time. Attack-moves to one
// bit-identical point form one group; groups follow the other orders, in the
// order each point first appears.
class UnitRowDecoder {
public:
    UnitRowDecoder(uint8_t seat, std::vector<PlayerCommand>& out) : seat_(seat), out_(out) {}
    void add(EntityId unit, const UnitActionRow& row);
    void finish();

private:
    uint8_t seat_;
    std::vector<PlayerCommand>& out_;
    std::vector<AttackMoveGroup> groups_;
};

// The ids of the seat's first eight buildings, in building-list order.
std::vector<EntityId> own_building_ids(const Game& game, uint8_t seat);

// The commands of the building row addressed to `building`: the toggle first.
void append_building_row(EntityId building, const BuildingActionRow& row, uint8_t seat,
                         std::vector<PlayerCommand>& out);

}  // namespace quillmar
