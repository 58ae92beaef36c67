// The AI's attack and raid groups: upkeep, orders, forming and raids.
#include <gtest/gtest.h>

#include "ai_test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

constexpr Vec2 kEnemyBase{2000.0f, 2000.0f};

// An enemy producer far from home, so an attack group has its target.
void enemy_producer(AiFixture& f, Vec2 at = kEnemyBase, BuildingKind kind = BuildingKind::Squarracks) {
    add_building(f.g, 1, kind, at.x, at.y);
}

AiGroup group_of(const AiFixture& f, size_t first, size_t n, Vec2 target, uint32_t started) {
    AiGroup g;
    for (size_t i = first; i < first + n; ++i) g.members.push_back(f.g.units[i].id);
    g.target = target;
    g.started_tick = started;
    return g;
}

TEST(AiGroups, EnemiesAtHomeDropBothGroups) {
    for (size_t enemies : {5, 6}) {
        SCOPED_TRACE(enemies);
        AiFixture f;
        enemy_producer(f);
        f.own_row(5, 500, 500);
        f.enemy_row(enemies, 600, 500);
        f.enemy_row(3, 500, 1000);  // unseen, beyond 400 anyway
        f.st.attack_group = group_of(f, 0, 5, kEnemyBase, 900);
        f.st.raid_group = group_of(f, 0, 5, kEnemyBase, 900);
        f.decide();
        EXPECT_EQ(f.st.attack_group.has_value(), enemies == 5);
        EXPECT_EQ(f.st.raid_group.has_value(), enemies == 5);
    }
}

