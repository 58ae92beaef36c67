// The AI's unit tasks: retreat, home defence, scouting, items, resource
// nodes, star hunts and the rally, and the cap on a decision's orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "ai_test_support.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Counts orders, not units, and compares both coordinates exactly, so a test must pass the very
// point the AI puts in its order and not one computed another way.
size_t attack_moves_to(const std::vector<PlayerCommand>& out, Vec2 point) {
    const auto moves = only<AttackMove>(out);
    return static_cast<size_t>(std::count_if(moves.begin(), moves.end(), [&](const AttackMove& m) { return m.target == point; }));
}

// Each row sits on a limit. A circle retreats at 15 hp but not at 16, a square at 25 but not at
// 26, and an enemy at 120 counts while one at 120.01 does not. A retreat is a plain MoveUnit, the
// rally an AttackMove, so the kind of order shows which step gave it although both lead home.
TEST(AiTasks, WoundedUnitsNearAnEnemyRetreatHome) {
    struct Case {
        const char* name;
        UnitType type;
        int32_t hp;
        float enemy_at;  // distance
        bool attack_moving;
        // Builds the expected order from the id, which exists only once the fixture has added the
        // unit. The lambdas capture nothing, which is what lets them convert to this plain
        // function pointer.
        std::optional<Command> (*expected)(EntityId);
    } cases[] = {
        {"circle at 15 hp, enemy at 120", UnitType::Circle, 15, 120, false,
         [](EntityId id) { return std::optional<Command>(MoveUnit{id, kHome0}); }},
        {"circle at 16 hp rallies instead", UnitType::Circle, 16, 120, false,
         [](EntityId id) { return std::optional<Command>(AttackMove{id, kHome0}); }},
        {"square at 25 hp, enemy at 120.01 rallies", UnitType::Square, 25, 120.01f, false,
         [](EntityId id) { return std::optional<Command>(AttackMove{id, kHome0}); }},
        {"wounded and attack-moving: retreats", UnitType::Square, 25, 100, true,
         [](EntityId id) { return std::optional<Command>(MoveUnit{id, kHome0}); }},
        {"healthy and attack-moving: left to its fight", UnitType::Square, 26, 100, true,
         [](EntityId) { return std::optional<Command>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f;
        Unit& u = f.own(c.type, 1500, 1500, c.hp);
        u.attack_moving = c.attack_moving;
        // The id is copied before the enemy is added, because growing the unit list can leave the
        // reference u dangling.
        const EntityId id = u.id;
        f.enemy(UnitType::Square, 1500 + c.enemy_at, 1500);
        EXPECT_EQ(order_of(f.decide(), id), c.expected(id));
    }
}

// A spotter sees the enemies 300 to 380 east of home; the rest wait at home.
TEST(AiTasks, DefenceQuotaGrowsWithTheThreatAndLeavesFourUnits) {
    // Ten enemies are in sight. With 30 units the quota is 14; with 6 the four-unit reserve leaves
    // 6 - 4 = 2, and with 3 there is nobody to spare, so the count stops at 0.
    struct Case {
        size_t own;
        size_t defenders;
    } cases[] = {{30, 14}, {6, 2}, {3, 0}};
    const Vec2 threat{800, 500};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        AiFixture f;
        // The row holds one unit less than the case asks for, because the spotter on the next line
        // counts as an own unit too.
        f.own_row(c.own - 1, 480, 480);
        f.own(UnitType::Square, 790, 520);
        // This enemy is first in the list but 380 from home. The one at (800, 500) is 300 away and
        // the eight others slightly more, so the expected target is the enemy nearest home, not
        // the first found.
        f.enemy(UnitType::Square, 880, 500);
        f.enemy(UnitType::Square, threat.x, threat.y);
        for (int i = 1; i < 9; ++i) f.enemy(UnitType::Square, 800, 500 + static_cast<float>(i));
        EXPECT_EQ(attack_moves_to(f.decide(), threat), c.defenders);
    }
}

// Twelve units less the reserve of four give a quota of 8. Five stand within 220 of home, so three
// are missing, and the units at 230 to 232 must be taken before those at 245. The last four are
// near enough to home that the rally leaves them alone as well.
TEST(AiTasks, MissingDefendersComeFromAnywhereNearestFirst) {
    AiFixture f;
    f.own_row(5, 500, 600);                              // within 220: stay without orders
    for (int i = 0; i < 3; ++i) f.own(UnitType::Square, 500, 730 + static_cast<float>(i));   // beyond 220
    for (int i = 0; i < 4; ++i) f.own(UnitType::Square, 500 + static_cast<float>(i), 745);  // farther, within 250
    const auto out = f.decide();
    for (size_t i = 0; i < 12; ++i) {
        const EntityId id = f.g.units[i].id;
        if (i >= 5 && i < 8) {
            EXPECT_EQ(order_of(out, id), Command(AttackMove{id, kHome0})) << i;
        } else {
            EXPECT_FALSE(order_of(out, id)) << i;
        }
    }
}

// Waypoint 0 is at x 2125, so x 2065 is exactly 60 away and x 2066 is 59. The third row stands
// where the second one advances, yet goes home with its index still 0: danger is handled before
// arrival.
TEST(AiTasks, ScoutWalksItsWaypointsAndFleesDanger) {
    // Waypoint 0 is (2125, 1250), waypoint 1 (1250, 2125).
    struct Case {
        const char* name;
        float x;
        bool enemy;
        std::optional<Vec2> order;
        uint64_t next_index;
    } cases[] = {
        {"exactly 60 away: not there yet", 2065, false, std::nullopt, 0},
        {"59 away: on to waypoint 1", 2066, false, Vec2{1250, 2125}, 1},
        {"enemy within 120: home", 2066, true, kHome0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(48);
        f.own_row(4, 500, 500);
        const EntityId scout = f.own(UnitType::Triangle, c.x, 1250).id;
        // Exactly 120 from the scout (1370 - 1250), so the limit itself already counts as danger.
        if (c.enemy) f.enemy(UnitType::Square, c.x, 1370);
        f.st.scout = scout;
        const auto order = order_of(f.decide(), scout);
        if (c.order) {
            EXPECT_EQ(order, Command(MoveUnit{scout, *c.order}));
        } else {
            EXPECT_FALSE(order);
        }
        EXPECT_EQ(f.st.waypoint_index, c.next_index);
        EXPECT_EQ(f.st.scout, scout);
    }
}

// The scout step orders its scout even when an earlier step of the same
// decision took it (home defence, a wounded retreat); the later order is the
// one the unit follows.
TEST(AiTasks, ScoutTakenByAnEarlierStepStillGetsItsOrders) {
    struct Case {
        const char* name;
        int32_t hp;
        bool enemy;
        std::vector<Command> (*expected)(EntityId);
        uint64_t next_index;
    } cases[] = {
        // Six units, quota 2: one waits at home, the scout is the next nearest.
        {"taken by home defence, at its waypoint", -1, false,
         [](EntityId id) {
             return std::vector<Command>{AttackMove{id, kHome0}, MoveUnit{id, Vec2{1250, 2125}}};
         },
         1},
        {"wounded, retreating from an enemy", 25, true,
         [](EntityId id) {
             return std::vector<Command>{MoveUnit{id, kHome0}, MoveUnit{id, kHome0}};
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(48);
        f.own(UnitType::Square, 500, 500);
        const EntityId scout = f.own(UnitType::Triangle, 2066, 1250, c.hp).id;
        // These four are about 2690 from home and the scout about 1740, which makes the scout the
        // one home defence fetches for its second place.
        for (int i = 0; i < 4; ++i) f.own(UnitType::Square, 2400, 2400 + static_cast<float>(i));
        if (c.enemy) f.enemy(UnitType::Square, 2066, 1370);
        f.st.scout = scout;
        std::vector<Command> orders;
        // The orders are gathered by hand because order_of reports a failure when a unit is
        // ordered twice, and two orders in this sequence are what the test expects.
        for (const PlayerCommand& pc : f.decide()) {
            const Command& cmd = pc.command;
            if (const auto* m = std::get_if<MoveUnit>(&cmd); m != nullptr && m->unit_id == scout) orders.push_back(cmd);
            if (const auto* m = std::get_if<AttackMove>(&cmd); m != nullptr && m->unit_id == scout) orders.push_back(cmd);
        }
        EXPECT_EQ(orders, c.expected(scout));
        EXPECT_EQ(f.st.waypoint_index, c.next_index);
        EXPECT_EQ(f.st.scout, scout);
    }
}

// Ids far beyond the match's counter are looked up another way; the scout is
// found all the same, and a lost one is still let go.
TEST(AiTasks, ScoutsAreFoundWhateverTheirIds) {
    // The largest id is also the value order_of uses for commands without a unit, so that case
    // relies on the decision giving no such command.
    for (EntityId id : {EntityId{7}, EntityId{5000000}, EntityId{4294967295U}}) {
        SCOPED_TRACE(id);
        AiFixture f(48);
        f.own_row(4, 500, 500);
        Unit& scout = f.own(UnitType::Triangle, 2066, 1250);
        scout.id = id;
        f.st.scout = id;
        EXPECT_EQ(order_of(f.decide(), id), Command(MoveUnit{id, Vec2{1250, 2125}}));
        // The scout was added last, so this removes it and ends the life of the reference above.
        // Four units are too few for a replacement, which leaves the scout empty after the next
        // decision.
        f.g.units.pop_back();
        f.decide();
        EXPECT_FALSE(f.st.scout);
    }
}

// The quota is 8 here, so 24 units leave 16 beyond it and 23 leave only 15. The choice goes by
// distance to the waypoint at (1250, 2125): the unit at y 1950 is 175 away and the one at y 1900
// is 225.
TEST(AiTasks, ANewScoutNeedsSixteenUnitsBeyondTheQuota) {
    for (size_t own : {23, 24}) {
        SCOPED_TRACE(own);
        AiFixture f(48);
        f.st.scout = 9999;  // lost: cleared, and a new one may be chosen at once
        f.st.waypoint_index = 5;
        f.own_row(own - 2, 500, 500);
        f.own(UnitType::Square, 1250, 1900);
        const EntityId nearest = f.own(UnitType::Square, 1250, 1950).id;
        const auto out = f.decide();
        if (own == 24) {
            EXPECT_EQ(f.st.scout, nearest);
            // Index 5 is waypoint 1; choosing a scout does not advance it.
            EXPECT_EQ(order_of(out, nearest), Command(MoveUnit{nearest, Vec2{1250, 2125}}));
            EXPECT_EQ(f.st.waypoint_index, 5U);
        } else {
            EXPECT_FALSE(f.st.scout);
        }
    }
}

// Items are taken in list order until three are on their way. More than three units are free, so
// the item at (650, 650) waits because of the limit and not for want of a unit.
TEST(AiTasks, UpToThreeItemsAreFetchedAtATime) {
    AiFixture f;
    f.own_row(12, 500, 450);  // 8 defend, 4 are free
    auto item = [&](float x, float y) {
        f.g.dropped_items.push_back(DroppedItem{f.g.next_entity_id++, x, y, Item{}, Rarity::Common});
        return Vec2{x, y};
    };
    const Vec2 far = item(500, 4200);         // beyond 3600 from home
    const Vec2 guarded = item(1500, 1500);    // three enemies in sight within 150
    const Vec2 a = item(600, 600);
    const Vec2 b = item(1500, 1400);          // two enemies within 150: fetched
    const Vec2 c = item(700, 600);
    const Vec2 waits = item(650, 650);
    f.own(UnitType::Triangle, 1500, 1450);    // sees the enemies
    // The row at y 1600 is about 100 from the item at (1500, 1500), which is therefore refused,
    // and 200 from the one at (1500, 1400), which is fetched.
    f.enemy_row(3, 1500, 1600);
    // Nobody is wounded and 13 units are too few for a scout, so each MoveUnit here is an item
    // being fetched.
    const auto moves = only<MoveUnit>(f.decide());
    std::vector<Vec2> fetched;
    for (const MoveUnit& m : moves) fetched.push_back(m.target);
    EXPECT_EQ(fetched, (std::vector<Vec2>{a, b, c}));
    (void)far;
    (void)guarded;
    (void)waits;
}

// The capture comes on top of the garrison budget: 20 units give a budget of 4, yet the enemy node
// draws 4 + 1 = 5 units.
TEST(AiTasks, GarrisonsWantFourAtAnEnemyNodeAndTwoElsewhere) {
    struct Case {
        const char* name;
        std::optional<uint8_t> owner;
        size_t sent;  // garrison, plus one capture where the seat does not hold the node
    } cases[] = {{"enemy node", 1, 4 + 1}, {"own node", 0, 2}, {"nobody's node", std::nullopt, 2 + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(40);
        f.own_row(20, 500, 500);  // budget 4; 8 defend
        f.g.map.resource_nodes.push_back(ResourceNode{1500, 500, 1.0f, c.owner});
        EXPECT_EQ(attack_moves_to(f.decide(), {1500, 500}), c.sent);
    }
}

TEST(AiTasks, GarrisonBudgetIsAFifthOfTheArmyUpToEighteen) {
    struct Case {
        size_t own;
        size_t sent;
    } cases[] = {{9, 1}, {100, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        AiFixture f(40);
        f.own_row(c.own, 500, 500);
        // Twelve own nodes want two units each, 24 in all, so the budget is what limits the count:
        // 100 / 5 = 20 is cut to 18, and 9 / 5 rounds down to 1. Their y of 2000 tells these
        // orders from those that lead home.
        for (int i = 0; i < 12; ++i)
            f.g.map.resource_nodes.push_back(ResourceNode{300 + 150.0f * static_cast<float>(i), 2000, 1.0f, 0});
        const auto moves = only<AttackMove>(f.decide());
        const size_t to_nodes = static_cast<size_t>(std::count_if(moves.begin(), moves.end(), [](const AttackMove& m) {
            return m.target.y == 2000.0f;
        }));
        EXPECT_EQ(to_nodes, c.sent);
    }
}

// One unit stands 96 from the node and the other is bound for a point 1.9 from it. Together they
// fill the garrison of two. If either were not counted, the rally would order it home, since both
// are far away.
TEST(AiTasks, UnitsAtANodeStayThere) {
    AiFixture f(40);
    f.own_row(12, 500, 500);
    f.g.map.resource_nodes.push_back(ResourceNode{1500, 500, 1.0f, 0});
    const EntityId at_node = f.own(UnitType::Square, 1596, 500).id;
    Unit& heading = f.own(UnitType::Square, 1000, 1000);
    heading.destination = Vec2{1501.9f, 500};
    const EntityId heading_id = heading.id;
    const auto out = f.decide();
    EXPECT_FALSE(order_of(out, at_node));
    EXPECT_FALSE(order_of(out, heading_id));
}

// 30 own units: 8 defend, one scouts, 21 are free.
TEST(AiTasks, StarHuntsReachFartherAsTheMatchGoesOn) {
    struct Case {
        const char* name;
        uint32_t tick;
        StarTier tier;
        float distance;
        size_t hunters;
    } cases[] = {
        {"weak star at 950 before tick 480", 400, StarTier::Weak, 950, 0},
        {"weak star at 899 before tick 480", 400, StarTier::Weak, 899, 5},
        {"weak star at 1399 before tick 1200", 480, StarTier::Weak, 1399, 5},
        {"weak star at 1401 before tick 1200", 1196, StarTier::Weak, 1401, 0},
        {"weak star anywhere from tick 1200", 1200, StarTier::Weak, 1900, 5},
        {"medium star: budget 6 is too small", 1200, StarTier::Medium, 800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(c.tick);
        f.own_row(30, 500, 500);
        const EntityId star = add_star(f.g, c.tier, 500 + c.distance, 500).id;
        const auto hunts = only<AttackUnit>(f.decide());
        EXPECT_EQ(hunts.size(), c.hunters);
        for (const AttackUnit& h : hunts) EXPECT_EQ(h.target_id, star);
    }
}

TEST(AiTasks, RallyBringsStragglersHome) {
    AiFixture f;
    f.own_row(8, 500, 500);  // 4 defend, 4 free but home already
    // Already on an attack move to home, which is what the rally would order, so it must not be
    // given the same order again.
    Unit& there = f.own(UnitType::Square, 1200, 1200);
    there.destination = kHome0;
    there.attack_moving = true;
    const EntityId there_id = there.id;
    const EntityId walking = f.own(UnitType::Square, 1300, 1300).id;
    const auto out = f.decide();
    EXPECT_FALSE(order_of(out, there_id));
    EXPECT_EQ(order_of(out, walking), Command(AttackMove{walking, kHome0}));
    // Whether a unit at home gets an order is left open; if it does, it may only be the attack
    // move home.
    for (size_t i = 0; i < 8; ++i) {
        const auto order = order_of(out, f.g.units[i].id);
        if (order) {
            EXPECT_EQ(*order, Command(AttackMove{f.g.units[i].id, kHome0}));
        }
    }
}

// 88 units far from home: 8 defenders, a scout, then 79 for the attack group.
// The engine applies 80 unit orders, so the group's last 8 are lost.
TEST(AiTasks, OrdersBeyondEightyAreThoseOfTheLatestSteps) {
    AiFixture f(1000);
    f.own_row(88, 1000, 1000);
    const auto out = f.decide();
    ASSERT_EQ(out.size(), 88U);
    ASSERT_TRUE(f.st.attack_group);
    const std::vector<EntityId> members = f.st.attack_group->members;
    ASSERT_EQ(members.size(), 79U);
    queue_ai_commands(f.g, out);
    advance_tick(f.g);
    size_t moving = 0;
    for (const Unit& u : f.g.units) moving += u.destination.has_value();
    EXPECT_EQ(moving, 80U);
    // Defence and the scout use 9 of the 80 places, which leaves 71 for the group. Orders follow
    // the member list, so members 0 to 70 move and 71 to 78 do not.
    for (size_t i = 0; i < members.size(); ++i) {
        const auto it = std::find_if(f.g.units.begin(), f.g.units.end(), [&](const Unit& u) { return u.id == members[i]; });
        ASSERT_NE(it, f.g.units.end());
        EXPECT_EQ(it->destination.has_value(), i < 71) << i;
    }
}

}  // namespace
