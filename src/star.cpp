/*
 * Runs the neutral stars as separate passes over the star list: dropping aggro, moving, melee,
 * volleys and pulses, with a last function that lists the dead. The passes are tied together by
 * is_aggroed and aggro_seat, which are read here and cleared but never raised. Melee and pulses
 * lower unit hp directly, while volleys only append projectiles. Cooldowns and charges count
 * calls, so each pass is meant to run once per tick. Nothing here removes a dead unit or star from
 * its list.
 */
#include "star.h"

#include <algorithm>
#include <cmath>

#include "convert.h"
#include "fmath.h"

namespace quillmar {

namespace {

constexpr float kShotSpeed = 6.6675f;
constexpr float kShotSpread = 0.15f;
// 18 steps of 6.6675 cover 120.015, just beyond kStarVolleyRange. Raising the range or lowering
// the speed alone would let shots expire short of their target.
constexpr uint32_t kShotMaxFlight = 18;
constexpr float kShotSplashRadius = 25.0f;
constexpr float kHomeSlack = 4.0f;  // squared distance at which a calm star counts as home

template <typename T>
const T& tier_rule(const std::array<T, 3>& table, StarTier tier) {
    return at_checked(table, idx(tier), "star tier");
}

Vec2 position_of(const Star& s) { return Vec2{s.x, s.y}; }
Vec2 home_of(const Star& s) { return Vec2{s.home_x, s.home_y}; }

// Outside the terrain grid or on a mountain a star may not stand.
bool star_may_enter(const GameMap& map, float x, float y) {
    const Cell c = cell_of(x, y, map.cell_size);
    // Has to precede the index calculation, where the casts would turn a negative cell coordinate
    // into a huge number.
    if (!map.in_grid(c.x, c.y)) return false;
    const size_t i = static_cast<size_t>(c.y) * map.grid_width + static_cast<size_t>(c.x);
    return at_checked(map.terrain, i, "terrain cell") != TerrainCell::Mountain;
}

// One unit toward the goal, or onto it when it is that close; a refused step
// leaves the star where it is.
void step_toward(Star& s, float gx, float gy, const GameMap& map) {
    const float dx = gx - s.x;
    const float dy = gy - s.y;
    const float xx = dx * dx;
    const float yy = dy * dy;
    const float len = fsqrt(xx + yy);
    float nx = gx;
    float ny = gy;
    // Covers a length of zero as well, so the division below never sees it. From (0, 0) toward (3,
    // 4) the length is 5 and the step ends at (0.6, 0.8).
    if (!(len <= 1.0f)) {
        nx = s.x + dx / len;
        ny = s.y + dy / len;
    }
    // There is no search for a way round: a star facing a mountain stays put until its goal lies
    // in another direction.
    if (!star_may_enter(map, nx, ny)) return;
    s.x = nx;
    s.y = ny;
}

// High ground gives a quarter more damage against a low target and a quarter less the other way.
// On equal ground the two cancel out.
float hill_factor(bool attacker_high, bool target_high) {
    if (attacker_high && !target_high) return 1.25f;
    if (target_high && !attacker_high) return 0.75f;
    return 1.0f;
}

}  // namespace

void drop_star_aggro(std::vector<Star>& stars, const std::vector<Unit>& units, const SpatialGrid& grid) {
    for (Star& s : stars) {
        // The leash is measured from the star's home, not from where it stands, so luring it away
        // does not extend the chase.
        if (s.is_aggroed && !seat_unit_within(grid, units, s.aggro_seat, home_of(s), kStarLeash)) {
            s.is_aggroed = false;
        }
    }
}

void move_stars(std::vector<Star>& stars, const std::vector<Unit>& units, const GameMap& map,
                const SpatialGrid& grid) {
    const float reach2 = kStarMeleeReach * kStarMeleeReach;
    for (Star& s : stars) {
        if (!s.is_aggroed) {
            // The slack is 2 units, wider than a single step, so a returning star comes to rest
            // near home instead of stepping back and forth across it.
            if (dist_sq(s.x, s.y, s.home_x, s.home_y) > kHomeSlack) step_toward(s, s.home_x, s.home_y, map);
            continue;
        }
        // Candidates are limited by the leash around home, while the star's own position is given
        // as the point to measure nearness from.
        const auto target = nearest_seat_unit(grid, units, s.aggro_seat, home_of(s), kStarLeash, position_of(s));
        // A star that is still aggroed but finds nobody waits in place; it walks home only once
        // its aggro is cleared.
        if (!target) continue;
        const Unit& u = at_checked(units, *target, "unit");
        if (dist_sq(s.x, s.y, u.x, u.y) > reach2) step_toward(s, u.x, u.y, map);
    }
}

void resolve_star_melee(std::vector<Star>& stars, std::vector<Unit>& units, const GameMap& map,
                        const SpatialGrid& grid) {
    const float reach2 = kStarMeleeReach * kStarMeleeReach;
    for (Star& s : stars) {
        // The call that brings the counter to zero still does not strike. A cooldown of 18
        // therefore means one strike every 19 calls, and it runs down for calm stars too.
        if (s.melee_cooldown > 0) {
            --s.melee_cooldown;
            continue;
        }
        if (!s.is_aggroed) continue;
        const auto target = nearest_seat_unit(grid, units, s.aggro_seat, position_of(s), kStarMeleeReach,
                                              position_of(s));
        if (!target) continue;
        Unit& hit = at_checked(units, *target, "unit");
        const float f = hill_factor(is_hill_at(map, s.x, s.y), is_hill_at(map, hit.x, hit.y));
        const float damage = tier_rule(kStarMeleeDamage, s.tier);
        // A Strong star on a hill hitting a low target deals 40 * 1.25 = 50, and 20 * 1.25 = 25 as
        // splash.
        hit.hp = sat_sub(hit.hp, f2i32(damage * f));
        const float half = damage * 0.5f;
        const int32_t splash = f2i32(half * f);
        // Splash reaches units of every seat, not only the aggro seat, and reuses the hill factor
        // of the main target for all of them.
        for (size_t i = 0; i < units.size(); ++i) {
            Unit& u = units[i];
            if (i != *target && dist_sq(s.x, s.y, u.x, u.y) <= reach2) u.hp = sat_sub(u.hp, splash);
        }
        s.melee_cooldown = kStarMeleeCooldown;
    }
}

void fire_star_volleys(std::vector<Star>& stars, const std::vector<Unit>& units, const GameMap& map,
                       const SpatialGrid& grid, std::vector<Projectile>& projectiles) {
    for (Star& s : stars) {
        if (s.volley_cooldown > 0) {
            --s.volley_cooldown;
            continue;
        }
        // Weak stars have zero shots in the table, and n - 1 below is unsigned and would wrap, so
        // they must be turned away here.
        if (s.tier == StarTier::Weak || !s.is_aggroed) continue;
        const auto target = nearest_seat_unit(grid, units, s.aggro_seat, position_of(s), kStarVolleyRange,
                                              position_of(s));
        if (!target) continue;
        const Unit& u = at_checked(units, *target, "unit");
        const float dx = u.x - s.x;
        const float dy = u.y - s.y;
        const float xx = dx * dx;
        const float yy = dy * dy;
        const float dist = fsqrt(xx + yy);
        // Too close to give a direction, and dividing by it could blow up. The cooldown is not
        // set, so the star tries again on the next call.
        if (dist < 0.01f) continue;
        const float ux = dx / dist;
        const float uy = dy / dist;
        // Just enough ticks to reach the target's present position: at distance 60, 60 / 6.6675
        // rounds up to 9.
        const uint32_t flight = std::clamp(f2u32(std::ceil(dist / kShotSpeed)), 1U, kShotMaxFlight);
        const uint32_t n = tier_rule(kStarVolleyShots, s.tier);
        const int32_t damage = tier_rule(kStarVolleyDamage, s.tier);
        const bool from_hill = is_hill_at(map, s.x, s.y);
        // Centres the fan on the target. Three shots leave at -0.15, 0 and 0.15 radians, two at
        // -0.075 and 0.075.
        const float centre = static_cast<float>(n - 1) * 0.5f;
        for (uint32_t j = 0; j < n; ++j) {
            const float a = (static_cast<float>(j) - centre) * kShotSpread;
            const float c = fcos(a);
            const float sn = fsin(a);
            Projectile p;
            p.position = position_of(s);
            // The unit vector toward the target rotated by the angle a, then scaled to the shot
            // speed.
            p.velocity = Vec2{(c * ux - sn * uy) * kShotSpeed, (c * uy + sn * ux) * kShotSpeed};
            p.damage = damage;
            p.ticks_left = flight;
            p.building_factor = 1.0f;
            p.splash_radius = kShotSplashRadius;
            p.source_seat = std::nullopt;
            p.from_hill = from_hill;
            p.splash = true;
            projectiles.push_back(p);
        }
        s.volley_cooldown = kStarVolleyCooldown;
    }
}

// A small state machine: a charge of 0 means the star is cooling down or about to start, any other
// value counts up to the release. Losing aggro discards the charge but keeps the remaining
// cooldown, which does not run while the star is calm.
void fire_star_pulses(std::vector<Star>& stars, std::vector<Unit>& units, const SpatialGrid& grid) {
    for (Star& s : stars) {
        if (s.tier == StarTier::Weak) continue;
        if (!s.is_aggroed) {
            s.pulse_charge = 0;
            continue;
        }
        if (s.pulse_charge == 0) {
            if (s.pulse_cooldown > 0) {
                --s.pulse_cooldown;
            } else {
                s.pulse_charge = 1;
            }
            continue;
        }
        s.pulse_charge = sat_add(s.pulse_charge, 1U);
        // Charging starts at 1, so a threshold of 150 is met 149 calls after the one that began
        // it.
        if (s.pulse_charge < tier_rule(kStarPulseCharge, s.tier)) continue;
        const float r = tier_rule(kStarPulseRadius, s.tier);
        const float r2 = r * r;
        const int32_t damage = tier_rule(kStarPulseDamage, s.tier);
        for (uint32_t i : query_grid_cells(grid, s.x, s.y, r)) {
            Unit& u = at_checked(units, i, "unit");
            // The grid query works by cells, so its results can lie beyond the radius and need the
            // exact test. No seat is spared and no hill factor applies.
            if (dist_sq(s.x, s.y, u.x, u.y) <= r2) u.hp = sat_sub(u.hp, damage);
        }
        s.pulse_charge = 0;
        s.pulse_cooldown = tier_rule(kStarPulseCooldown, s.tier);
    }
}

void dead_stars(const std::vector<Star>& stars, std::vector<DeadStar>& out) {
    out.clear();
    for (const Star& s : stars) {
        if (s.hp < 1) out.push_back(DeadStar{s.x, s.y, s.tier});
    }
}

}  // namespace quillmar
