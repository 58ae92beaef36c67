#include "slot_table.h"

#include <algorithm>

namespace quillmar {

UnitSlotTable new_unit_slot_table(size_t num_rows) {
    UnitSlotTable t;
    t.rows.assign(num_rows, 0);
    return t;
}

std::vector<UnitSlotTable> new_unit_slot_tables(size_t num_seats, size_t num_rows) {
    std::vector<UnitSlotTable> tables;
    tables.reserve(num_seats);
    for (size_t s = 0; s < num_seats; ++s) tables.push_back(new_unit_slot_table(num_rows));
    return tables;
}

namespace {

// Grows the per-id scratch to cover `id`; ids are handed out densely, so this
// only happens as a match creates new entities.
void cover(UnitSlotTable& t, EntityId id) {
    if (id < t.row_of.size()) return;
    const size_t n = std::max<size_t>(static_cast<size_t>(id) + 1, t.row_of.size() * 2);
    t.row_of.resize(n, 0);
    t.seen.resize(n, 0);
}

}  // namespace

void refresh_unit_slot_table(UnitSlotTable& t, const std::vector<Unit>& units, uint8_t seat) {
    if (++t.stamp == 0) {  // wrapped: forget every old stamp
        std::fill(t.seen.begin(), t.seen.end(), 0u);
        t.stamp = 1;
    }
    for (const Unit& u : units) {
        if (u.owner != seat || u.id == 0) continue;
        cover(t, u.id);
        t.seen[u.id] = t.stamp;
    }
    for (EntityId& id : t.rows) {
        if (id == 0) continue;
        if (id < t.seen.size() && t.seen[id] == t.stamp) continue;
        if (id < t.row_of.size()) t.row_of[id] = 0;
        id = 0;
    }
    // Rows are only taken below, so the lowest free row never moves back.
    size_t free_row = 0;
    for (const Unit& u : units) {
        if (u.owner != seat || u.id == 0 || t.row_of[u.id] != 0) continue;
        while (free_row < t.rows.size() && t.rows[free_row] != 0) ++free_row;
        if (free_row == t.rows.size()) break;
        t.rows[free_row] = u.id;
        t.row_of[u.id] = static_cast<uint32_t>(free_row + 1);
    }
}

}  // namespace quillmar
