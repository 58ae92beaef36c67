/*
 * Checks melee combat on small hand-built boards by comparing hit points, cooldowns and the
 * surviving lists with worked-out values. The damage rules are called directly first; the fixture
 * tests then place units, buildings and stars, set buffs and levels, and run one pass, which needs
 * the combat grids rebuilt after the last placement. A seat's damage and armour come from the
 * game's buffs together with a separate level table. The last tests go on to the recording of
 * eliminated seats and to whole ticks, where cooldown, removal and the end of the match act
 * together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "combat.h"
#include "fmath.h"
#include "game.h"
#include "test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Attacker's point; its cell (50, 50) is the one the hill cases raise.
constexpr float kX = 1010.0f;
// Cells are 20 wide, so this point is the centre of its cell: x + 10 = 1020 already belongs to
// column 51, while x - 10 = 1000 is still column 50.
constexpr float kY = 1010.0f;

// GoogleTest builds a new fixture for each test, but the loops inside a test share g and levels
// and must reset what they change between cases.
struct Melee : ::testing::Test {
    Game g = empty_flat_game();
    LevelTable levels{};

    // The grids are rebuilt first because the tests change the lists directly. The return value is
    // the number of producer buildings that fell in the pass.
    uint32_t melee() {
        rebuild_combat_grids(g);
        return resolve_melee(g, levels);
    }
    // Null once the unit has been removed. The pointer goes stale when the list changes, so look
    // the unit up again after each pass.
    const Unit* unit_by_id(EntityId id) const {
        for (const Unit& u : g.units)
            if (u.id == id) return &u;
        return nullptr;
    }
    // A removed unit gives INT32_MIN, which no expected value here equals, so an unexpected death
    // fails the comparison instead of crashing the test.
    int32_t hp_of(EntityId id) const {
        const Unit* u = unit_by_id(id);
        return u ? u->hp : INT32_MIN;
    }
};

}  // namespace

TEST(DamageRules, BaseAndFactors) {
    PlayerBuffs buffs;
    SeatLevels lv;
    EXPECT_EQ(base_damage(buffs, lv, UnitType::Square), 15);
    EXPECT_EQ(base_damage(buffs, lv, UnitType::Circle), 12);
    lv.v[idx(UnitType::Triangle)] = 3;  // 1.3 x 15 = 19.5
    EXPECT_EQ(base_damage(buffs, lv, UnitType::Triangle), 19);
    // 15 x 1e30 does not fit an int32_t, and converting such a float is undefined in C++, so the
    // rule has to clamp first. NaN has no nearest value and gives 0.
    buffs.damage_mult[idx(UnitType::Square)] = 1e30f;
    EXPECT_EQ(base_damage(buffs, lv, UnitType::Square), INT32_MAX) << "saturates";
    buffs.damage_mult[idx(UnitType::Square)] = NAN;
    EXPECT_EQ(base_damage(buffs, lv, UnitType::Square), 0);

    // The types form a ring: Square beats Triangle, Triangle beats Circle, Circle beats Square.
    // The stronger side deals 1.5 times, the weaker 0.5, equal types 1.
    EXPECT_EQ(type_factor(UnitType::Square, UnitType::Triangle), 1.5f);
    EXPECT_EQ(type_factor(UnitType::Circle, UnitType::Square), 1.5f);
    EXPECT_EQ(type_factor(UnitType::Triangle, UnitType::Circle), 1.5f);
    EXPECT_EQ(type_factor(UnitType::Triangle, UnitType::Square), 0.5f);
    EXPECT_EQ(type_factor(UnitType::Circle, UnitType::Circle), 1.0f);
    EXPECT_EQ(hill_factor(true, false), 1.25f);
    EXPECT_EQ(hill_factor(false, true), 0.75f);
    EXPECT_EQ(hill_factor(true, true), 1.0f);
    EXPECT_EQ(melee_building_factor(UnitType::Square), 2.0f);
    EXPECT_EQ(melee_building_factor(UnitType::Triangle), 0.2f);
}

// Expected values are the base times the factors with the fraction dropped: 15 x 1.5 = 22.5 gives
// 22, 15 x 0.75 = 11.25 gives 11, and 15 x 2 x 1.25 = 37.5 gives 37, so building and hill factors
// multiply.
TEST_F(Melee, StrikeDamageByTypeHillAndBuilding) {
    struct Case {
        const char* name;
        UnitType attacker;
        bool building;  // else a unit of type defender
        UnitType defender;
        bool attacker_hill;
        bool target_hill;
        int32_t expected;
    };
    const Case cases[] = {
        {"square on triangle", UnitType::Square, false, UnitType::Triangle, false, false, 22},
        {"triangle on square", UnitType::Triangle, false, UnitType::Square, false, false, 7},
        {"triangle on circle", UnitType::Triangle, false, UnitType::Circle, false, false, 22},
        {"square on circle", UnitType::Square, false, UnitType::Circle, false, false, 7},
        {"square on square", UnitType::Square, false, UnitType::Square, false, false, 15},
        {"square from a hill", UnitType::Square, false, UnitType::Square, true, false, 18},
        {"square onto a hill", UnitType::Square, false, UnitType::Square, false, true, 11},
        {"both on hills", UnitType::Square, false, UnitType::Square, true, true, 15},
        {"square on building", UnitType::Square, true, UnitType::Square, false, false, 30},
        {"triangle on building", UnitType::Triangle, true, UnitType::Square, false, false, 3},
        {"square on building from a hill", UnitType::Square, true, UnitType::Square, true, false, 37},
        {"circles do not melee", UnitType::Circle, false, UnitType::Square, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = empty_flat_game();
        add_unit(g, 0, c.attacker, kX, kY);
        const float tx = c.building ? kX + 30.0f : kX + 10.0f;  // next cell over either way
        if (c.attacker_hill) set_terrain(g, kX, kY, TerrainCell::Hill);
        if (c.target_hill) set_terrain(g, tx, kY, TerrainCell::Hill);
        if (c.building) {
            add_building(g, 1, BuildingKind::Hematite, tx, kY);
            melee();
            EXPECT_EQ(kBuildingMaxHp - g.buildings[0].hp, c.expected);
        } else {
            const EntityId target = add_unit(g, 1, c.defender, tx, kY).id;
            const int32_t full = g.units.back().hp;
            melee();
            EXPECT_EQ(full - hp_of(target), c.expected);
        }
    }
}

TEST_F(Melee, PrefersUnitsThenBuildingsThenStars) {
    // The Triangle 10 away is struck, not the building 20 away.
    const EntityId tri = add_unit(g, 0, UnitType::Square, kX, kY).id + 1;
    // tri was set to the Square's id plus one, so this must stay the next entity added after it.
    add_unit(g, 1, UnitType::Triangle, kX + 10.0f, kY);
    add_building(g, 1, BuildingKind::Triables, kX - 20.0f, kY);
    melee();
    EXPECT_EQ(hp_of(tri), 78);
    EXPECT_EQ(g.buildings[0].hp, kBuildingMaxHp);

    // Without units in reach: the nearer of two buildings, then a star only when no building is near.
    g = empty_flat_game();
    add_unit(g, 0, UnitType::Square, kX, kY);
    add_building(g, 1, BuildingKind::Hematite, kX + 30.0f, kY);
    add_building(g, 0, BuildingKind::Hematite, kX + 5.0f, kY);  // own: never struck
    // At 25 this beats the building at 30, and loses 15 x 2 = 30. The own building at 5 and the
    // star at 1 are both nearer, yet neither may draw the strike.
    add_building(g, 1, BuildingKind::Hematite, kX, kY + 25.0f);
    add_star(g, StarTier::Weak, kX + 1.0f, kY);
    melee();
    EXPECT_EQ(g.buildings[0].hp, kBuildingMaxHp);
    EXPECT_EQ(g.buildings[1].hp, kBuildingMaxHp);
    EXPECT_EQ(g.buildings[2].hp, kBuildingMaxHp - 30);
    EXPECT_EQ(g.stars[0].hp, kStarMaxHp[0]);
}

// Each limit is tested at the exact distance and 0.01 past it: 13 for units, 33 for buildings, 44
// for stars.
TEST_F(Melee, ReachIsInclusive) {
    struct Case {
        const char* name;
        int kind;  // 0 unit, 1 building, 2 star
        float distance;
        bool struck;
    };
    const Case cases[] = {
        {"unit at 13", 0, 13.0f, true},     {"unit at 13.01", 0, 13.01f, false},
        {"building at 33", 1, 33.0f, true}, {"building at 33.01", 1, 33.01f, false},
        {"star at 44", 2, 44.0f, true},     {"star at 44.01", 2, 44.01f, false},
    };
    // The same limits must hold whether the attacker picks its victim itself or is given one by
    // id.
    for (const bool by_target : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (by_target ? " (attack target)" : ""));
            g = empty_flat_game();
            add_unit(g, 0, UnitType::Square, kX, kY);
            const float x = kX + c.distance;
            EntityId id = 0;
            if (c.kind == 0) id = add_unit(g, 1, UnitType::Circle, x, kY).id;
            if (c.kind == 1) id = add_building(g, 1, BuildingKind::Hematite, x, kY).id;
            if (c.kind == 2) id = add_star(g, StarTier::Weak, x, kY).id;
            if (by_target) g.units[0].target = id;
            melee();
            const bool hit = c.kind == 0   ? g.units[1].hp < kUnitBaseHp[1]
                             : c.kind == 1 ? g.buildings[0].hp < kBuildingMaxHp
                                           : g.stars[0].hp < kStarMaxHp[0];
            EXPECT_EQ(hit, c.struck);
            EXPECT_EQ(g.units[0].attack_cooldown, c.struck ? 18U : 0U);
        }
    }
}

// An attacker with an explicit target strikes that or nothing. The Circle 5 away and the enemy
// building 20 away are in reach as bait, so full hit points everywhere show that no other victim
// was chosen.
TEST_F(Melee, AttackTargetHasNoFallback) {
    struct Case {
        const char* name;
        int target;  // 0 far enemy, 1 friend, 2 unknown id, 3 own building, 4 itself
    };
    for (const Case c : {Case{"enemy 14 away", 0}, Case{"friendly unit", 1}, Case{"unknown id", 2},
                         Case{"own building", 3}, Case{"itself", 4}}) {
        SCOPED_TRACE(c.name);
        g = empty_flat_game();
        add_unit(g, 0, UnitType::Square, kX, kY);
        const EntityId far = add_unit(g, 1, UnitType::Circle, kX + 14.0f, kY).id;
        add_unit(g, 1, UnitType::Circle, kX + 5.0f, kY);
        const EntityId friend_id = add_unit(g, 0, UnitType::Circle, kX, kY + 5.0f).id;
        const EntityId own = add_building(g, 0, BuildingKind::Hematite, kX, kY + 20.0f).id;
        add_building(g, 1, BuildingKind::Hematite, kX, kY - 20.0f);
        const EntityId ids[] = {far, friend_id, 9999, own, g.units[0].id};
        g.units[0].target = ids[c.target];
        melee();
        for (const Unit& u : g.units) EXPECT_EQ(u.hp, kUnitBaseHp[idx(u.unit_type)]);
        for (const Building& b : g.buildings) EXPECT_EQ(b.hp, kBuildingMaxHp);
        EXPECT_EQ(g.units[0].attack_cooldown, 0U);
    }
}

TEST_F(Melee, TieGoesToTheFirstMetInTheGridWalk) {
    add_unit(g, 0, UnitType::Square, kX, kY);
    // Both 10 away; the second of the list lies in the attacker's own cell, which the walk meets first.
    const EntityId later_cell = add_unit(g, 1, UnitType::Circle, kX + 10.0f, kY).id;
    const EntityId same_cell = add_unit(g, 1, UnitType::Circle, kX - 10.0f, kY).id;
    melee();
    EXPECT_EQ(hp_of(same_cell), 60 - 7);
    EXPECT_EQ(hp_of(later_cell), 60);
}

TEST_F(Melee, SkippedAttackers) {
    add_unit(g, 1, UnitType::Circle, kX + 5.0f, kY);
    // The reference is used up before the next add_unit, which may move the stored units; keep
    // this order for each unit below.
    Unit& cooling = add_unit(g, 0, UnitType::Square, kX, kY);
    cooling.attack_cooldown = 5;
    Unit& moving = add_unit(g, 0, UnitType::Triangle, kX, kY + 1.0f);
    moving.destination = Vec2{0, 0};
    Unit& attack_moving = add_unit(g, 0, UnitType::Square, kX, kY - 1.0f);
    attack_moving.destination = Vec2{0, 0};
    attack_moving.attack_moving = true;
    Unit& circle = add_unit(g, 0, UnitType::Circle, kX, kY + 2.0f);
    circle.attack_cooldown = 5;
    melee();
    EXPECT_EQ(g.units[0].hp, 60 - 7) << "only the attack-moving Square strikes";
    // A waiting attacker loses one from its cooldown in the pass instead of striking.
    EXPECT_EQ(g.units[1].attack_cooldown, 4U);
    EXPECT_EQ(g.units[2].attack_cooldown, 0U);
    EXPECT_EQ(g.units[3].attack_cooldown, 18U);
    EXPECT_EQ(g.units[3].attack_timer, 6U);
    EXPECT_EQ(g.units[4].attack_cooldown, 5U) << "a Circle's cooldown is not melee's";
}

// Hits are added up first and armour is taken off once: 3 x 7 = 21, less 2 levels x 2 = 4, leaves
// 17, where armour per hit would leave 9. A positive sum keeps at least 1 (3 against 6), but a sum
// of 0 stays 0. Item armour joins the levels, so -3 turns 7 into 10.
TEST_F(Melee, ArmourComesOffTheSumOncePerPass) {
    struct Case {
        const char* name;
        int strikers;
        float triangle_mult;
        uint32_t armor_level;
        int32_t armor_item;
        int32_t loss;
    };
    const Case cases[] = {
        {"three hits of 7, armour 4", 3, 1.0f, 2, 0, 17},
        {"armour with an item", 3, 1.0f, 2, 1, 16},
        {"3 against armour 6", 1, 0.4f, 3, 0, 1},
        {"negative item armour adds", 1, 1.0f, 0, -3, 10},
        {"struck for 0", 2, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = empty_flat_game();
        levels = LevelTable{};
        // The defender holds a move order, so it does not strike back.
        Unit& def = add_unit(g, 1, UnitType::Square, kX, kY);
        def.destination = Vec2{0, 0};
        for (int i = 0; i < c.strikers; ++i) {
            add_unit(g, 0, UnitType::Triangle, kX + 5.0f, kY + static_cast<float>(i));
        }
        g.buffs[0].damage_mult[idx(UnitType::Triangle)] = c.triangle_mult;
        // The first three level entries are damage, the next three armour, both ordered by unit
        // type.
        levels[1].v[3 + idx(UnitType::Square)] = c.armor_level;
        g.buffs[1].armor[idx(UnitType::Square)] = c.armor_item;
        melee();
        EXPECT_EQ(100 - g.units[0].hp, c.loss);
        EXPECT_EQ(g.units[1].attack_cooldown, 18U) << "a strike for 0 is still a strike";
    }
}

TEST_F(Melee, HugeDamageAndArmourSaturate) {
    Unit& def = add_unit(g, 1, UnitType::Square, kX, kY);
    def.destination = Vec2{0, 0};
    add_unit(g, 0, UnitType::Square, kX + 5.0f, kY);
    add_unit(g, 0, UnitType::Square, kX + 6.0f, kY);
    // Each strike already sits at INT32_MAX, and the cleave of both Squares adds to it, so the
    // summing itself has to saturate.
    g.buffs[0].damage_mult[0] = 1e30f;
    g.buffs[0].cleave[0] = true;
    melee();
    EXPECT_TRUE(g.units.size() == 2U && g.units[0].owner == 0) << "the defender died without overflow";

    g = empty_flat_game();
    Unit& tough = add_unit(g, 1, UnitType::Square, kX, kY);
    tough.destination = Vec2{0, 0};
    add_unit(g, 0, UnitType::Square, kX + 5.0f, kY);
    // Two armour points per level on top of an INT32_MAX item exceed 32 bits; wrapping could turn
    // the armour negative and add damage.
    levels[1].v[3] = UINT32_MAX;
    g.buffs[1].armor[0] = INT32_MAX;
    melee();
    EXPECT_EQ(g.units[0].hp, 99) << "any armour still leaves the least damage of 1";
}

// Death takes effect at the end of the pass. Until then a unit at 0 hit points can be chosen as
// victim and deals its own strike, so the outcome does not depend on who comes first in the list.
TEST_F(Melee, DyingUnitsStillStrikeAndAbsorb) {
    const EntityId hero = add_unit(g, 0, UnitType::Square, kX, kY).id;
    // Brought to 0 by an earlier pass: nearer than the live enemy, so it takes the hero's strike.
    const EntityId dead = add_unit(g, 1, UnitType::Square, kX + 5.0f, kY, 0).id;
    const EntityId live = add_unit(g, 1, UnitType::Circle, kX + 10.0f, kY).id;
    melee();
    EXPECT_EQ(unit_by_id(dead), nullptr);
    EXPECT_EQ(hp_of(live), 60);
    EXPECT_EQ(hp_of(hero), 85) << "the dead Square struck too";

    // Two Squares that kill each other both strike in full.
    g = empty_flat_game();
    const EntityId keep_a = add_unit(g, 0, UnitType::Circle, 300, 300).id;
    add_unit(g, 0, UnitType::Square, kX, kY, 10);
    const EntityId keep_b = add_unit(g, 1, UnitType::Circle, 600, 600).id;
    add_unit(g, 1, UnitType::Square, kX + 8.0f, kY, 10);
    const EntityId keep_c = add_unit(g, 0, UnitType::Circle, 900, 900).id;
    melee();
    ASSERT_EQ(g.units.size(), 3U);
    EXPECT_EQ(g.units[0].id, keep_a);
    EXPECT_EQ(g.units[1].id, keep_b);
    EXPECT_EQ(g.units[2].id, keep_c);
}

TEST_F(Melee, CleaveCone) {
    g.buffs[0].cleave[idx(UnitType::Square)] = true;
    add_unit(g, 0, UnitType::Square, kX, kY);
    // At 9 it is nearer than the Circles on the ring of 10, so it is the one struck and the cone
    // points along +x.
    const EntityId tri = add_unit(g, 1, UnitType::Triangle, kX + 9.0f, kY).id;
    g.units.back().destination = Vec2{0, 0};  // holds its strike
    const float deg = kPi / 180.0f;
    const auto at = [&](float angle, uint8_t owner) {
        return add_unit(g, owner, UnitType::Circle, kX + 10.0f * std::cos(angle * deg),
                        kY + 10.0f * std::sin(angle * deg))
            .id;
    };
    const EntityId in_cone = at(30.0f, 1);
    const EntityId out_cone = at(50.0f, 1);
    const EntityId friendly = at(20.0f, 0);
    const EntityId behind = at(180.0f, 1);
    melee();
    // Cleave costs 7 for Triangle and Circle alike, so the type factor counts only for the strike.
    // The cone reaches 30 degrees to the side but not 50, and spares the friend at 20.
    EXPECT_EQ(hp_of(tri), 100 - 22 - 7) << "the struck unit lies on the direction";
    EXPECT_EQ(hp_of(in_cone), 53);
    EXPECT_EQ(hp_of(out_cone), 60);
    EXPECT_EQ(hp_of(friendly), 60);
    EXPECT_EQ(hp_of(behind), 60);
    EXPECT_EQ(g.combat.cleave_events.size(), 1U);

    // Cleave from a hill onto lower ground carries the hill factor; the strike too.
    g = empty_flat_game();
    g.buffs[0].cleave[idx(UnitType::Square)] = true;
    set_terrain(g, kX, kY, TerrainCell::Hill);
    add_unit(g, 0, UnitType::Square, kX, kY);
    const EntityId low = add_unit(g, 1, UnitType::Circle, kX + 12.0f, kY).id;
    melee();
    EXPECT_EQ(hp_of(low), 60 - 9 - 8) << "strike trunc(1.25 x 7.5), cleave trunc(1.25 x 7)";
}

// With both at the same point there is no direction from attacker to victim and so no cone. The
// strike itself still lands: 100 - 22 = 78.
TEST_F(Melee, CleaveOnACoincidentTargetHitsNobody) {
    g.buffs[0].cleave[idx(UnitType::Square)] = true;
    add_unit(g, 0, UnitType::Square, kX, kY);
    const EntityId tri = add_unit(g, 1, UnitType::Triangle, kX, kY).id;
    const EntityId near = add_unit(g, 1, UnitType::Circle, kX + 5.0f, kY).id;
    melee();
    EXPECT_EQ(hp_of(tri), 78);
    EXPECT_EQ(hp_of(near), 60);
}

// The star stands 30 from both attackers, who are too far apart to reach each other. Each deals
// its plain 15, with no type or building factor, and the Triangle, later in the list, takes the
// aggro.
TEST_F(Melee, StarAggroGoesToTheLastStriker) {
    add_star(g, StarTier::Weak, kX + 30.0f, kY);
    add_unit(g, 0, UnitType::Square, kX, kY);
    add_unit(g, 1, UnitType::Triangle, kX + 60.0f, kY);
    melee();
    EXPECT_EQ(g.stars[0].hp, kStarMaxHp[0] - 30);
    EXPECT_TRUE(g.stars[0].is_aggroed);
    EXPECT_EQ(g.stars[0].aggro_seat, 1U);

    // A strike for 0 leaves the star as it was.
    g = empty_flat_game();
    add_star(g, StarTier::Weak, kX + 30.0f, kY);
    add_unit(g, 0, UnitType::Square, kX, kY);
    g.buffs[0].damage_mult[0] = 0.0f;
    melee();
    EXPECT_EQ(g.stars[0].hp, kStarMaxHp[0]);
    EXPECT_FALSE(g.stars[0].is_aggroed);
}

TEST_F(Melee, RemovesTheDeadAndCountsProducers) {
    add_unit(g, 0, UnitType::Square, kX, kY);
    add_building(g, 1, BuildingKind::Squarracks, 300, 300).hp = 0;  // felled by a shot this tick
    add_building(g, 1, BuildingKind::ArrowTower, 400, 400).hp = -4;
    add_building(g, 1, BuildingKind::Circhery, kX + 20.0f, kY).hp = 30;
    const EntityId left = add_building(g, 1, BuildingKind::Hematite, 600, 600).id;
    add_star(g, StarTier::Weak, 800, 800).hp = 0;
    // Three buildings go: the two already at or below 0 and the Circhery, which loses its last 30
    // to the Square. The ArrowTower is no producer, so the count is 2.
    EXPECT_EQ(melee(), 2U);
    ASSERT_EQ(g.buildings.size(), 1U);
    EXPECT_EQ(g.buildings[0].id, left);
    EXPECT_EQ(g.stars.size(), 1U) << "dead stars wait for the loot step";
}

TEST(Elimination, RecordsSeatsWithoutProducers) {
    Game g = empty_flat_game(4);
    g.tick = 77;
    add_building(g, 0, BuildingKind::Triables, 300, 300);
    add_building(g, 1, BuildingKind::ArrowTower, 500, 500);  // towers do not keep a seat in
    g.elimination_tick[2] = 12;
    // The second argument is the number of producers felled in the pass; at 0 no seat is marked,
    // although seats 1 and 3 own none.
    eliminate_seats(g, 0);
    EXPECT_FALSE(g.elimination_tick[1]) << "nothing is recorded when no producer fell";
    eliminate_seats(g, 1);
    EXPECT_FALSE(g.elimination_tick[0]);
    EXPECT_EQ(g.elimination_tick[1], 77U);
    EXPECT_EQ(g.elimination_tick[2], 12U) << "an earlier tick is kept";
    EXPECT_EQ(g.elimination_tick[3], 77U);
    EXPECT_FALSE(g.elimination_tick[4]) << "beyond the seat count";
}

// The strike at tick 0 sets the cooldown to 18, ticks 1 to 18 count it down, and tick 19 strikes
// again: 60, 30, 0. Nineteen advances therefore end just before the killing tick.
TEST(MeleeMatch, SquareRazesTheLastProducer) {
    Game g = empty_flat_game(2, WinCondition::DestroyMilitaryBuildings);
    add_building(g, 0, BuildingKind::Squarracks, 300, 300);
    add_building(g, 1, BuildingKind::Circhery, kX + 25.0f, kY).hp = 60;
    add_unit(g, 0, UnitType::Square, kX, kY);
    // Strikes at ticks 0 and 19 of 30 each.
    for (int i = 0; i < 19; ++i) advance_tick(g);
    EXPECT_EQ(g.buildings.size(), 2U);
    EXPECT_EQ(g.buildings[1].hp, 30);
    EXPECT_FALSE(g.buildings_dirty);
    advance_tick(g);
    EXPECT_EQ(g.buildings.size(), 1U);
    EXPECT_TRUE(g.buildings_dirty);
    // The elimination is stamped with the tick being run; g.tick has moved on to 20 when the call
    // returns.
    EXPECT_EQ(g.elimination_tick[1], 19U);
    EXPECT_FALSE(g.elimination_tick[0]);
    EXPECT_EQ(g.outcome, kOutcomeWon);
    EXPECT_EQ(g.winner, 0U);
    EXPECT_EQ(g.tick, 20U);
}

// The Triangle goes 100, 78, 56, 34, 12, -10, with the fifth strike at 4 x 19 = 76. It still deals
// its own fifth strike while dying, so the Square loses 35 and not 28. The limit of 200 ticks
// keeps a stalemate from looping for ever.
TEST(MeleeMatch, SquareOutlastsATriangle) {
    Game g = empty_flat_game(2, WinCondition::EliminateAllUnits);
    const EntityId sq = add_unit(g, 0, UnitType::Square, kX, kY).id;
    add_unit(g, 1, UnitType::Triangle, kX + 10.0f, kY);
    // 22 against 7 every 19 ticks: the fifth exchange, at tick 76, kills the Triangle.
    while (g.is_running() && g.tick < 200) advance_tick(g);
    EXPECT_EQ(g.outcome, kOutcomeWon);
    EXPECT_EQ(g.winner, 0U);
    EXPECT_EQ(g.elimination_tick[1], 76U);
    ASSERT_EQ(g.units.size(), 1U);
    EXPECT_EQ(g.units[0].id, sq);
    EXPECT_EQ(g.units[0].hp, 100 - 5 * 7);
}
