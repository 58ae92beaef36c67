/*
 * Applies the periodic effects to the game state: paying out pending resources, healing units by
 * regeneration and aura, and placing new stars. Each function stands alone and scans the lists it
 * needs; only the aura uses a helper, which first works out one centre per upgraded Hematite.
 */
#include "tick.h"

#include <algorithm>

#include "convert.h"
#include "fmath.h"
#include "game.h"

namespace quillmar {

void pay_pending_hematite(Game& game) {
    for (size_t s = 0; s < game.num_players; ++s) {
        int32_t& pending = at_checked(game.buffs, s, "seat").pending_hematite;
        if (pending <= 0) continue;
        game.resources[s] = sat_add(game.resources[s], pending);
        // Cleared so that the same amount is not paid again on the next call.
        pending = 0;
    }
}

void regenerate_units(Game& game) {
    for (Unit& u : game.units) {
        const PlayerBuffs& buffs = at_checked(game.buffs, u.owner, "seat");
        const int32_t r = buffs.health_regen;
        const int32_t max_hp = unit_max_hp(buffs, u.unit_type);
        // A unit already above its maximum is skipped, as the min below would otherwise cut its
        // hp.
        if (r <= 0 || u.hp >= max_hp) continue;
        u.hp = std::min(sat_add(u.hp, r), max_hp);
    }
}

void healing_aura_centres(const std::vector<Building>& buildings, std::vector<HealingAuraCentre>& out) {
    out.clear();
    for (const Building& hem : buildings) {
        if (hem.kind != BuildingKind::Hematite || hem.level(UpgradeKind::HealingAura) == 0) continue;
        float sx = 0.0f;
        float sy = 0.0f;
        uint32_t count = 0;
        for (const Building& b : buildings) {
            // The centre is the mean position of the owner's buildings without towers: (0, 0) and
            // (100, 40) give (50, 20).
            if (b.owner != hem.owner || b.kind == BuildingKind::ArrowTower) continue;
            sx += b.x;
            sy += b.y;
            ++count;
        }
        const auto n = static_cast<float>(count);  // at least 1: the Hematite itself
        out.push_back(HealingAuraCentre{hem.owner, Vec2{sx / n, sy / n}});
    }
}

void apply_healing_aura(Game& game) {
    std::vector<HealingAuraCentre>& centres = game.periodic.aura_centres;
    healing_aura_centres(game.buildings, centres);
    if (centres.empty()) return;
    for (Unit& u : game.units) {
        // Overlapping auras do not add up: one match is enough, and the unit gains a single point.
        const bool in_aura = std::any_of(centres.begin(), centres.end(), [&u](const HealingAuraCentre& c) {
            return c.owner == u.owner && dist_sq(u.x, u.y, c.centre.x, c.centre.y) <= kHealingAuraRadiusSq;
        });
        if (in_aura && u.hp < unit_max_hp(at_checked(game.buffs, u.owner, "seat"), u.unit_type)) ++u.hp;
    }
}

void spawn_star(Game& game) {
    const GameMap& map = game.map;
    // If every try lands on a mountain or too close to a spawn position, no star appears.
    for (int attempt = 0; attempt < kStarSpawnTries; ++attempt) {
        const float x = game.rng.gen_range_f32(100.0f, map.world_width - 100.0f);
        const float y = game.rng.gen_range_f32(100.0f, map.world_height - 100.0f);
        const Cell c = cell_of(x, y, map.cell_size);
        if (!map.in_grid(c.x, c.y) || map.at(c.x, c.y) == TerrainCell::Mountain) continue;
        const bool near_spawn = std::any_of(map.spawn_positions.begin(), map.spawn_positions.end(), [&](Vec2 p) {
            return dist_sq(x, y, p.x, p.y) < kStarSpawnClearanceSq;
        });
        if (near_spawn) continue;
        // Drawn only once a place is accepted; moving it would change the sequence of random
        // numbers.
        const uint32_t v = game.rng.gen_below(10);
        // Of ten values, 0 to 5 give Weak, 6 to 8 Medium and 9 Strong.
        const StarTier tier = v <= 5 ? StarTier::Weak : (v <= 8 ? StarTier::Medium : StarTier::Strong);
        game.stars.push_back(new_star(game.next_entity_id, tier, x, y));
        game.next_entity_id = wrap_add(game.next_entity_id, 1U);
        return;
    }
}

}  // namespace quillmar
