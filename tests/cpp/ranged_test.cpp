/*
 * Follows ranged attacks from target choice through flight to landing, for Circles, arrow towers
 * and stars. A typical test places a few entities around one point of an empty flat map, then
 * either fires and inspects the new projectiles or plants a shot one tick from landing and
 * advances it. Combat grids are rebuilt before each phase because the scene changes in between.
 * Aim jitter comes from the shared match generator, so tests either replay its words on a copy or
 * allow for the largest jitter. The last test runs whole ticks to tie the timings together.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "combat.h"
#include "fmath.h"
#include "game.h"
#include "test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Scenes are laid out as offsets from this point. Floats of this size lie about 0.0001 apart, so
// an offset of 105.01 stays distinct from 105.
constexpr float kX = 1000.0f;
constexpr float kY = 1000.0f;

// The aim jitter that one word of the match stream gives.
float jitter_of(uint32_t word) {
    // The top 23 bits of the word become the mantissa of a float in [1, 2), which the next line
    // maps to [-0.04, 0.04). Word 0 gives m = 1 and jitter -0.04; word 0x80000000 gives m = 1.5
    // and jitter 0.
    const float m = std::bit_cast<float>((word >> 9U) | 0x3f800000U);
    return (m - 1.0f) * 0.08f - 0.04f;
}

float angle_of(Vec2 v) { return fatan2(v.y, v.x); }

// a - b folded into [-pi, pi].
double angle_diff(double a, double b) { return std::remainder(a - b, 2.0 * static_cast<double>(kPi)); }

struct Ranged : ::testing::Test {
    Game g = empty_flat_game();
    // All levels start at zero, so damage is the plain 12 unless a test raises one.
    LevelTable levels{};

    // Readying comes before shooting, so the cooldown that a shot sets is still whole when a test
    // reads it afterwards: 18, not 17.
    void fire() {
        rebuild_combat_grids(g);
        ready_circles(g);
        fire_circle_shots(g, levels);
    }
    // The first unit, a Circle, fires nothing, draws nothing and keeps cooldown 0.
    void expect_holds_fire() {
        // The whole generator is compared, so even a word drawn and thrown away would fail the
        // check.
        const GameRng before = g.rng;
        fire();
        EXPECT_TRUE(g.projectiles.empty());
        EXPECT_EQ(g.units[0].attack_cooldown, 0U);
        EXPECT_EQ(g.rng, before);
    }
    // One call is one tick of flight. It fires nothing, so the projectile list can only shrink
    // here.
    void advance() {
        rebuild_combat_grids(g);
        advance_projectiles(g, levels);
    }
    // A shot about to land where it stands.
    Projectile& landing_shot(std::optional<uint8_t> seat, float x, float y, int32_t damage = 12) {
        Projectile p;
        p.position = Vec2{x, y};
        p.damage = damage;
        // One tick left makes the next advance() the landing. The building factor below is the one
        // a Circle's shot carries, and an empty seat marks a star's shot. The returned reference
        // is for adjusting the shot at once, before another is added.
        p.ticks_left = 1;
        p.building_factor = 0.2f;
        p.source_seat = seat;
        g.projectiles.push_back(p);
        return g.projectiles.back();
    }
};

}  // namespace

TEST_F(Ranged, CircleRangeIsInclusive) {
    struct Case {
        float distance;
        float range_mult;
        bool fires;
    };
    // The base range of 105 is scaled by the multiplier, so 2.0 gives 210, and the limit itself
    // still counts as in range. A Circle that does not fire keeps cooldown 0 and can try again
    // next tick.
    for (const Case c : {Case{105.0f, 1.0f, true}, Case{105.01f, 1.0f, false}, Case{210.0f, 2.0f, true},
                         Case{210.1f, 2.0f, false}}) {
        SCOPED_TRACE(c.distance);
        g = empty_flat_game();
        g.buffs[0].circle_range_mult = c.range_mult;
        add_unit(g, 0, UnitType::Circle, kX, kY);
        add_unit(g, 1, UnitType::Square, kX + c.distance, kY);
        fire();
        EXPECT_EQ(g.projectiles.size(), c.fires ? 1U : 0U);
        EXPECT_EQ(g.units[0].attack_cooldown, c.fires ? 18U : 0U);
    }
}

TEST_F(Ranged, AttackTargetHasNoFallback) {
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        g = empty_flat_game();
        add_unit(g, 0, UnitType::Circle, kX, kY);
        const EntityId far = add_unit(g, 1, UnitType::Square, kX + 110.0f, kY).id;
        // This enemy is in range in every round, so a Circle that fell back to the nearest enemy
        // would fire and fail the test.
        add_unit(g, 1, UnitType::Square, kX + 50.0f, kY);
        const EntityId friend_id = add_unit(g, 0, UnitType::Square, kX, kY + 30.0f).id;
        const EntityId own = add_building(g, 0, BuildingKind::Hematite, kX - 40.0f, kY).id;
        // Four ways for an ordered target to be unusable: beyond 105, a unit of the same seat, a
        // building of the same seat, and an id that nothing has.
        const EntityId ids[] = {far, friend_id, own, 4242};
        g.units[0].target = ids[which];
        expect_holds_fire();
    }
}

TEST_F(Ranged, TargetsAcrossKinds) {
    struct Case {
        const char* name;
        // Distances are compared across kinds, and the kind decides at equal distance: unit, then
        // building, then star. An explicit target overrides both, as in the last case, where the
        // building at 100 is shot past a unit at 30.
        float unit_d, building_d, star_d;  // 0: absent
        bool by_id;                        // the attack target is the building
        float expected_angle;
    };
    // Unit to +x, building to +y, star to -x.
    const Case cases[] = {
        {"nearest is the building", 80, 60, 70, false, kPi / 2},
        {"nearest is the star", 80, 90, 70, false, kPi},
        {"a unit wins a tie", 60, 60, 60, false, 0.0f},
        {"a building before a star at a tie", 0, 60, 60, false, kPi / 2},
        {"the building by id though farther", 30, 100, 0, true, kPi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = empty_flat_game();
        add_unit(g, 0, UnitType::Circle, kX, kY);
        if (c.unit_d > 0) add_unit(g, 1, UnitType::Square, kX + c.unit_d, kY);
        if (c.building_d > 0) add_building(g, 1, BuildingKind::Hematite, kX, kY + c.building_d);
        if (c.star_d > 0) add_star(g, StarTier::Weak, kX - c.star_d, kY);
        if (c.by_id) g.units[0].target = g.buildings[0].id;
        fire();
        ASSERT_EQ(g.projectiles.size(), 1U);
        // The three directions are at least a quarter turn apart, so the angle alone tells which
        // target was chosen. The tolerance is the largest jitter, 0.04, plus rounding. For the
        // star the angle may come out near pi or near -pi, which angle_diff treats as equal.
        EXPECT_NEAR(angle_diff(angle_of(g.projectiles[0].velocity), c.expected_angle), 0.0, 0.0401);
    }
}

TEST_F(Ranged, FlightTicksAndLanding) {
    add_unit(g, 0, UnitType::Circle, kX, kY);
    add_unit(g, 1, UnitType::Square, kX + 100.0f, kY);
    fire();
    ASSERT_EQ(g.projectiles.size(), 1U);
    // 100 / 6.6675 is just under 15, rounded up to whole moves.
    EXPECT_EQ(g.projectiles[0].ticks_left, 15U);
    EXPECT_EQ(g.projectiles[0].building_factor, 0.2f);
    EXPECT_EQ(g.projectiles[0].source_seat, 0U);
    for (int i = 0; i < 14; ++i) advance();
    ASSERT_EQ(g.projectiles.size(), 1U);
    // Copied now, because the next advance removes the projectile.
    const Vec2 last = g.projectiles[0].position;
    EXPECT_EQ(g.units[1].hp, 100);
    // The hit does not depend on the generator's state: a jitter of 0.04 over 100 shifts the
    // landing sideways by at most about 4, inside the reach of 7 for units.
    advance();
    EXPECT_TRUE(g.projectiles.empty());
    EXPECT_EQ(g.units[1].hp, 88) << "no type factor on a shot";
    EXPECT_NEAR(std::hypot(last.x - kX, last.y - kY), 14.0f * kProjectileSpeed, 0.01f);

    // At 6 the shot takes one move and lands in the tick it was fired.
    g = empty_flat_game();
    add_unit(g, 0, UnitType::Circle, kX, kY);
    add_unit(g, 1, UnitType::Square, kX + 6.0f, kY);
    fire();
    ASSERT_EQ(g.projectiles.size(), 1U);
    EXPECT_EQ(g.projectiles[0].ticks_left, 1U);
    advance();
    EXPECT_TRUE(g.projectiles.empty());
    EXPECT_EQ(g.units[1].hp, 88);
}

TEST_F(Ranged, ShotCarriesTheSeatsBuffs) {
    g.buffs[0].splash_damage = true;
    g.buffs[0].damage_mult[idx(UnitType::Circle)] = 1.5f;
    // Two levels give the factor 1.2 that is applied on top of the seat's 1.5 x 12 = 18.
    levels[0].v[idx(UnitType::Circle)] = 2;
    set_terrain(g, kX, kY, TerrainCell::Hill);
    add_unit(g, 0, UnitType::Circle, kX, kY);
    add_unit(g, 1, UnitType::Square, kX + 60, kY);
    fire();
    ASSERT_EQ(g.projectiles.size(), 1U);
    const Projectile& p = g.projectiles[0];
    // The fraction is cut off, not rounded, or this would be 22.
    EXPECT_EQ(p.damage, 21) << "1.2 x 18 = 21.6";
    EXPECT_TRUE(p.splash);
    EXPECT_EQ(p.splash_radius, 25.0f);
    // The shooter's ground is recorded on the shot when it is fired, so the landing can use it
    // without looking up the shooter.
    EXPECT_TRUE(p.from_hill);
    // Firing does not move the shot; its first move comes with the next advance.
    EXPECT_EQ(p.position, (Vec2{kX, kY}));
}

TEST_F(Ranged, AimUnderOneHundredthDrawsNothing) {
    // Both enemies are well within range, but a distance below 0.01 gives no usable direction. The
    // Circle then skips the volley without spending a word or starting its cooldown.
    for (const float offset : {0.0f, 0.005f}) {
        SCOPED_TRACE(offset);
        g = empty_flat_game();
        add_unit(g, 0, UnitType::Circle, kX, kY);
        add_unit(g, 1, UnitType::Square, kX + offset, kY);
        expect_holds_fire();
    }
}

TEST_F(Ranged, OneWordPerVolleyInShooterOrder) {
    // Three firing Circles, one with nothing in range, one on a plain move, one still cooling down.
    const Vec2 targets[] = {{kX + 50, kY}, {kX, kY + 500 + 60}, {kX + 800 - 40, kY + 800}};
    add_unit(g, 0, UnitType::Circle, kX, kY);
    // The idle Circles stand between the firing ones in the list, so a word drawn for one of them
    // would shift the jitter of the next shooter.
    add_unit(g, 0, UnitType::Circle, 200, 200);
    add_unit(g, 0, UnitType::Circle, kX, kY + 500);
    add_unit(g, 0, UnitType::Circle, kX + 100, kY + 100).destination = Vec2{0, 0};
    add_unit(g, 0, UnitType::Circle, kX + 800, kY + 800);
    // Its nearest target is 50 away, so the cooldown is what holds it back. As the last shooter, a
    // word wasted on it would show in the final generator comparison.
    add_unit(g, 0, UnitType::Circle, kX + 810, kY + 800).attack_cooldown = 3;
    for (const Vec2 t : targets) add_unit(g, 1, UnitType::Square, t.x, t.y);
    GameRng hand = g.rng;
    fire();
    const Vec2 shooters[] = {{kX, kY}, {kX, kY + 500}, {kX + 800, kY + 800}};
    ASSERT_EQ(g.projectiles.size(), 3U);
    for (size_t i = 0; i < 3; ++i) {
        // Shot i belongs to the i-th firing Circle in unit order and must use the i-th word. The
        // tolerance of 2e-5 is tiny beside the jitter span of 0.08, so swapped words would show.
        const float j = jitter_of(hand.next_u32());
        const float direct = fatan2(targets[i].y - shooters[i].y, targets[i].x - shooters[i].x);
        EXPECT_NEAR(angle_diff(angle_of(g.projectiles[i].velocity), direct + j), 0.0, 2e-5) << i;
        EXPECT_NEAR(std::hypot(g.projectiles[i].velocity.x, g.projectiles[i].velocity.y), kProjectileSpeed, 1e-5f);
    }
    EXPECT_EQ(g.rng, hand) << "exactly one word per volley";
}

TEST_F(Ranged, CooldownFromFireSpeed) {
    struct Case {
        float mult;
        uint32_t cooldown;
    };
    // The cooldown is 18 divided by the multiplier, cut to a whole number: 18 / 1.3 = 13.8 gives
    // 13. It is held at 10 or more, so 3.0 gives 10 rather than 6. A multiplier of 0 gives the
    // largest value instead of an undefined conversion.
    for (const Case c : {Case{1.0f, 18}, Case{1.3f, 13}, Case{1.4f, 12}, Case{1.5f, 12}, Case{3.0f, 10},
                         Case{0.0f, UINT32_MAX}}) {
        SCOPED_TRACE(c.mult);
        g = empty_flat_game();
        g.buffs[0].circle_fire_speed_mult = c.mult;
        add_unit(g, 0, UnitType::Circle, kX, kY);
        add_unit(g, 1, UnitType::Square, kX + 50, kY);
        fire();
        EXPECT_EQ(g.units[0].attack_cooldown, c.cooldown);
    }
}

TEST_F(Ranged, ExtraProjectilesSpreadAroundTheAim) {
    struct Case {
        uint32_t extra;
        std::vector<float> offsets;
    };
    // Neighbouring shots are 0.15 apart and the fan is centred on the aim, so an even number of
    // shots leaves the middle empty.
    const Case cases[] = {{1, {-0.075f, 0.075f}}, {2, {-0.15f, 0.0f, 0.15f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        g = empty_flat_game();
        g.buffs[0].extra_projectiles = c.extra;
        add_unit(g, 0, UnitType::Circle, kX, kY);
        add_unit(g, 1, UnitType::Square, kX + 60, kY + 30);
        GameRng hand = g.rng;
        fire();
        // One jitter word turns the whole fan; the shots do not draw their own.
        const float centre = fatan2(30.0f, 60.0f) + jitter_of(hand.next_u32());
        EXPECT_EQ(g.rng, hand);
        ASSERT_EQ(g.projectiles.size(), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_NEAR(angle_diff(angle_of(g.projectiles[i].velocity), centre + c.offsets[i]), 0.0, 2e-5) << i;
            EXPECT_EQ(g.projectiles[i].ticks_left, g.projectiles[0].ticks_left);
            // Each shot carries the full 12; extra projectiles do not share the damage.
            EXPECT_EQ(g.projectiles[i].damage, 12);
        }
    }
}

TEST_F(Ranged, BallisticsLeadsMovingUnits) {
    // The time at which a shot at the projectile speed meets a target at d moving by v.
    const auto lead_angle = [](double dx, double dy, double vx, double vy) {
        // Solves |d + v t| = s t, that is a t² + b t + c = 0.
        const double s = static_cast<double>(kProjectileSpeed);
        const double a = vx * vx + vy * vy - s * s;
        const double b = 2 * (vx * dx + vy * dy);
        const double c = dx * dx + dy * dy;
        // This root suits both cases. A target slower than the shot makes a negative, and this is
        // the positive root. A faster one closing in makes both roots positive, and this is the
        // smaller, so the earlier meeting. For v = (0, 10) at distance 100 the two close at
        // 16.6675 a tick, giving t = 6.
        const double t = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
        return std::atan2(dy + vy * t, dx + vx * t);
    };
    struct Case {
        const char* name;
        bool ballistics;
        Vec2 moved;
        bool at_building;
        // Flight ticks are the meeting time rounded up, with 18 as the limit. Sideways speed 3
        // gives 100 / sqrt(6.6675² - 3²) = 16.8, so 17. Speed 6 would need about 36 and is cut to
        // 18, yet the aim keeps the full lead.
        uint32_t ticks;
        bool leads;
    };
    const Case cases[] = {
        {"moving target", true, {3, 0}, false, 17, true},
        {"still target", true, {0, 0}, false, 15, false},
        {"no ballistics", false, {3, 0}, false, 15, false},
        {"a building", true, {0, 0}, true, 15, false},
        {"a lead beyond 18 moves", true, {6, 0}, false, 18, true},
        {"a fast unit closing in: the earlier meeting", true, {0, 10}, false, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = empty_flat_game();
        g.buffs[0].ballistics = c.ballistics;
        add_unit(g, 0, UnitType::Circle, kX, kY);
        const float dist = c.moved.x == 6 ? 104.0f : 100.0f;
        if (c.at_building) {
            add_building(g, 1, BuildingKind::Hematite, kX, kY - dist);
        } else {
            Unit& t = add_unit(g, 1, UnitType::Square, kX, kY - dist);
            // A unit's velocity is its position minus its previous one, so the previous position
            // is set back by one tick of movement.
            t.prev_x = t.x - c.moved.x;
            t.prev_y = t.y - c.moved.y;
        }
        fire();
        ASSERT_EQ(g.projectiles.size(), 1U);
        EXPECT_EQ(g.projectiles[0].ticks_left, c.ticks);
        const double expected = c.leads ? lead_angle(0, -dist, c.moved.x, c.moved.y) : -kPi / 2;
        EXPECT_NEAR(angle_diff(angle_of(g.projectiles[0].velocity), expected), 0.0, 0.0401);
        if (c.leads && c.moved.x > 0) {
            // A shot with the right lead matches the target's sideways speed, here 3 or 6. Jitter
            // takes off at most about 0.24, while a shot aimed straight at the target would have
            // almost no x velocity.
            EXPECT_GT(g.projectiles[0].velocity.x, 2.0f);
        }
    }
}

TEST_F(Ranged, SeatShotLandingReachAndPriority) {
    struct Case {
        const char* name;
        float unit_d;      // enemy unit at this distance (0: none)
        float building_d;  // enemy building
        float star_d;      // star
        bool friend_on_point;
        // A building loses 12 x 0.2 = 2.4, cut to 2, while units and stars lose the full 12.
        int32_t unit_loss, building_loss, star_loss;
    };
    // Each kind has its own reach from the landing point, limit included: 7 for units, 27 for
    // buildings, 38 for stars. Kind goes before distance, so a building at 20 is hit although a
    // star is at 10. The shot hits one of them, and a friend on the very point does not stop it.
    const Case cases[] = {
        {"unit at 7", 7.0f, 0, 0, false, 12, 0, 0},
        {"unit at 7.01 is missed", 7.01f, 0, 0, false, 0, 0, 0},
        {"building at 27", 0, 27.0f, 0, false, 0, 2, 0},
        {"building at 27.01 is missed", 0, 27.01f, 0, false, 0, 0, 0},
        {"star at 38", 0, 0, 38.0f, false, 0, 0, 12},
        {"star at 38.01 is missed", 0, 0, 38.01f, false, 0, 0, 0},
        {"the unit before the building", 5.0f, 20.0f, 10.0f, false, 12, 0, 0},
        {"the building before the star", 0, 20.0f, 10.0f, true, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = empty_flat_game();
        if (c.unit_d > 0) add_unit(g, 1, UnitType::Triangle, kX + c.unit_d, kY);
        if (c.friend_on_point) add_unit(g, 0, UnitType::Square, kX, kY);
        if (c.building_d > 0) add_building(g, 1, BuildingKind::Hematite, kX, kY + c.building_d);
        if (c.star_d > 0) add_star(g, StarTier::Weak, kX - c.star_d, kY);
        landing_shot(0, kX, kY);
        advance();
        EXPECT_TRUE(g.projectiles.empty());
        for (const Unit& u : g.units) {
            // The scene can hold a Triangle and a Square, so the loss is taken from each type's
            // own base hp.
            const int32_t loss = kUnitBaseHp[idx(u.unit_type)] - u.hp;
            EXPECT_EQ(loss, u.owner == 1 ? c.unit_loss : 0);
        }
        if (c.building_d > 0) {
            EXPECT_EQ(kBuildingMaxHp - g.buildings[0].hp, c.building_loss);
        }
        if (c.star_d > 0) {
            EXPECT_EQ(kStarMaxHp[0] - g.stars[0].hp, c.star_loss);
            // A star is provoked by being hit, not by a shot that lands near it or strikes
            // something else.
            EXPECT_EQ(g.stars[0].is_aggroed, c.star_loss > 0);
        }
    }
}

TEST_F(Ranged, SeatShotHillFactor) {
    struct Case {
        bool from_hill;
        bool unit_on_hill;
        int32_t loss;
    };
    // Shooting down from a hill gives 12 x 1.25 = 15, shooting up at one 12 x 0.75 = 9. With both
    // on hills there is no factor at all; multiplying the two would give 11.25.
    for (const Case c : {Case{false, false, 12}, Case{true, false, 15}, Case{false, true, 9}, Case{true, true, 12}}) {
        SCOPED_TRACE(c.from_hill * 2 + c.unit_on_hill);
        g = empty_flat_game();
        if (c.unit_on_hill) set_terrain(g, kX + 3, kY, TerrainCell::Hill);
        add_unit(g, 1, UnitType::Circle, kX + 3, kY);
        landing_shot(0, kX, kY).from_hill = c.from_hill;
        advance();
        EXPECT_EQ(60 - g.units[0].hp, c.loss);
    }
}

TEST_F(Ranged, SplashHalfDamage) {
    // The unit that is hit takes the full 12 and no splash on top. Other enemies within the radius
    // of the landing point take half.
    const EntityId hit = add_unit(g, 1, UnitType::Square, kX + 2, kY).id;
    const EntityId near = add_unit(g, 1, UnitType::Circle, kX + 20, kY).id;
    const EntityId own = add_unit(g, 0, UnitType::Circle, kX, kY + 10).id;  // the shooter's seat
    const EntityId far = add_unit(g, 1, UnitType::Circle, kX - 25.01f, kY).id;
    // Exactly on the radius, so still splashed, unlike the unit at 25.01.
    const EntityId rim = add_unit(g, 1, UnitType::Circle, kX, kY - 25).id;
    Projectile& p = landing_shot(0, kX, kY);
    p.splash = true;
    p.splash_radius = 25.0f;
    advance();
    // Looked up by id so the checks do not rely on the order of units; -1 means the unit is gone.
    const auto hp = [&](EntityId id) {
        for (const Unit& u : g.units)
            if (u.id == id) return u.hp;
        return -1;
    };
    EXPECT_EQ(hp(hit), 100 - 12);
    EXPECT_EQ(hp(near), 60 - 6);
    EXPECT_EQ(hp(own), 60);
    EXPECT_EQ(hp(far), 60);
    EXPECT_EQ(hp(rim), 60 - 6);

    // The splash flag without a radius, and a radius without the flag, splash nothing.
    for (const bool flag : {true, false}) {
        g = empty_flat_game();
        add_unit(g, 1, UnitType::Square, kX + 2, kY);
        add_unit(g, 1, UnitType::Circle, kX + 20, kY);
        Projectile& q = landing_shot(0, kX, kY);
        q.splash = flag;
        q.splash_radius = flag ? 0.0f : 25.0f;
        advance();
        EXPECT_EQ(g.units[0].hp, 88);
        EXPECT_EQ(g.units[1].hp, 60);
    }
}

TEST_F(Ranged, StarShots) {
    struct Case {
        float radius;
        float other_d;
        bool splashed;
    };
    // A radius of zero or less falls back to 25, as the first three cases show; a positive one is
    // used as given. The unit at 6 is inside all of these radii, so the third unit alone depends
    // on the case.
    for (const Case c : {Case{0.0f, 25.0f, true}, Case{0.0f, 25.01f, false}, Case{-3.0f, 24.0f, true},
                         Case{10.0f, 12.0f, false}, Case{40.0f, 39.0f, true}}) {
        SCOPED_TRACE(c.radius);
        g = empty_flat_game();
        add_unit(g, 1, UnitType::Square, kX + 4, kY);  // nearest, of any seat: hit in full
        add_unit(g, 0, UnitType::Square, kX + 6, kY);  // within 7 but farther: splash only
        add_unit(g, 1, UnitType::Square, kX, kY + c.other_d);
        add_building(g, 0, BuildingKind::Hematite, kX, kY - 10);  // never hit by a star's shot
        // A star has no seat, so units of both seats are hit and splashed: 30 in full, 15 as
        // splash. Setting the radius is enough here; the splash flag is not touched.
        landing_shot(std::nullopt, kX, kY, 30).splash_radius = c.radius;
        advance();
        EXPECT_EQ(g.units[0].hp, 70);
        EXPECT_EQ(g.units[1].hp, 85);
        EXPECT_EQ(g.units[2].hp, c.splashed ? 85 : 100);
        EXPECT_EQ(g.buildings[0].hp, kBuildingMaxHp);
    }
    // Nothing within 7: lost, whatever stands within 27.
    g = empty_flat_game();
    add_building(g, 0, BuildingKind::Hematite, kX + 5, kY);
    add_star(g, StarTier::Weak, kX - 5, kY);
    // Just beyond the reach of 7. It takes no splash either, because a star's shot that hits
    // nothing does not burst.
    add_unit(g, 0, UnitType::Square, kX + 7.5f, kY);
    landing_shot(std::nullopt, kX, kY, 30);
    advance();
    EXPECT_EQ(g.buildings[0].hp, kBuildingMaxHp);
    EXPECT_EQ(g.stars[0].hp, kStarMaxHp[0]);
    EXPECT_EQ(g.units[0].hp, 100);
}

TEST_F(Ranged, StarAggroByTheLastShotThenMelee) {
    add_star(g, StarTier::Weak, kX, kY);
    landing_shot(0, kX + 1, kY);
    // Both shots land in the same tick and are handled in list order, so the second one decides
    // the seat.
    landing_shot(1, kX - 1, kY);
    advance();
    EXPECT_EQ(g.stars[0].hp, kStarMaxHp[0] - 24);
    EXPECT_TRUE(g.stars[0].is_aggroed);
    EXPECT_EQ(g.stars[0].aggro_seat, 1U);
    // A melee strike later in the tick overrides.
    add_unit(g, 0, UnitType::Triangle, kX + 30, kY);
    // The Triangle was added after the last rebuild and has to be in the grids before melee looks
    // for strikers and targets.
    rebuild_combat_grids(g);
    resolve_melee(g, levels);
    EXPECT_EQ(g.stars[0].aggro_seat, 0U);
    EXPECT_EQ(g.stars[0].hp, kStarMaxHp[0] - 24 - 15);
}

TEST_F(Ranged, ArrowVolleyHitHitMiss) {
    add_building(g, 1, BuildingKind::ArrowTower, kX, kY);
    add_unit(g, 0, UnitType::Square, kX + 100, kY);
    rebuild_combat_grids(g);
    fire_arrow_towers(g);
    ASSERT_EQ(g.projectiles.size(), 3U);
    for (uint32_t k = 0; k < 3; ++k) {
        const Projectile& a = g.projectiles[k];
        // The arrows fly parallel without jitter, starting 3.5 apart, and each goes one move
        // farther than the last. They come down at x offsets of about 100, 106.7 and 113.3.
        EXPECT_EQ(a.ticks_left, 15U + k);
        EXPECT_EQ(a.damage, 15);
        EXPECT_EQ(a.building_factor, 1.0f);
        EXPECT_EQ(a.source_seat, 1U);
        EXPECT_FLOAT_EQ(a.position.y, kY + (static_cast<float>(k) - 1.0f) * 3.5f);
        EXPECT_EQ(a.velocity, (Vec2{kProjectileSpeed, 0.0f}));
    }
    EXPECT_EQ(g.buildings[0].tower_cooldown, 23U);
    // With reach 7 and the unit at 100, the first arrow lands 3.5 away and the second about 6.7,
    // so both hit for 15. The third lands over 13 away and misses.
    const int32_t expected[] = {85, 70, 70};
    for (int i = 0; i < 14; ++i) advance();
    EXPECT_EQ(g.units[0].hp, 100);
    for (const int32_t hp : expected) {
        advance();
        EXPECT_EQ(g.units[0].hp, hp);
    }
    EXPECT_TRUE(g.projectiles.empty());
}

TEST_F(Ranged, TowerReadinessAndRange) {
    struct Case {
        const char* name;
        float distance;
        int32_t hp;
        uint32_t cooldown;
        bool fires;
        uint32_t cooldown_after;
    };
    // Range 180 includes its limit. The cooldown counts down even on a destroyed tower, and stays
    // at 0 instead of wrapping. Firing needs hp above 0, a cooldown of 0 and an enemy in range.
    const Case cases[] = {
        {"enemy at 180", 180.0f, 800, 0, true, 23},    {"enemy at 180.01", 180.01f, 800, 0, false, 0},
        {"cooling down", 50.0f, 800, 5, false, 4},     {"destroyed", 50.0f, 0, 0, false, 0},
        {"destroyed, cooling", 50.0f, 0, 2, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = empty_flat_game();
        Building& t = add_building(g, 1, BuildingKind::ArrowTower, kX, kY);
        t.hp = c.hp;
        t.tower_cooldown = c.cooldown;
        add_unit(g, 1, UnitType::Square, kX + 10, kY);  // its own seat's: never a target
        add_unit(g, 0, UnitType::Square, kX, kY + c.distance);
        rebuild_combat_grids(g);
        fire_arrow_towers(g);
        EXPECT_EQ(g.projectiles.size(), c.fires ? 3U : 0U);
        EXPECT_EQ(g.buildings[0].tower_cooldown, c.cooldown_after);
    }
}

TEST_F(Ranged, TowerBallisticsLeads) {
    // The buff belongs to the tower's seat, not to the target's.
    g.buffs[1].ballistics = true;
    add_building(g, 1, BuildingKind::ArrowTower, kX, kY);
    Unit& u = add_unit(g, 0, UnitType::Square, kX + 100, kY);
    u.prev_y = u.y - 2.0f;  // moving +y by 2 a tick
    rebuild_combat_grids(g);
    fire_arrow_towers(g);
    ASSERT_EQ(g.projectiles.size(), 3U);
    // Aim (1100, 1000 + 2 x 100 / 6.6675).
    const float ay = 2.0f * (100.0f / kProjectileSpeed);
    EXPECT_NEAR(angle_of(g.projectiles[1].velocity), std::atan2(ay, 100.0f), 1e-5f);
    EXPECT_EQ(g.projectiles[0].ticks_left, 16U) << "ceil(104.4 / 6.6675)";
}

TEST(RangedMatch, CircleLinesTradeToADraw) {
    // Three Circles a side, pair by pair 100 apart: 12 per shot, a volley every 18 ticks,
    // 15 flight ticks, so the fifth hit lands on everyone at tick 72 + 14.
    Game g = empty_flat_game(2, WinCondition::EliminateAllUnits);
    for (int i = 0; i < 3; ++i) {
        // With 30 between pairs, the opposite Circle at 100 is nearest; the next is in range too,
        // but at 104.4. Jitter moves a landing by about 4 at most, so each shot hits its own
        // opponent.
        const float x = kX + 30.0f * static_cast<float>(i);
        add_unit(g, 0, UnitType::Circle, x, kY);
        add_unit(g, 1, UnitType::Circle, x, kY + 100.0f);
    }
    GameRng hand = g.rng;
    // The bound of 300 ends the loop should the match fail to finish.
    while (g.is_running() && g.tick < 300) {
        advance_tick(g);
        // Tick 85 has just been completed, so four hits have landed: 60 - 4 x 12 = 12. The fifth
        // lands on both sides during tick 86, which ends the match as a draw and leaves the
        // counter at 87.
        if (g.tick == 86) {
            for (const Unit& u : g.units) EXPECT_EQ(u.hp, 12);
        }
    }
    EXPECT_EQ(g.outcome, kOutcomeDraw);
    EXPECT_EQ(g.tick, 87U);
    EXPECT_EQ(g.elimination_tick[0], 86U);
    EXPECT_EQ(g.elimination_tick[1], 86U);
    EXPECT_TRUE(g.units.empty());
    // Volleys leave at ticks 0, 18, 36, 54 and 72. A sixth would come at tick 90, after the match
    // is over.
    for (int i = 0; i < 6 * 5; ++i) hand.next_u32();
    EXPECT_EQ(g.rng, hand) << "one word per volley: six Circles, five volleys each";
}
