// A very small scripted opponent for the example program and the match
// tests: one producer on at a time, units take resource nodes until the army
// is large enough, then attack the nearest enemy building in one wave.
#pragma once

#include <vector>

#include "fmath.h"
#include "game.h"

namespace quillmar::example {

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

}  // namespace quillmar::example
