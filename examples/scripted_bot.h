// Scripted orders for the example program and the tests: a small opponent
// that plays a match to its end, and a fixed order stream for replay checks.
#pragma once

#include <vector>

#include "checksum.h"
#include "fmath.h"
#include "fow.h"
#include "game.h"

namespace quillmar::example {

// The opponent: one producer on at a time, units take resource nodes until
// the army is large enough, then attack the nearest enemy building in one wave.
inline constexpr uint32_t kBotPeriod = 50;
inline constexpr size_t kBotWaveSize = 25;

inline void scripted_bot(const Game& g, uint8_t seat, std::vector<PlayerCommand>& out) {
    bool producing = false;
    for (const Building& b : g.buildings) {
        if (b.owner != seat || !is_producer(b.kind)) continue;
        if (!producing) {
            if (!b.spawn_toggle) out.push_back({seat, ToggleSpawn{b.id, true}});
            producing = true;
        } else if (b.spawn_toggle) {
            out.push_back({seat, ToggleSpawn{b.id, false}});
        }
    }
    std::vector<EntityId> army;
    float cx = 0.0f;
    float cy = 0.0f;
    for (const Unit& u : g.units) {
        if (u.owner != seat) continue;
        army.push_back(u.id);
        cx += u.x;
        cy += u.y;
    }
    if (army.empty()) return;
    cx /= static_cast<float>(army.size());
    cy /= static_cast<float>(army.size());
    const Vec2* goal = nullptr;
    Vec2 best;
    float best_d = 0.0f;
    auto consider = [&](float x, float y) {
        const float d = dist_sq(cx, cy, x, y);
        if (goal == nullptr || d < best_d) {
            best = Vec2{x, y};
            best_d = d;
            goal = &best;
        }
    };
    if (army.size() < kBotWaveSize) {
        for (const ResourceNode& n : g.map.resource_nodes)
            if (n.controlled_by != seat) consider(n.x, n.y);
    } else {
        for (const Building& b : g.buildings)
            if (b.owner != seat) consider(b.x, b.y);
    }
    if (goal != nullptr) out.push_back({seat, AttackMoveGroup{std::move(army), *goal}});
}

// Queues the bot's orders for every seat on its decision ticks.
inline void drive_scripted_bots(Game& g) {
    if (g.tick % kBotPeriod != 0) return;
    std::vector<PlayerCommand> batch;
    for (size_t s = 0; s < g.num_players; ++s) scripted_bot(g, static_cast<uint8_t>(s), batch);
    queue_player_commands(g, std::move(batch));
}

// Targets of a charge: the next seat's spawn, or the map centre.
inline Vec2 next_spawn(const Game& g, size_t seat) { return g.map.spawn_positions.at((seat + 1) % g.num_players); }
inline Vec2 map_centre(const Game& g, size_t) { return Vec2{g.map.world_width * 0.5f, g.map.world_height * 0.5f}; }

// At tick 0 every seat attack-moves all its units to target(game, seat).
template <Vec2 (*target)(const Game&, size_t)>
std::vector<PlayerCommand> charge_orders(const Game& g) {
    std::vector<PlayerCommand> out;
    if (g.tick != 0) return out;
    for (size_t s = 0; s < g.num_players; ++s) {
        AttackMoveGroup order;
        for (const Unit& u : g.units)
            if (u.owner == s) order.unit_ids.push_back(u.id);
        order.target = target(g, s);
        out.push_back({static_cast<uint8_t>(s), std::move(order)});
    }
    return out;
}

// The fixed order stream of a scripted match: at tick 0 every producer is
// switched on; every 100 ticks each seat attack-moves all its units toward the
// next seat's spawn, and from tick 300 on, every 300 ticks, tries to buy a
// SpawnRate level on each of its producers.
inline std::vector<PlayerCommand> scripted_orders(const Game& g) {
    std::vector<PlayerCommand> out;
    if (g.tick == 0) {
        for (const Building& b : g.buildings)
            if (is_producer(b.kind)) out.push_back({b.owner, ToggleSpawn{b.id, true}});
    }
    if (g.tick % 100 != 0) return out;
    for (size_t s = 0; s < g.num_players; ++s) {
        const auto seat = static_cast<uint8_t>(s);
        AttackMoveGroup group;
        for (const Unit& u : g.units)
            if (u.owner == seat) group.unit_ids.push_back(u.id);
        group.target = g.map.spawn_positions.at((s + 1) % g.num_players);
        if (!group.unit_ids.empty()) out.push_back({seat, std::move(group)});
        if (g.tick == 0 || g.tick % 300 != 0) continue;
        for (const Building& b : g.buildings)
            if (b.owner == seat && is_producer(b.kind)) out.push_back({seat, Upgrade{b.id, UpgradeKind::SpawnRate}});
    }
    return out;
}

// One stepping call as the module makes it: queue, tick, refresh every seat's fog.
inline void step_with_fog(Game& g, std::vector<PlayerCommand> orders) {
    if (!orders.empty()) queue_player_commands(g, std::move(orders));
    advance_tick(g);
    for (size_t s = 0; s < g.num_players; ++s) update_fog_of_war(g, static_cast<uint8_t>(s));
}

// Plays the scripted stream for up to `ticks` ticks, recording from the start,
// and returns the checksums taken. The example program prints the same list.
inline std::vector<std::pair<uint32_t, uint64_t>> play_scripted_match(Game& g, uint64_t ticks) {
    begin_replay_recording(g);
    for (uint64_t t = 0; t < ticks && g.is_running(); ++t) step_with_fog(g, scripted_orders(g));
    return take_checksums(g);
}

}  // namespace quillmar::example
