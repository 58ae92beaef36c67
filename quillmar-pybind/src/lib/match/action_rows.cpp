/*
 * Translates numeric action rows into engine commands. In UnitRowDecoder, moves, halts and attacks
 * go straight to the output, while attack-moves wait in groups by target. finish must therefore
 * follow the last add, or the groups are not issued. Building rows need no such state.
 */
#include "action_rows.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "game.h"

namespace quillmar {

namespace {

// Compares bits, not values: 0.0 and -0.0 count as different points, although == would call them
// equal.
bool same_point(Vec2 a, Vec2 b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y);
}

}  // namespace

float row_coordinate(float norm) {
    // NaN passes every clamp; it would reach the engine as a target.
    if (std::isnan(norm)) norm = 0.0f;
    // 0.5 gives 1250, 1.7 gives 2500, and negative infinity gives 0.
    return std::clamp(std::clamp(norm, 0.0f, 1.0f) * 2500.0f, 0.0f, 2500.0f);
}

void UnitRowDecoder::add(EntityId unit, const UnitActionRow& row) {
    if (row.action_type < 1 || row.action_type > 4) return;
    const Vec2 target{row_coordinate(row.tx_norm), row_coordinate(row.ty_norm)};
    switch (row.action_type) {
        case 1: out_.push_back({seat_, MoveUnit{unit, target}}); break;
        case 2: {
            auto group = std::find_if(groups_.begin(), groups_.end(),
                                      [&](const AttackMoveGroup& g) { return same_point(g.target, target); });
            if (group == groups_.end()) group = groups_.insert(groups_.end(), AttackMoveGroup{{}, target});
            group->unit_ids.push_back(unit);
            break;
        }
        case 3: out_.push_back({seat_, HaltUnit{unit}}); break;
        case 4:
            // A slot of zero or below names no target, so the row yields no command.
            if (row.target_slot > 0) {
                out_.push_back({seat_, AttackUnit{unit, static_cast<EntityId>(row.target_slot)}});
            }
            break;
        default: break;
    }
}

void UnitRowDecoder::finish() {
    for (AttackMoveGroup& g : groups_) out_.push_back({seat_, std::move(g)});
    // Empties the list of moved-from groups, so a second finish issues nothing twice.
    groups_.clear();
}

std::vector<EntityId> own_building_ids(const Game& game, uint8_t seat) {
    std::vector<EntityId> ids;
    for (const Building& b : game.buildings) {
        if (ids.size() == kBuildingRows) break;
        if (b.owner == seat) ids.push_back(b.id);
    }
    return ids;
}

void append_building_row(EntityId building, const BuildingActionRow& row, uint8_t seat,
                         std::vector<PlayerCommand>& out) {
    if (row.toggle_spawn != 0) out.push_back({seat, ToggleSpawn{building, row.toggle_spawn > 0}});
    // Type 1 becomes kind 0 and 6 becomes kind 5. Other values add no upgrade, but a toggle in the
    // same row still counts.
    if (row.upgrade_type >= 1 && row.upgrade_type <= 6) {
        out.push_back({seat, Upgrade{building, static_cast<UpgradeKind>(row.upgrade_type - 1)}});
    }
}

}  // namespace quillmar
