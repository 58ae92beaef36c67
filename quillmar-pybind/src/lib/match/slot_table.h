// Stable per-seat rows for own units: the row a unit is observed at is the
// row an action addresses it by, for as long as the unit lives.
#pragma once

#include <cstdint>
#include <vector>

#include "entity.h"

namespace quillmar {

struct UnitSlotTable {
    std::vector<EntityId> rows;  // 0 marks a free row (no unit has id 0)

    // Scratch of the refresh, indexed by unit id: the row + 1 of a listed id,
    // and the stamp of the last refresh that saw the id alive.
    std::vector<uint32_t> row_of;
    std::vector<uint32_t> seen;
    uint32_t stamp = 0;
};

UnitSlotTable new_unit_slot_table(size_t num_rows);
std::vector<UnitSlotTable> new_unit_slot_tables(size_t num_seats, size_t num_rows);

// Frees the rows of vanished units, then gives every unlisted unit of the
// seat the lowest free row, in unit-list order; units that find none wait.
void refresh_unit_slot_table(UnitSlotTable& table, const std::vector<Unit>& units, uint8_t seat);

}  // namespace quillmar
