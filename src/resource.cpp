/*
 * Runs the match economy: units near a resource node decide who holds it, held nodes earn income,
 * and producers turn resources into units. update_node_control writes the controller that
 * pay_income reads, so income follows the control last computed. pay_income adds to game.resources
 * and run_production takes from it, so their order decides whether fresh income can be spent at
 * once.
 */
#include "resource.h"

#include <algorithm>
#include <cmath>

#include "convert.h"
#include "fmath.h"
#include "game.h"
#include "pathfinding.h"

namespace quillmar {

namespace {

bool owns_producer(const std::vector<Building>& buildings, size_t seat) {
    return std::any_of(buildings.begin(), buildings.end(),
                       [seat](const Building& b) { return b.owner == seat && is_producer(b.kind); });
}

// Diagonal neighbours are tried before straight ones and the first walkable one wins, so a
// producer keeps one spawn point while the map around it is unchanged. If all eight are blocked,
// the centre of the nearest walkable cell serves.
Vec2 spawn_point(const GameMap& map, FlowFieldScratch& scratch, const Building& b) {
    const float d = kSpawnOffset;
    const std::array<Vec2, 8> candidates{{{b.x + d, b.y + d}, {b.x + d, b.y - d}, {b.x - d, b.y + d},
                                          {b.x - d, b.y - d}, {b.x + d, b.y}, {b.x - d, b.y},
                                          {b.x, b.y + d}, {b.x, b.y - d}}};
    for (const Vec2& p : candidates)
        if (is_walkable_point(map, p.x, p.y)) return p;
    const Cell free = nearest_walkable_cell(cell_of(b.x, b.y, map.cell_size), map, scratch);
    return cell_centre(free.x, free.y, map.cell_size);
}

Unit make_unit(const Game& game, const Building& b, Vec2 at) {
    Unit u;
    u.owner = b.owner;
    // Relies on a producer kind having the same number as the unit type it makes; run_production
    // lets only producers through.
    u.unit_type = static_cast<UnitType>(b.kind);
    u.x = u.prev_x = at.x;
    u.y = u.prev_y = at.y;
    u.hp = unit_max_hp(at_checked(game.buffs, b.owner, "seat"), u.unit_type);
    const float dx = at.x - b.x;
    const float dy = at.y - b.y;
    u.facing = fatan2(dy, dx) - kPi * 0.5f;
    return u;
}

}  // namespace

uint32_t production_threshold(uint32_t spawn_rate_level, float spawn_rate_mult) {
    // Level 0 with multiplier 1 gives 48 steps. From level 5 the factor stops at 0.3, so 14.4
    // becomes 14 and the minimum lifts it to 15.
    const float f = std::max(static_cast<float>(spawn_rate_level) * -0.15f + 1.0f, 0.3f);
    const uint32_t base = f2u32(f * static_cast<float>(kBaseProductionSteps));
    return std::max(kMinProductionSteps, f2u32(static_cast<float>(base) / spawn_rate_mult));
}

int32_t production_step_cost(float cost_multiplier) {
    // Rounded up, so a multiplier of 1.1 turns 3.3 into 4.
    return f2i32(std::ceil(cost_multiplier * static_cast<float>(kProductionStepCost)));
}

void update_node_control(std::vector<ResourceNode>& nodes, const std::vector<Unit>& units, const SpatialGrid& grid) {
    const float r_sq = kNodeCaptureRadius * kNodeCaptureRadius;
    for (ResourceNode& node : nodes) {
        std::array<uint32_t, kMaxSeats> count{};
        // Grid cells can reach beyond the circle, hence the exact distance test. The grid must
        // have been built from this same unit list, as it yields indices into it.
        for (uint32_t i : query_grid_cells(grid, node.x, node.y, kNodeCaptureRadius)) {
            const Unit& u = at_checked(units, i, "unit");
            if (dist_sq(u.x, u.y, node.x, node.y) <= r_sq) ++at_checked(count, u.owner, "seat");
        }
        uint32_t best = 0;
        bool tie = false;
        uint8_t best_seat = 0;
        for (size_t s = 0; s < kMaxSeats; ++s) {
            if (count[s] > best) {
                best = count[s];
                best_seat = static_cast<uint8_t>(s);
                // A higher count clears an earlier tie: 3, 3, 5 gives the node to the third seat,
                // while 3, 5, 5 leaves it without a controller.
                tie = false;
            } else if (count[s] == best && best > 0) {
                tie = true;
            }
        }
        node.controlled_by.reset();
        if (best > 0 && !tie) node.controlled_by = best_seat;
    }
}

void pay_income(Game& game) {
    for (size_t s = 0; s < game.num_players; ++s) {
        if (!owns_producer(game.buildings, s)) continue;  // no producer, no income at all
        uint32_t mining = 0;
        for (const Building& b : game.buildings)
            if (b.owner == s && b.kind == BuildingKind::Hematite) mining = sat_add(mining, b.level(UpgradeKind::MiningRate));
        const float m = static_cast<float>(mining) * 0.25f + 1.0f;
        int32_t node_income = 0;
        for (const ResourceNode& node : game.map.resource_nodes) {
            if (node.controlled_by != s) continue;
            // Two mining levels make m 1.5, so richness 4 yields 6. A held node counts for at
            // least 1 before the seat's rate multiplier.
            node_income = sat_add(node_income, std::max(1, f2i32(node.richness * m)));
        }
        const int32_t earned = f2i32(static_cast<float>(node_income) * game.buffs[s].resource_rate_mult);
        game.resources[s] = sat_add(game.resources[s], sat_add(earned, game.base_income[s]));
    }
}

void run_production(Game& game) {
    std::vector<Unit>& produced = game.economy.produced;
    produced.clear();
    for (Building& b : game.buildings) {
        if (!b.spawn_toggle || !is_producer(b.kind)) continue;
        const size_t o = b.owner;
        int32_t& resources = at_checked(game.resources, o, "seat");
        const int32_t cost = production_step_cost(game.cost_multiplier[o]);
        if (resources < cost) continue;  // stalls
        // Payment falls on odd progress values, so 48 steps take 24 payments, 72 resources at cost
        // 3. The test above holds back the free even steps too.
        if (b.spawn_progress % 2 == 1) resources -= cost;
        b.spawn_progress = sat_add(b.spawn_progress, 1U);
        const uint32_t threshold =
            production_threshold(b.level(UpgradeKind::SpawnRate), game.buffs[o].spawn_rate_mult[idx(b.kind)]);
        if (b.spawn_progress < threshold) continue;
        b.spawn_progress = 0;
        produced.push_back(make_unit(game, b, spawn_point(game.map, game.flow_scratch, b)));
    }
    for (Unit& u : produced) {
        // Ids follow building order and wrap around at the top of their range.
        u.id = game.next_entity_id;
        game.next_entity_id = wrap_add(game.next_entity_id, 1U);
        game.units.push_back(u);
    }
}

}  // namespace quillmar
