/*
 * Checks how stars treat units: keeping or dropping aggro, moving, striking, firing volleys and
 * pulsing. The fixture drives single passes on an emptied match, or chains the five in tick order,
 * where aggro dropped by the first pass already changes what the later ones do. Passes find units
 * through g.unit_grid_moved, so the helpers refill that grid first. What lasts from one pass to
 * the next sits in the star: its position, aggro flag and seat, three cooldowns and the pulse
 * charge. The last test takes the same behaviour through advance_tick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "game.h"
#include "star.h"
#include "test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A flat two-seat match emptied of units and stars, so each test places its own.
struct StarPasses : ::testing::Test {
    Game g = flat_game(2);

    // Tests also call this by hand to start each case of a loop afresh. It clears the lists only;
    // terrain keeps what the previous case painted, so cases that set hills or mountains refill it
    // themselves.
    void SetUp() override {
        g.units.clear();
        g.stars.clear();
        g.projectiles.clear();
    }

    // The returned reference points into g.stars, and the next push_back may reallocate that
    // vector, so finish with it before adding another star.
    Star& add_star(StarTier tier, float x, float y, std::optional<uint8_t> aggro = std::nullopt) {
        g.stars.push_back(new_star(g.next_entity_id++, tier, x, y));
        Star& s = g.stars.back();
        if (aggro) {
            s.is_aggroed = true;
            s.aggro_seat = *aggro;
        }
        return s;
    }

    void regrid() { rebuild_unit_grid(g.unit_grid_moved, g.units); }

    // The five passes in the order of the tick, on a fresh grid.
    void run_passes() {
        // One grid serves all five passes. It holds indices into g.units, so units must not be
        // added, removed or moved until the last pass is done.
        regrid();
        drop_star_aggro(g.stars, g.units, g.unit_grid_moved);
        move_stars(g.stars, g.units, g.map, g.unit_grid_moved);
        resolve_star_melee(g.stars, g.units, g.map, g.unit_grid_moved);
        fire_star_volleys(g.stars, g.units, g.map, g.unit_grid_moved, g.projectiles);
        fire_star_pulses(g.stars, g.units, g.unit_grid_moved);
    }
    void move() {
        regrid();
        move_stars(g.stars, g.units, g.map, g.unit_grid_moved);
    }
    void melee() {
        regrid();
        resolve_star_melee(g.stars, g.units, g.map, g.unit_grid_moved);
    }
    void volley() {
        regrid();
        fire_star_volleys(g.stars, g.units, g.map, g.unit_grid_moved, g.projectiles);
    }
    void pulse() {
        regrid();
        fire_star_pulses(g.stars, g.units, g.unit_grid_moved);
    }
};

float angle_of(Vec2 v) { return std::atan2(v.y, v.x); }
float length_of(Vec2 v) { return std::hypot(v.x, v.y); }

}  // namespace

// Aggro is judged around the home, not around the star.
TEST_F(StarPasses, AggroKeptOnlyByAggroSeatNearHome) {
    struct Case {
        const char* what;
        uint8_t owner;
        float ux;
        bool kept;
    };
    // The limit is inclusive: 1200 - 1000 = 200 keeps aggro, 200.01 loses it. A unit of seat 1
    // only 100 away does not count, because the aggro is on seat 0.
    const Case cases[] = {
        {"aggro seat exactly 200 from home", 0, 1200.0f, true},
        {"aggro seat just beyond 200", 0, 1200.01f, false},
        {"only another seat near home", 1, 1100.0f, false},
    };
    for (const Case& c : cases) {
        SetUp();
        add_star(StarTier::Medium, 1000, 1000, 0);
        add_unit(g, c.owner, UnitType::Square, c.ux, 1000);
        regrid();
        drop_star_aggro(g.stars, g.units, g.unit_grid_moved);
        EXPECT_EQ(g.stars[0].is_aggroed, c.kept) << c.what;
        EXPECT_EQ(g.stars[0].aggro_seat, 0) << c.what << ": the seat is kept even when aggro drops";
    }
}

TEST_F(StarPasses, AggroDroppedBesideTheStarFarFromHomeAndWalksHomeAtOnce) {
    Star& s = add_star(StarTier::Strong, 1000, 1000, 0);
    // Only the position changes; the home stays at 1000. The unit is 5 from the star but 305 from
    // the home, so the first pass drops aggro and the movement pass right after it takes the step
    // back to 1299.
    s.x = 1300;
    Unit& u = add_unit(g, 0, UnitType::Square, 1305, 1000);
    run_passes();
    EXPECT_FALSE(g.stars[0].is_aggroed);
    EXPECT_EQ(g.stars[0].x, 1299.0f) << "steps toward home in the same tick";
    EXPECT_EQ(g.stars[0].y, 1000.0f);
    EXPECT_EQ(u.hp, 100) << "a calm star does not strike";
    EXPECT_TRUE(g.projectiles.empty());
}

TEST_F(StarPasses, ChaseTargetIsNearestToStarAmongUnitsNearHome) {
    Star& s = add_star(StarTier::Weak, 1000, 1000, 0);
    s.x = 1150;
    add_unit(g, 0, UnitType::Square, 1205, 1000);  // 55 from the star but 205 from home
    add_unit(g, 1, UnitType::Square, 1150, 1055);  // nearer, wrong seat
    add_unit(g, 0, UnitType::Square, 1150, 1060);  // 60 from the star, 161.6 from home
    // The first unit fails the limit around the home and the second has the wrong seat. The star
    // steps 1 toward the third, which at 60 is still outside the melee reach of 51.
    move();
    EXPECT_EQ(g.stars[0].x, 1150.0f);
    EXPECT_EQ(g.stars[0].y, 1001.0f);
}

TEST_F(StarPasses, ChaseStopsWithinMeleeReach) {
    struct Case {
        float dist;
        float expect_x;
    };
    // At exactly 51 the star stands still; at 51.01 it takes a whole step of 1, not just the
    // missing 0.01.
    for (const Case c : {Case{51.0f, 1000.0f}, Case{51.01f, 1001.0f}, Case{150.0f, 1001.0f}}) {
        SetUp();
        add_star(StarTier::Medium, 1000, 1000, 0);
        add_unit(g, 0, UnitType::Square, 1000 + c.dist, 1000);
        move();
        EXPECT_NEAR(g.stars[0].x, c.expect_x, 1e-4f) << c.dist;
        EXPECT_EQ(g.stars[0].y, 1000.0f) << c.dist;
    }
}

TEST_F(StarPasses, AggroedStarWithoutCandidateStaysAwayFromHome) {
    Star& s = add_star(StarTier::Medium, 1000, 1000, 0);
    s.x = 1100;
    add_unit(g, 0, UnitType::Square, 1500, 1000);  // beyond the leash
    // The pass that drops aggro does not run here. While aggroed and without a unit near its home,
    // the star neither chases nor walks back.
    move();
    EXPECT_EQ(g.stars[0].x, 1100.0f);
}

TEST_F(StarPasses, CalmStarWalksHomeUntilWithinTwo) {
    struct Case {
        float offset;
        float expect;
    };
    // An offset of 2 counts as home, and 2.5 still takes a whole step to 1001.5. Without this
    // margin, steps of 1 could overshoot and swing around the home point.
    for (const Case c : {Case{2.0f, 1002.0f}, Case{2.5f, 1001.5f}, Case{-40.0f, 961.0f}}) {
        SetUp();
        Star& s = add_star(StarTier::Weak, 1000, 1000);
        s.x = 1000 + c.offset;
        move();
        EXPECT_EQ(g.stars[0].x, c.expect) << c.offset;
    }
}

TEST_F(StarPasses, StepRefusedIntoMountainOrOffTheGrid) {
    struct Case {
        const char* what;
        float x;
        float home_x;
        bool mountain_ahead;
        float expect;
    };
    // A step is judged by the cell it would end in, with cells 20 wide. 1019.5 + 1 = 1020.5 enters
    // the mountain cell and is refused; 1018 + 1 stays outside it. Below zero the column is cut
    // toward zero: -0.5 / 20 is still 0, while -20.5 / 20 = -1.025 gives -1, off the grid.
    const Case cases[] = {
        {"into a mountain cell", 1019.5f, 1100.0f, true, 1019.5f},
        {"beside the mountain within its own cell", 1018.0f, 1100.0f, true, 1019.0f},
        {"just below zero is still the first column", 0.5f, -60.0f, false, -0.5f},
        {"off the grid", -19.5f, -60.0f, false, -19.5f},
    };
    for (const Case& c : cases) {
        SetUp();
        std::fill(g.map.terrain.begin(), g.map.terrain.end(), TerrainCell::Ground);
        if (c.mountain_ahead) set_terrain(g, 1030, 1010, TerrainCell::Mountain);
        Star& s = add_star(StarTier::Weak, c.home_x, 1010);
        s.x = c.x;
        move();
        EXPECT_EQ(g.stars[0].x, c.expect) << c.what;
        EXPECT_EQ(g.stars[0].y, 1010.0f) << c.what;
    }
}

TEST_F(StarPasses, MeleeDamageByTierAndHill) {
    struct Case {
        StarTier tier;
        bool star_high;
        bool target_high;
        int32_t damage;
        int32_t splash;
    };
    // Base damage is 40, 25 and 15 from Strong to Weak. Striking downhill multiplies it by 1.25,
    // uphill by 0.75, and equal height leaves it alone. Fractions are cut, so 25 * 0.75 = 18.75
    // gives 18. Splash is half of that result, cut again: 25 / 2 = 12.
    const Case cases[] = {
        {StarTier::Strong, true, false, 50, 25}, {StarTier::Strong, false, true, 30, 15},
        {StarTier::Strong, true, true, 40, 20},  {StarTier::Medium, false, false, 25, 12},
        {StarTier::Medium, false, true, 18, 9},  {StarTier::Weak, true, false, 18, 9},
        {StarTier::Weak, false, false, 15, 7},
    };
    for (const Case& c : cases) {
        SetUp();
        std::fill(g.map.terrain.begin(), g.map.terrain.end(), TerrainCell::Ground);
        if (c.star_high) set_terrain(g, 1010, 1010, TerrainCell::Hill);
        if (c.target_high) set_terrain(g, 1030, 1010, TerrainCell::Hill);
        add_star(c.tier, 1010, 1010, 0);
        const int32_t hp = 1000;
        add_unit(g, 0, UnitType::Square, 1030, 1010, hp);      // the target
        add_unit(g, 1, UnitType::Circle, 1010, 980, hp);       // nearer than 51, other seat
        add_unit(g, 0, UnitType::Square, 959, 1010, hp);       // exactly 51
        add_unit(g, 0, UnitType::Square, 1010, 1061.01f, hp);  // just beyond
        melee();
        // References are taken only after the last add_unit, because growing g.units may move its
        // elements and leave earlier references dangling.
        const Unit& target = g.units[0];
        const Unit& other_seat = g.units[1];
        const Unit& own_seat = g.units[2];
        const Unit& beyond = g.units[3];
        const int t = static_cast<int>(idx(c.tier));
        EXPECT_EQ(target.hp, hp - c.damage) << t << c.star_high << c.target_high;
        EXPECT_EQ(other_seat.hp, hp - c.splash) << t << c.star_high << c.target_high;
        // Splash is measured from the star and spares no seat: this unit is 71 from the target but
        // exactly 51 from the star. The target itself takes no splash on top of its damage.
        EXPECT_EQ(own_seat.hp, hp - c.splash) << t << c.star_high << c.target_high;
        EXPECT_EQ(beyond.hp, hp) << t;
        EXPECT_EQ(g.stars[0].melee_cooldown, 18U);
    }
}

TEST_F(StarPasses, MeleeTargetsOnlyTheAggroSeat) {
    add_star(StarTier::Medium, 1000, 1000, 1);
    Unit& wrong_seat = add_unit(g, 0, UnitType::Square, 1010, 1000);
    melee();
    EXPECT_EQ(wrong_seat.hp, 100) << "no target of the aggro seat, so no splash either";
    EXPECT_EQ(g.stars[0].melee_cooldown, 0U) << "tries again next tick";
}

TEST_F(StarPasses, MeleeCooldownRunsEvenWhenCalm) {
    add_star(StarTier::Medium, 1000, 1000, 0);
    Unit& u = add_unit(g, 0, UnitType::Square, 1020, 1000, 10000);
    std::vector<int> strikes;
    for (int pass = 0; pass < 40; ++pass) {
        const int32_t before = g.units[0].hp;
        melee();
        if (g.units[0].hp != before) strikes.push_back(pass);
    }
    // A strike sets the cooldown to 18. Passes 1 to 18 count it down to 0 and pass 19 strikes
    // again, so the period is 19, not 18.
    EXPECT_EQ(strikes, (std::vector<int>{0, 19, 38}));
    EXPECT_EQ(u.hp, 10000 - 3 * 25);

    g.stars[0].is_aggroed = false;
    g.stars[0].melee_cooldown = 5;
    melee();
    EXPECT_EQ(g.stars[0].melee_cooldown, 4U);
}

TEST_F(StarPasses, MeleeAndPulseSaturateHitPoints) {
    add_star(StarTier::Strong, 1000, 1000, 0).pulse_charge = 119;
    // Ten above the lowest int32_t, both the strike of 40 and the splash of 20 would overflow,
    // which is undefined for signed integers. The subtraction has to stop at the minimum.
    add_unit(g, 0, UnitType::Square, 1010, 1000, 0).hp = std::numeric_limits<int32_t>::min() + 10;
    add_unit(g, 1, UnitType::Square, 990, 1000, 0).hp = std::numeric_limits<int32_t>::min() + 10;
    melee();
    pulse();
    EXPECT_EQ(g.units[0].hp, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(g.units[1].hp, std::numeric_limits<int32_t>::min());
}

TEST_F(StarPasses, VolleyShapeByTier) {
    struct Case {
        StarTier tier;
        std::vector<float> angles;
        int32_t damage;
    };
    // Angles are offsets in radians from the line to the target. Neighbouring shots are 0.15 apart
    // and centred on that line, so two shots straddle it and three send one straight along it.
    const Case cases[] = {
        {StarTier::Medium, {-0.075f, 0.075f}, 18},
        {StarTier::Strong, {-0.15f, 0.0f, 0.15f}, 30},
    };
    for (const Case& c : cases) {
        for (const bool high : {false, true}) {
            SetUp();
            std::fill(g.map.terrain.begin(), g.map.terrain.end(), TerrainCell::Ground);
            if (high) set_terrain(g, 1000, 1000, TerrainCell::Hill);
            add_star(c.tier, 1000, 1000, 0);
            add_unit(g, 1, UnitType::Square, 1030, 1000);  // nearer, wrong seat
            // Offsets of 60 and 80 give a distance of 100, and 100 / 6.6675 = 14.998 rounds up to
            // 15 ticks of flight.
            add_unit(g, 0, UnitType::Square, 1060, 1080);  // 100 away
            volley();
            ASSERT_EQ(g.projectiles.size(), c.angles.size());
            const float base = std::atan2(80.0f, 60.0f);
            for (size_t j = 0; j < c.angles.size(); ++j) {
                const Projectile& p = g.projectiles[j];
                EXPECT_EQ(p.position, (Vec2{1000, 1000}));
                EXPECT_NEAR(angle_of(p.velocity) - base, c.angles[j], 1e-5f) << j;
                EXPECT_NEAR(length_of(p.velocity), 6.6675f, 1e-5f);
                EXPECT_EQ(p.damage, c.damage);
                EXPECT_EQ(p.ticks_left, 15U) << "ceil(100 / 6.6675)";
                EXPECT_EQ(p.building_factor, 1.0f);
                EXPECT_EQ(p.splash_radius, 25.0f);
                EXPECT_TRUE(p.splash);
                EXPECT_FALSE(p.source_seat);
                // The hill does not change the damage stored at launch; the shot only carries the
                // flag.
                EXPECT_EQ(p.from_hill, high);
            }
            EXPECT_EQ(g.stars[0].volley_cooldown, 24U);
        }
    }
}

TEST_F(StarPasses, VolleyFlightTicksAndReach) {
    struct Case {
        float dist;
        std::optional<uint32_t> ticks;  // absent: nothing fired
    };
    // The reach of 120 is inclusive: 120 / 6.6675 = 17.998 gives 18 ticks, while 121 fires
    // nothing. At 0 and 0.005 the target is too close to give a direction. When nothing is fired
    // the cooldown stays 0, so the star can try again on the next pass.
    const Case cases[] = {{2.0f, 1U}, {6.0f, 1U}, {7.0f, 2U}, {120.0f, 18U}, {121.0f, std::nullopt},
                          {0.0f, std::nullopt}, {0.005f, std::nullopt}};
    for (const Case& c : cases) {
        SetUp();
        add_star(StarTier::Strong, 1000, 1000, 0);
        add_unit(g, 0, UnitType::Square, 1000, 1000 + c.dist);
        volley();
        if (!c.ticks) {
            EXPECT_TRUE(g.projectiles.empty()) << c.dist;
            EXPECT_EQ(g.stars[0].volley_cooldown, 0U) << c.dist;
            continue;
        }
        ASSERT_EQ(g.projectiles.size(), 3U) << c.dist;
        for (const Projectile& p : g.projectiles) EXPECT_EQ(p.ticks_left, *c.ticks) << c.dist;
    }
}

TEST_F(StarPasses, VolleyCooldownAndWhoMayFire) {
    add_star(StarTier::Medium, 1000, 1000, 0);
    add_star(StarTier::Weak, 1200, 1000, 0).volley_cooldown = 3;
    add_star(StarTier::Strong, 1400, 1000).volley_cooldown = 3;  // calm
    // Each star gets a unit 50 away, well within the reach of 120, so a star that stays silent
    // does not do so for want of a target.
    for (float x : {1000.0f, 1200.0f, 1400.0f}) add_unit(g, 0, UnitType::Square, x + 50, 1000, 100000);
    std::vector<int> fired;
    for (int pass = 0; pass < 60; ++pass) {
        const size_t before = g.projectiles.size();
        volley();
        if (g.projectiles.size() != before) fired.push_back(pass);
    }
    // A volley sets the cooldown to 24; 24 passes count it down and the next one fires, which
    // makes a period of 25. Nothing here advances the projectiles, so three volleys of two add up
    // to 6.
    EXPECT_EQ(fired, (std::vector<int>{0, 25, 50})) << "only the aggroed Medium star fires";
    EXPECT_EQ(g.projectiles.size(), 6U);
    // The cooldown runs down from 3 even on stars that may not fire, whether Weak or calm.
    EXPECT_EQ(g.stars[1].volley_cooldown, 0U);
    EXPECT_EQ(g.stars[2].volley_cooldown, 0U);
}

TEST_F(StarPasses, FirstPulseOnTheFourHundredFiftiethAggroedPass) {
    struct Case {
        StarTier tier;
        int first_pulse;  // 1-based pass
        float radius;
        int32_t damage;
        uint32_t cooldown;
    };
    // A new star waits out its full cooldown before it charges: 300 + 150 = 450 passes for Medium,
    // 240 + 120 = 360 for Strong. A pulse restores the cooldown, so the second one takes just as
    // long, and the loop ends on that very pass.
    for (const Case c : {Case{StarTier::Medium, 450, 90.0f, 35, 300}, Case{StarTier::Strong, 360, 120.0f, 70, 240}}) {
        SetUp();
        add_star(c.tier, 1000, 1000, 0);
        const int32_t hp = 1000;
        add_unit(g, 1, UnitType::Square, 1000 + c.radius, 1000, hp);  // at the edge, any seat
        add_unit(g, 0, UnitType::Circle, 1000, 1010, hp);
        add_unit(g, 0, UnitType::Square, 1000, 1000 + c.radius + 0.01f, hp);
        const Unit& edge = g.units[0];
        const Unit& inside = g.units[1];
        const Unit& beyond = g.units[2];
        std::vector<int> pulses;
        for (int pass = 1; pass <= 2 * c.first_pulse; ++pass) {
            const int32_t before = edge.hp;
            pulse();
            if (edge.hp != before) pulses.push_back(pass);
            // Waiting and charging do not overlap: the pass that brings the cooldown to 0 adds no
            // charge, and the one after it brings the charge to 1.
            if (pass == static_cast<int>(c.cooldown)) {
                EXPECT_EQ(g.stars[0].pulse_cooldown, 0U);
                EXPECT_EQ(g.stars[0].pulse_charge, 0U);
            }
            if (pass == static_cast<int>(c.cooldown) + 1) {
                EXPECT_EQ(g.stars[0].pulse_charge, 1U);
            }
        }
        EXPECT_EQ(pulses, (std::vector<int>{c.first_pulse, 2 * c.first_pulse}));
        EXPECT_EQ(edge.hp, hp - 2 * c.damage);
        EXPECT_EQ(inside.hp, hp - 2 * c.damage);
        EXPECT_EQ(beyond.hp, hp);
        EXPECT_EQ(g.stars[0].pulse_charge, 0U);
        EXPECT_EQ(g.stars[0].pulse_cooldown, c.cooldown);
    }
}

TEST_F(StarPasses, LosingAggroResetsChargeButNotCooldown) {
    Star& s = add_star(StarTier::Medium, 1000, 1000, 0);
    // With no cooldown to wait out, the first pass already charges. No unit is placed, which shows
    // that charging needs aggro but no target.
    s.pulse_cooldown = 0;
    for (int pass = 0; pass < 101; ++pass) pulse();
    EXPECT_EQ(g.stars[0].pulse_charge, 101U) << "started at 1, then 100 ticks of charging";
    g.stars[0].is_aggroed = false;
    pulse();
    EXPECT_EQ(g.stars[0].pulse_charge, 0U);
    EXPECT_EQ(g.stars[0].pulse_cooldown, 0U);
    g.stars[0].is_aggroed = true;
    pulse();
    EXPECT_EQ(g.stars[0].pulse_charge, 1U);

    // A calm star keeps its cooldown where it was.
    g.stars[0].is_aggroed = false;
    g.stars[0].pulse_cooldown = 120;
    pulse();
    // The melee and volley cooldowns run down on calm stars as well; this one stands still until
    // aggro returns.
    EXPECT_EQ(g.stars[0].pulse_cooldown, 120U);
}

TEST_F(StarPasses, WeakStarNeverCharges) {
    add_star(StarTier::Weak, 1000, 1000, 0);
    Unit& u = add_unit(g, 0, UnitType::Square, 1060, 1000);
    // 500 passes exceed the 450 a Medium star needs for its first pulse, and at 60 the unit would
    // be inside that star's radius of 90.
    for (int pass = 0; pass < 500; ++pass) pulse();
    EXPECT_EQ(g.stars[0].pulse_charge, 0U);
    EXPECT_EQ(g.stars[0].pulse_cooldown, 0U);
    EXPECT_EQ(u.hp, 100);
}

TEST_F(StarPasses, CalmStarDoesNothing) {
    // This is a copy, not a reference, so comparing the whole star with it later also shows that
    // its position and cooldowns stayed as they were.
    const Star fresh = add_star(StarTier::Strong, 1000, 1000);
    for (float dx : {0.0f, 20.0f, 45.0f, 100.0f}) {
        add_unit(g, 0, UnitType::Square, 1000 + dx, 1000);
        add_unit(g, 1, UnitType::Circle, 1000, 1000 - dx);
    }
    const std::vector<Unit> units = g.units;
    for (int pass = 0; pass < 500; ++pass) run_passes();
    EXPECT_EQ(g.stars[0], fresh);
    EXPECT_EQ(g.units, units);
    EXPECT_TRUE(g.projectiles.empty());
}

TEST_F(StarPasses, DeadStarsInListOrder) {
    // Hit points of 0 or less count as dead, while 1 is still alive and is left out of the result.
    add_star(StarTier::Strong, 10, 20).hp = 0;
    add_star(StarTier::Weak, 30, 40).hp = 1;
    add_star(StarTier::Medium, 50, 60).hp = -7;
    add_star(StarTier::Weak, 70, 80).hp = std::numeric_limits<int32_t>::min();
    std::vector<DeadStar> dead{DeadStar{}};  // replaced, not appended to
    dead_stars(g.stars, dead);
    EXPECT_EQ(dead, (std::vector<DeadStar>{{10, 20, StarTier::Strong}, {50, 60, StarTier::Medium},
                                           {70, 80, StarTier::Weak}}));
}

// Garbage positions must neither fault nor touch anything out of range.
TEST_F(StarPasses, NonFinitePositionsAreHarmless) {
    for (float bad : {kNaN, kInf, -kInf}) {
        SetUp();
        // This star has a bad home as well as a bad position. The next one keeps a sound home and
        // only its position is bad.
        add_star(StarTier::Strong, bad, 1000, 0);
        Star& s = add_star(StarTier::Medium, 1000, 1000, 0);
        s.x = bad;
        // The third star is sound and has a unit 10 away, so it must go on fighting while the bad
        // entries share its lists and grid.
        add_star(StarTier::Medium, 1500, 1500, 0).pulse_charge = 149;
        add_unit(g, 0, UnitType::Square, bad, bad);
        add_unit(g, 0, UnitType::Square, 1500, bad);
        add_unit(g, 0, UnitType::Square, 1510, 1500);
        for (int pass = 0; pass < 3; ++pass) EXPECT_NO_THROW(run_passes()) << bad;
        EXPECT_LT(g.units[2].hp, 100) << "the sound star still fights";
    }
}

// The star passes inside the full tick: a Medium star provoked during tick 0
// strikes, fires and pulses at the units of the seat that provoked it.
TEST(StarTick, ProvokedStarFightsThroughTheTick) {
    Game g = flat_game(2);
    g.units.clear();
    g.stars.clear();
    g.projectiles.clear();
    g.stars.push_back(new_star(g.next_entity_id++, StarTier::Medium, 1250, 1250));
    // Big hit points keep both alive; both stand clear of the star's push.
    const int32_t hp = 100000;
    add_unit(g, 0, UnitType::Square, 1296, 1250, hp);  // 46 away: melee and volley target
    add_unit(g, 0, UnitType::Square, 1250, 1330, hp);  // 80 away: only the pulse reaches it
    const EntityId near_id = g.units[0].id;
    const EntityId far_id = g.units[1].id;
    // Finds a unit by id, so the checks do not rely on the tick keeping g.units in order. A
    // missing unit is reported as a failure and read as 0.
    auto hp_of = [&](EntityId id) {
        for (const Unit& u : g.units)
            if (u.id == id) return u.hp;
        ADD_FAILURE() << "unit " << id << " gone";
        return 0;
    };

    advance_tick(g);  // tick 0: calm
    EXPECT_EQ(hp_of(near_id), hp);
    EXPECT_TRUE(g.projectiles.empty());

    // As if a shot of seat 0 had landed on it during tick 0.
    g.stars[0].is_aggroed = true;
    g.stars[0].aggro_seat = 0;
    advance_tick(g);  // tick 1
    // Only the strike of 25 has landed. The volley is launched in the same tick but its shots are
    // still in flight, and the far unit at 80 is outside the splash reach of 51.
    EXPECT_EQ(hp_of(near_id), hp - 25);
    EXPECT_EQ(hp_of(far_id), hp);
    ASSERT_EQ(g.projectiles.size(), 2U);
    for (const Projectile& p : g.projectiles) {
        EXPECT_FALSE(p.source_seat);
        EXPECT_EQ(p.damage, 18);
    }
    EXPECT_EQ(g.stars[0].melee_cooldown, 18U);
    EXPECT_EQ(g.stars[0].volley_cooldown, 24U);
    EXPECT_EQ(g.stars[0].pulse_cooldown, 299U);

    while (g.tick < 450) advance_tick(g);
    const int32_t far_before = hp_of(far_id);
    EXPECT_EQ(g.stars[0].pulse_charge, 149U);
    advance_tick(g);  // tick 450: the first pulse
    EXPECT_EQ(hp_of(far_id), far_before - 35);
    EXPECT_EQ(g.stars[0].pulse_charge, 0U);
    EXPECT_EQ(g.stars[0].pulse_cooldown, 300U);
    EXPECT_EQ(g.stars[0].x, 1250.0f) << "its target stays within reach";

    // With seat 0 gone from around its home the star calms down and walks back.
    g.units.clear();
    // The home is still at 1250, 40 away. Losing aggro and taking the first step back happen
    // within one tick, because the aggro pass runs before the movement pass.
    g.stars[0].x = 1290;
    advance_tick(g);
    EXPECT_FALSE(g.stars[0].is_aggroed);
    EXPECT_EQ(g.stars[0].x, 1289.0f);
}
