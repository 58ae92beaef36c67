/*
 * Turns one seat's view of the match into scaled float rows. build_bot_obs_into first fills the
 * shared scratch with what the seat observes; own units then go to their slot-table rows, enemies
 * to a bank per owner, and map objects to rows in list order. Unused rows are mostly left
 * untouched, which is why the buffers must arrive zeroed. Since the scratch belongs to the env,
 * two calls on the same env must not overlap.
 */
#include "numpy_fill.h"

#include <algorithm>


namespace quillmar {

namespace {

// The floor of 1 keeps a zero max_hp from dividing by zero.
float ratio(int32_t hp, int32_t max_hp) {
    return static_cast<float>(hp) / static_cast<float>(std::max(max_hp, 1));
}

void write_unit(float* row, const UnitObs& u) {
    row[0] = u.x / 2500.0f;
    row[1] = u.y / 2500.0f;
    row[2] = static_cast<float>(u.unit_type) / 3.0f;
    row[3] = ratio(u.hp, u.max_hp);
    row[4] = u.has_target ? 1.0f : 0.0f;
    row[5] = u.attack_moving ? 1.0f : 0.0f;
    // Marks the row as occupied, which tells a unit at the origin from an empty row.
    row[6] = 1.0f;
}

void write_building(float* row, const BuildingObs& b) {
    row[0] = b.x / 2500.0f;
    row[1] = b.y / 2500.0f;
    row[2] = static_cast<float>(b.kind) * 0.25f;
    row[3] = ratio(b.hp, b.max_hp);
    row[4] = b.spawn_toggle ? 1.0f : 0.0f;
    // Progress 60 gives 0.5; anything from 120 up stays at 1.
    row[5] = std::min(static_cast<float>(b.spawn_progress) / 120.0f, 1.0f);
    row[6] = 1.0f;
    // Upgrades start at column 7 of 13, so more than six kinds would run into the next row.
    for (size_t k = 0; k < kUpgradeKindCount; ++k) row[7 + k] = static_cast<float>(b.upgrades[k]) / 5.0f;
}

}  // namespace

// The order must match ObsBuffers. For m = 512, own units take 3584 floats and enemy units 28672.
std::array<size_t, 8> obs_sizes(size_t m) {
    return {m * kUnitCols,
            kBuildingRows * kBuildingCols,
            kMaxSeats * m * kUnitCols,
            kMaxSeats * kBuildingRows * kBuildingCols,
            kGlobals,
            kObsNodes * kRowCols,
            kObsStars * kRowCols,
            kObsItems * kRowCols};
}

void fill_numpy_obs(const EnvState& env, size_t seat, const ObsBuffers& out) {
    const Game& game = current_game(env);
    EnvObsScratch& s = env.scratch;
    BotGameObs& obs = s.obs;
    build_bot_obs_into(game, seat, obs);
    const size_t m = env.max_units;

    const std::vector<EntityId>& rows = at_checked(env.slot_tables, seat, "slot table").rows;
    // Own units at their slot-table rows, found through an id lookup that is
    // set for this call and cleared again (nothing between can throw).
    for (size_t i = 0; i < obs.my_units.size(); ++i) {
        const EntityId id = obs.my_units[i].id;
        // At least doubles, so rising ids seldom reallocate: id 700 on a table of 512 grows it to
        // 1024.
        if (id >= s.row_of_id.size()) s.row_of_id.resize(std::max<size_t>(size_t{id} + 1, s.row_of_id.size() * 2), 0);
        // Stores index + 1 because 0 means absent; if an id appeared twice, the first entry would
        // count.
        if (s.row_of_id[id] == 0) s.row_of_id[id] = static_cast<uint32_t>(i + 1);
    }
    for (size_t r = 0; r < rows.size() && r < m; ++r) {
        const EntityId id = rows[r];
        // Skips free rows and listed units missing from this observation; their rows stay zero, so
        // the other units keep theirs.
        if (id == 0 || id >= s.row_of_id.size() || s.row_of_id[id] == 0) continue;
        write_unit(out.own_units + r * kUnitCols, obs.my_units[s.row_of_id[id] - 1]);
    }
    // Clears just the entries set above, which is cheaper than wiping the table. A leftover would
    // send a later call to the wrong or a missing unit.
    for (const UnitObs& u : obs.my_units) s.row_of_id[u.id] = 0;

    for (size_t i = 0; i < obs.my_buildings.size() && i < kBuildingRows; ++i) {
        write_building(out.own_buildings + i * kBuildingCols, obs.my_buildings[i]);
    }

    s.unit_bank.fill(0);
    s.building_bank.fill(0);
    uint32_t truncated_units = 0;
    uint32_t truncated_buildings = 0;
    for (const UnitObs& u : obs.enemy_units) {
        size_t& count = at_checked(s.unit_bank, u.owner, "seat");
        if (count < m) {
            // Banks are indexed by absolute seat, not relative to the observer: with m = 512,
            // owner 3's third unit lands in row 3 * 512 + 2 = 1538. Units beyond m are only
            // counted, and the total goes to g[9].
            write_unit(out.enemy_units + (size_t{u.owner} * m + count) * kUnitCols, u);
            ++count;
        } else {
            ++truncated_units;
        }
    }
    for (const BuildingObs& b : obs.enemy_buildings) {
        size_t& count = at_checked(s.building_bank, b.owner, "seat");
        if (count < kBuildingRows) {
            write_building(out.enemy_buildings + (size_t{b.owner} * kBuildingRows + count) * kBuildingCols, b);
            ++count;
        } else {
            ++truncated_buildings;
        }
    }

    // The comparison keeps the unsigned subtraction from wrapping. Five games with two finished
    // leave 3, so g[3] is 0.6.
    const uint64_t remaining = env.num_games > env.games_finished ? env.num_games - env.games_finished : 0;
    float* g = out.globals;
    g[0] = static_cast<float>(obs.resources) / 2000.0f;
    g[1] = static_cast<float>(obs.tick) / 7200.0f;
    g[2] = static_cast<float>(at_checked(env.bankrolls, seat, "seat")) / 1000.0f;
    g[3] = static_cast<float>(remaining) / static_cast<float>(std::max<uint64_t>(env.num_games, 1));
    g[4] = static_cast<float>(at_checked(env.won_last, seat, "seat"));
    g[5] = static_cast<float>(at_checked(env.lost_last, seat, "seat"));
    g[6] = static_cast<float>(obs.items_collected);
    g[7] = static_cast<float>(seat) / 7.0f;
    g[8] = static_cast<float>(env.num_players) * 0.125f;
    g[9] = static_cast<float>(truncated_units);
    g[10] = static_cast<float>(truncated_buildings);

    const std::vector<ResourceNode>& nodes = game.map.resource_nodes;
    for (size_t i = 0; i < kObsNodes; ++i) {
        float* row = out.resource_nodes + i * kRowCols;
        if (i >= nodes.size()) {
            // An owner of 0 would mean seat 0, so rows without a node need an explicit -1.
            row[4] = -1.0f;
            continue;
        }
        const ResourceNode& n = nodes[i];
        row[0] = n.x / 2500.0f;
        row[1] = n.y / 2500.0f;
        row[2] = n.richness * 0.5f;
        // Control as the observer sees it: 1 for its own node, -1 for another seat's, 0 for
        // nobody's. Column 4 holds the owner's absolute seat.
        row[3] = !n.controlled_by ? 0.0f : (*n.controlled_by == seat ? 1.0f : -1.0f);
        row[4] = n.controlled_by ? static_cast<float>(*n.controlled_by) : -1.0f;
    }

    // Every star, seen or not.
    for (size_t i = 0; i < game.stars.size() && i < kObsStars; ++i) {
        const Star& st = game.stars[i];
        float* row = out.stars + i * kRowCols;
        row[0] = st.x / 2500.0f;
        row[1] = st.y / 2500.0f;
        row[2] = ratio(st.hp, st.max_hp);
        row[3] = static_cast<float>(st.tier) * 0.5f;
        row[4] = 1.0f;
    }

    // The items the seat sees, in list order.
    for (size_t i = 0; i < obs.dropped_items.size() && i < kObsItems; ++i) {
        const DroppedItemObs& d = obs.dropped_items[i];
        float* row = out.dropped_items + i * kRowCols;
        row[0] = d.x / 2500.0f;
        row[1] = d.y / 2500.0f;
        row[2] = static_cast<float>(d.kind_id) / 15.0f;
        row[3] = static_cast<float>(d.rarity) / 3.0f;
        row[4] = 1.0f;
    }
}

}  // namespace quillmar