TEST(AiGroups, AttackGroupNeedsFiveMembersAndAProducerToAttack) {
    struct Case {
        const char* name;
        size_t alive;
        bool producer;
        bool kept;
    } cases[] = {
        {"five members", 5, true, true},
        {"four members", 4, true, false},
        {"no producer left", 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f;
        if (c.producer) enemy_producer(f);
        add_building(f.g, 1, BuildingKind::Hematite, 1900, 1900);
        f.own_row(c.alive, 1000, 1000);
        f.st.attack_group = group_of(f, 0, c.alive, kEnemyBase, 900);
        f.st.attack_group->members.insert(f.st.attack_group->members.begin() + 1, 9999);  // a dead member
        f.decide();
        ASSERT_EQ(f.st.attack_group.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(f.st.attack_group->members, group_of(f, 0, c.alive, {}, 0).members);
        }
    }
}

// 16 own units: the home defence takes 8, the other 8 form the group.
TEST(AiGroups, EightFreeUnitsFormAGroupThatLastsTwentyFourHundredTicks) {
    for (size_t own : {15, 16}) {
        SCOPED_TRACE(own);
        AiFixture f(1000);
        enemy_producer(f);
        f.own_row(own, 1000, 500);
        const auto out = f.decide();
        ASSERT_EQ(f.st.attack_group.has_value(), own == 16);
        if (!f.st.attack_group) continue;
        const AiGroup group = *f.st.attack_group;
        EXPECT_EQ(group.members.size(), 8U);
        EXPECT_EQ(group.target, kEnemyBase);
        EXPECT_EQ(group.started_tick, 1000U);
        for (EntityId id : group.members) EXPECT_EQ(order_of(out, id), Command(AttackMove{id, kEnemyBase}));

        f.g.tick = 3400;
        f.decide();
        ASSERT_TRUE(f.st.attack_group);
        EXPECT_EQ(f.st.attack_group->started_tick, 1000U);
        f.g.tick = 3404;
        f.decide();
        // Dropped, and formed anew from the same units in the same decision.
        ASSERT_TRUE(f.st.attack_group);
        EXPECT_EQ(f.st.attack_group->started_tick, 3404U);
    }
}

// 28 own units: 8 defend at home, 20 are free; 10 enemy units elsewhere.
TEST(AiGroups, OutnumberedFreeUnitsFormAGroupOnlyFromFifteenNearHome) {
    for (size_t near : {14, 15}) {
        SCOPED_TRACE(near);
        AiFixture f(40);
        enemy_producer(f);
        f.enemy_row(10, 2100, 2100);
        f.own_row(8, 500, 505);
        for (size_t i = 0; i < near; ++i) f.own(UnitType::Square, 500 + static_cast<float>(i), 735);
        for (size_t i = near; i < 20; ++i) f.own(UnitType::Square, 1500 + static_cast<float>(i), 1500);
        f.decide();
        ASSERT_EQ(f.st.attack_group.has_value(), near == 15);
        if (f.st.attack_group) {
            EXPECT_EQ(f.st.attack_group->members.size(), 15U);
        }
    }
}

TEST(AiGroups, AttackPointIsTheProducerWithTheLowestScore) {
    AiFixture f(40);
    // 1000 from home, no defenders: 700; 900 from home with 3 seen defenders: (120 + 900) * 0.7 = 714.
    enemy_producer(f, {500, 1500});
    enemy_producer(f, {1400, 500}, BuildingKind::Triables);
    add_building(f.g, 1, BuildingKind::Hematite, 600, 500);  // nearer, not a producer
    f.own(UnitType::Square, 1300, 520);
    f.enemy_row(3, 1400, 540);
    f.own_row(16, 700, 700);
    f.decide();
    ASSERT_TRUE(f.st.attack_group);
    EXPECT_EQ(f.st.attack_group->target, (Vec2{500, 1500}));
}

TEST(AiGroups, CircleMembersHoldTheStandOffPoint) {
    AiFixture f;
    enemy_producer(f, {500, 2000});
    f.own_row(4, 1200, 1200);
    Unit& circle = f.own(UnitType::Circle, 1300, 1300);
    const EntityId id = circle.id;
    f.st.attack_group = group_of(f, 0, 5, {500, 2000}, 900);
    auto out = f.decide();
    EXPECT_EQ(order_of(out, id), Command(AttackMove{id, Vec2{500, 1895}}));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(order_of(out, f.g.units[i].id), Command(AttackMove{f.g.units[i].id, Vec2{500, 2000}}));
    // Already attack-moving there: no new order; a plain move there is not enough.
    f.g.units[4].destination = Vec2{500, 1895};
    f.g.units[4].attack_moving = false;
    EXPECT_TRUE(order_of(f.decide(), id));
    f.g.units[4].attack_moving = true;
    EXPECT_FALSE(order_of(f.decide(), id));
    // A melee enemy within 35: the Circle steps away from it instead (not
    // attack-moving, so it is not left to that fight).
    f.g.units[4].attack_moving = false;
    f.enemy(UnitType::Square, 1300, 1270);
    EXPECT_EQ(order_of(f.decide(), id), Command(AttackMove{id, Vec2{1300, 1360}}));
}

// 40 own units, five of them an attack group whose members see the enemy
// producers; the rest leave at least 21 free for a raid.
struct RaidScene {
    AiFixture f{1000};
    explicit RaidScene(Vec2 members = {1500, 1400}, Vec2 target = {1500, 1300}) {
        f.own_row(5, members.x, members.y);
        f.own_row(35, 700, 700);
        f.st.attack_group = group_of(f, 0, 5, target, 900);
    }
    std::optional<Vec2> raid() {
        f.st.raid_group.reset();
        return decide();
    }
    std::optional<Vec2> decide() {
        f.decide();
        if (!f.st.raid_group) return std::nullopt;
        if (f.st.raid_group->started_tick == f.g.tick) {
            EXPECT_EQ(f.st.raid_group->members.size(), 6U);
        }
        return f.st.raid_group->target;
    }
};

TEST(AiGroups, RaidsSkipProducersCloserThanTwoHundredToTheAttackTarget) {
    RaidScene s;
    enemy_producer(s.f, {1500, 1499.9f});
    EXPECT_FALSE(s.raid());
    enemy_producer(s.f, {1500, 1500}, BuildingKind::Circhery);
    EXPECT_EQ(s.raid(), (Vec2{1500, 1500}));
    // Its six members are sent to it.
    s.f.st.raid_group.reset();
    const auto out = s.f.decide();
    ASSERT_TRUE(s.f.st.raid_group);
    for (EntityId id : s.f.st.raid_group->members) EXPECT_EQ(order_of(out, id), Command(AttackMove{id, {1500, 1500}}));
}

TEST(AiGroups, RaidsPickTheLeastDefendedThenTheNearestToHome) {
    RaidScene s({1500, 1500}, {800, 2300});
    enemy_producer(s.f, {1400, 1600});
    enemy_producer(s.f, {1600, 1400}, BuildingKind::Triables);  // as far from home: the first wins
    EXPECT_EQ(s.raid(), (Vec2{1400, 1600}));
    enemy_producer(s.f, {1599, 1400}, BuildingKind::Circhery);  // strictly nearer
    EXPECT_EQ(s.raid(), (Vec2{1599, 1400}));
    s.f.enemy(UnitType::Triangle, 1399.5f, 1400);  // within 200 of the nearest only
    EXPECT_EQ(s.raid(), (Vec2{1400, 1600}));
    s.f.enemy(UnitType::Triangle, 1400, 1601);
    EXPECT_EQ(s.raid(), (Vec2{1600, 1400}));
}

TEST(AiGroups, ADeadRaidGroupBlocksRaidsForNineHundredSixtyTicks) {
    RaidScene s;
    enemy_producer(s.f, {1500, 1520});
    s.f.st.raid_group = AiGroup{{9998, 9999}, {100, 100}, 1000};
    s.f.g.tick = 1960;
    EXPECT_EQ(s.decide(), (Vec2{100, 100}));
    EXPECT_TRUE(s.f.st.raid_group->members.empty());
    s.f.g.tick = 1964;
    EXPECT_EQ(s.decide(), (Vec2{1500, 1520}));
    EXPECT_EQ(s.f.st.raid_group->started_tick, 1964U);
}

TEST(AiGroups, NoRaidBeforeTick360OrWithFewerThanThirtyUnits) {
    RaidScene early;
    enemy_producer(early.f, {1500, 1520});
    early.f.g.tick = 356;
    EXPECT_FALSE(early.raid());
    early.f.g.tick = 360;
    EXPECT_TRUE(early.raid());
    RaidScene few;
    enemy_producer(few.f, {1500, 1520});
    few.f.g.units.resize(29);
    EXPECT_FALSE(few.raid());
}

}  // namespace
