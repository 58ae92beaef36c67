// The AI's decision pass: its gate, what it may change, army composition,
// production switches and upgrades.
#include <gtest/gtest.h>

#include <algorithm>

#include "ai_test_support.h"
#include "checksum.h"
#include "../../examples/step_with_ai.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Building ids, not references: a later add_building may move the objects in their vector, while
// an id can be looked up again with building().
struct Producers {
    EntityId squarracks, circhery, triables, hematite;
};

// Puts one building of each kind on the map for seat 0. The order of the calls matters: the toggle
// lists expected below follow the order of the building list, for example Circhery before
// Triables.
Producers add_base(AiFixture& f) {
    Producers p{};
    p.squarracks = add_building(f.g, 0, BuildingKind::Squarracks, 480, 480).id;
    p.circhery = add_building(f.g, 0, BuildingKind::Circhery, 540, 480).id;
    p.triables = add_building(f.g, 0, BuildingKind::Triables, 480, 540).id;
    p.hematite = add_building(f.g, 0, BuildingKind::Hematite, 540, 540).id;
    return p;
}

// Throws on an unknown id, so a wrong id fails the test at once. The reference holds only until a
// building is added or removed.
Building& building(Game& g, EntityId id) {
    for (Building& b : g.buildings)
        if (b.id == id) return b;
    throw std::runtime_error("no such building");
}

// The ticks set in the tests that expect a decision are multiples of 4; 1001 is one past such a
// tick, so the call must return before it touches fog or state.
TEST(AiDecision, OffTicksDoNothing) {
    AiFixture f(1001);
    f.own(UnitType::Square, 500, 500);
    // The fill value 7 is a marker: a fog refresh that ran anyway would overwrite at least some
    // cells and be noticed.
    f.g.visible[0].cells.assign(f.g.map.grid_width * f.g.map.grid_height, 7);
    f.st.waypoint_index = 3;
    EXPECT_TRUE(f.decide().empty());
    EXPECT_TRUE(std::all_of(f.g.visible[0].cells.begin(), f.g.visible[0].cells.end(), [](uint8_t c) { return c == 7; }));
    EXPECT_TRUE(f.g.explored[0].cells.empty());
    EXPECT_FALSE(f.st.composition);
    EXPECT_EQ(f.st.waypoint_index, 3U);
    EXPECT_FALSE(f.st.attack_group);
}

TEST(AiDecision, SeatBeyondTheCountIsAFault) {
    AiFixture f;
    // Seats count from 0, so in a match of two seats 2 is the first number past the end; 8 lies
    // well beyond it.
    EXPECT_THROW(f.decide(2), EngineFault);
    EXPECT_THROW(f.decide(8), EngineFault);
}

// A decision in the middle of a real match changes only the seat's fog.
TEST(AiDecision, ChangesNothingButTheSeatsFog) {
    Game g = new_game(5, 2500.0f, 2500.0f, 3, TerrainConfig{}, ScenarioConfig{});
    auto ai = example::ai_for_every_seat(g);
    while (g.tick < 1600) example::step_with_ai(g, ai);
    // Guards the test itself: in a nearly empty match the comparisons below would prove little,
    // and the next step needs units[0] to exist.
    ASSERT_GT(g.units.size(), 20U);
    // Move a unit of seat 1 so its fog is stale before the decision.
    g.units[0].x += 150.0f;
    // Copied after the unit was moved, so that the move itself does not show up as a change made
    // by the decision.
    const Game before = g;
    // The decision works on a copy, which leaves *ai[1] as it was for the second run at the end of
    // the test.
    AiState state = *ai[1];
    const std::vector<PlayerCommand> out = generate_ai_commands(g, 1, state);
    EXPECT_FALSE(out.empty());
    for (const PlayerCommand& c : out) EXPECT_EQ(c.player, 1);
    // A single draw from the match's generator would shift every later random result, so deciding
    // must not draw.
    EXPECT_EQ(g.rng, before.rng);
    EXPECT_EQ(compute_checksum(g), compute_checksum(before));
    EXPECT_EQ(g.units, before.units);
    EXPECT_EQ(g.buildings, before.buildings);
    EXPECT_EQ(g.stars, before.stars);
    EXPECT_EQ(g.dropped_items, before.dropped_items);
    EXPECT_EQ(g.map, before.map);
    EXPECT_EQ(g.resources, before.resources);
    EXPECT_EQ(g.player_command_queue, before.player_command_queue);
    EXPECT_EQ(g.ai_command_queue, before.ai_command_queue);
    // Seat 1 is left out because its own fog is the one thing the decision may refresh.
    for (size_t s : {size_t{0}, size_t{2}}) {
        EXPECT_EQ(g.visible[s].cells, before.visible[s].cells);
        EXPECT_EQ(g.explored[s].cells, before.explored[s].cells);
    }
    // The same match and state decide the same again.
    Game again = before;
    AiState state_again = *ai[1];
    EXPECT_EQ(generate_ai_commands(again, 1, state_again), out);
}

// The pick answers the largest visible enemy group: squares call for Circhery, circles for
// Triables, triangles for Squarracks. With 5, 2 and 4 the squares lead, giving Circhery.
// Squarracks also wins the tie of three triangles with three squares and is the pick when nothing
// is seen.
TEST(AiDecision, CompositionFollowsTheVisibleEnemyArmy) {
    struct Case {
        const char* name;
        size_t squares, circles, triangles;
        BuildingKind pick;
    } cases[] = {
        {"nothing visible", 0, 0, 0, BuildingKind::Squarracks},
        {"three triangles and three squares tie", 3, 0, 3, BuildingKind::Squarracks},
        {"four circles beat three squares", 3, 4, 0, BuildingKind::Triables},
        {"squares lead", 5, 2, 4, BuildingKind::Circhery},
        {"triangles lead", 1, 1, 2, BuildingKind::Squarracks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(144);
        // This one unit provides the sight: the rows start about 40 away from it. The nine far
        // circles would outnumber every row, so counting them would turn the other cases into
        // Triables.
        f.own(UnitType::Square, 1500, 1500);
        f.enemy_row(c.squares, 1540, 1500, UnitType::Square);
        f.enemy_row(c.circles, 1540, 1520, UnitType::Circle);
        f.enemy_row(c.triangles, 1540, 1540, UnitType::Triangle);
        // Far away, unseen: never counted.
        f.enemy_row(9, 2200, 300, UnitType::Circle);
        f.decide();
        EXPECT_EQ(f.st.composition, c.pick);
        // A new pick is held for 120 ticks: 144 + 120 = 264.
        EXPECT_EQ(f.st.next_composition_tick, 264U);
    }
}

// One producer is switched on by default, the secondary joins at 400 resources, though not before
// tick 120, and 2500 brings in all three. Up to tick 120 these cases have Triables as primary
// whatever is stored; at 144 the pick decides.
TEST(AiDecision, PrimaryAndSecondaryDriveTheSwitches) {
    struct Case {
        const char* name;
        uint32_t tick;
        int32_t resources;
        std::optional<BuildingKind> stored;
        std::vector<BuildingKind> on;
    } cases[] = {
        {"early: Triables alone", 100, 0, std::nullopt, {BuildingKind::Triables}},
        {"early with 400 before tick 120: still one", 116, 400, std::nullopt, {BuildingKind::Triables}},
        {"early with 400 from tick 120: Triables and Circhery", 120, 400, std::nullopt,
         {BuildingKind::Circhery, BuildingKind::Triables}},
        {"early ignores a stored pick", 100, 0, BuildingKind::Circhery, {BuildingKind::Triables}},
        {"first decision at 144: Squarracks", 144, 0, std::nullopt, {BuildingKind::Squarracks}},
        {"Squarracks with 400: and Triables", 144, 400, std::nullopt,
         {BuildingKind::Squarracks, BuildingKind::Triables}},
        {"2500 switches all three on", 144, 2500, std::nullopt,
         {BuildingKind::Squarracks, BuildingKind::Circhery, BuildingKind::Triables}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(c.tick);
        f.g.resources[0] = c.resources;
        f.st.composition = c.stored;
        // A recount tick this far ahead keeps a stored pick from being replaced by a new count.
        f.st.next_composition_tick = 100000;
        add_base(f);
        std::vector<BuildingKind> on;
        for (const ToggleSpawn& t : only<ToggleSpawn>(f.decide())) {
            EXPECT_TRUE(t.on);
            on.push_back(building(f.g, t.building_id).kind);
        }
        // The list follows the buildings, not the rank: with Triables primary and Circhery
        // secondary, Circhery still comes first.
        EXPECT_EQ(on, c.on);
    }
}

TEST(AiDecision, AnUnchangedPickKeepsItsRecountTick) {
    AiFixture f(300);
    f.st.composition = BuildingKind::Squarracks;
    f.st.next_composition_tick = 200;
    f.decide();
    // The count was due since 200 and gave the same pick, so the due tick stays at 200 and the
    // very next decision counts again. That is why tick 304 reacts to the two squares at once.
    EXPECT_EQ(f.st.composition, BuildingKind::Squarracks);
    EXPECT_EQ(f.st.next_composition_tick, 200U);
    // A changed pick is held for 120 ticks.
    f.own(UnitType::Square, 1500, 1500);
    f.enemy_row(2, 1540, 1500, UnitType::Square);
    f.g.tick = 304;
    f.decide();
    EXPECT_EQ(f.st.composition, BuildingKind::Circhery);
    EXPECT_EQ(f.st.next_composition_tick, 424U);
    // Until then the army is not counted again.
    f.g.units.resize(1);
    f.g.tick = 420;
    f.decide();
    // The enemies are gone by now, so a recount at 420 would have given Squarracks. Circhery shows
    // that the hold until 424 was respected.
    EXPECT_EQ(f.st.composition, BuildingKind::Circhery);
}

TEST(AiDecision, AtTheUnitCapEveryProducerIsSwitchedOff) {
    AiFixture f(100);
    const Producers p = add_base(f);
    building(f.g, p.squarracks).spawn_toggle = true;
    building(f.g, p.triables).spawn_toggle = true;
    f.own_row(300, 400, 400);
    const auto toggles = only<ToggleSpawn>(f.decide());
    // Three producers stand here, but the Circhery is already off and gets no order.
    ASSERT_EQ(toggles.size(), 2U);
    EXPECT_EQ(toggles[0], (ToggleSpawn{p.squarracks, false}));
    EXPECT_EQ(toggles[1], (ToggleSpawn{p.triables, false}));
    // With 2500 the cap is 400.
    f.g.resources[0] = 2500;
    // The first decision only returned its orders, so Squarracks and Triables are still on. Now
    // 300 units are below the cap and all three should run, which leaves one toggle, for the
    // Circhery.
    EXPECT_EQ(only<ToggleSpawn>(f.decide()).size(), 1U);
}

TEST(AiDecision, ASeatWithoutBuildingsBuysAndSwitchesNothing) {
    AiFixture f(144);
    f.g.resources[0] = 100000;
    f.own_row(12, 450, 450);
    // Money and wounded units are both plentiful, so only the missing buildings can hold the
    // purchases back.
    for (Unit& u : f.g.units) u.hp = 10;
    const auto out = f.decide();
    EXPECT_TRUE(only<ToggleSpawn>(out).empty());
    EXPECT_TRUE(only<Upgrade>(out).empty());
}

TEST(AiDecision, PlanUpgradesKeepAReserve) {
    for (int32_t resources : {760, 700, 690}) {
        SCOPED_TRACE(resources);
        AiFixture f(100);
        f.g.resources[0] = resources;
        const Producers p = add_base(f);
        const auto ups = only<Upgrade>(f.decide());
        // Mining costs 100 at level 0. From 700 that leaves 600, which is still enough; from 690
        // it would leave 590, and nothing is bought.
        if (resources >= 700) {
            EXPECT_EQ(ups, (std::vector<Upgrade>{{p.hematite, UpgradeKind::MiningRate}}));
        } else {
            EXPECT_TRUE(ups.empty());
        }
    }
}

TEST(AiDecision, PlanSkipsCappedRowsAndTheMoveSpeedACircheryCannotTake) {
    struct Case {
        const char* name;
        BuildingKind primary;
        // A function instead of a fixed Upgrade, because the building ids exist only after
        // add_base has run inside the loop.
        Upgrade (*expected)(const Producers&);
    } cases[] = {
        // Rows 1-11 done: row 12 (MoveSpeed on the primary) for a Squarracks.
        {"Squarracks primary buys row 12", BuildingKind::Squarracks,
         [](const Producers& p) { return Upgrade{p.squarracks, UpgradeKind::MoveSpeed}; }},
        // A Circhery takes no MoveSpeed: row 13, WeaponDamage on the secondary (Squarracks).
        {"Circhery primary buys row 13", BuildingKind::Circhery,
         [](const Producers& p) { return Upgrade{p.squarracks, UpgradeKind::WeaponDamage}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(1000);
        f.g.resources[0] = 1000;
        f.st.composition = c.primary;
        f.st.next_composition_tick = 100000;
        const Producers p = add_base(f);
        const EntityId primary = c.primary == BuildingKind::Circhery ? p.circhery : p.squarracks;
        // Must match the AI's own pairing of primary and secondary. With the levels below on the
        // wrong building, an earlier row would still be open and be bought first.
        const EntityId secondary = c.primary == BuildingKind::Circhery ? p.squarracks : p.triables;
        building(f.g, p.hematite).upgrades[idx(UpgradeKind::MiningRate)] = 5;
        building(f.g, primary).upgrades[idx(UpgradeKind::WeaponDamage)] = 4;
        building(f.g, primary).upgrades[idx(UpgradeKind::Armor)] = 2;
        building(f.g, secondary).upgrades[idx(UpgradeKind::WeaponDamage)] = 1;
        EXPECT_EQ(only<Upgrade>(f.decide()), std::vector<Upgrade>{c.expected(p)});
    }
}

TEST(AiDecision, RichSeatsBuyUpToFourUpgradesStartingWithMining) {
    AiFixture f(100);
    f.g.resources[0] = 2500;
    const Producers p = add_base(f);
    const auto ups = only<Upgrade>(f.decide());
    // 100 for mining, then the Squarracks: 150, 200, 200.
    const std::vector<Upgrade> expected{{p.hematite, UpgradeKind::MiningRate},
                                        {p.squarracks, UpgradeKind::SpawnRate},
                                        {p.squarracks, UpgradeKind::WeaponDamage},
                                        {p.squarracks, UpgradeKind::Armor}};
    // The four prices sum to 650, so 1850 is left and the limit of four ends the buying, not the
    // money.
    EXPECT_EQ(ups, expected);
    // High levels: what is left after each purchase decides the next.
    building(f.g, p.hematite).upgrades[idx(UpgradeKind::MiningRate)] = 20;  // 2100
    building(f.g, p.squarracks).upgrades = {9, 9, 9, 9, 0, 0};              // 1500, 2000, 2000, 2500
    const auto rich = only<Upgrade>(f.decide());
    // Prices grow with the level: mining at 20 costs 100 x 21 = 2100 and leaves 400. No Squarracks
    // upgrade fits, so the Circhery follows: 150 leaves 250, 200 leaves 50, and that ends it after
    // three.
    EXPECT_EQ(rich, (std::vector<Upgrade>{{p.hematite, UpgradeKind::MiningRate},
                                          {p.circhery, UpgradeKind::SpawnRate},
                                          {p.circhery, UpgradeKind::WeaponDamage}}));
}

// Twenty enemies against eleven own units stop the upgrade plan, although 800 would pay for mining
// and its reserve. Eleven wounded units still justify the aura.
TEST(AiDecision, OutnumberedSeatsBuyOnlyTheAura) {
    AiFixture f(100);
    f.g.resources[0] = 800;
    const Producers p = add_base(f);
    f.own_row(11, 450, 450);
    for (Unit& u : f.g.units) u.hp = 99;
    f.enemy_row(20, 1800, 1800);
    const auto ups = only<Upgrade>(f.decide());
    EXPECT_EQ(ups, (std::vector<Upgrade>{{p.hematite, UpgradeKind::HealingAura}}));
    // Ten wounded are not enough; not outnumbered, the plan buys as usual.
    f.g.units[0].hp = 100;
    EXPECT_TRUE(only<Upgrade>(f.decide()).empty());
    // The own units were added first, so this cuts off exactly the enemies and leaves the seat no
    // longer outnumbered.
    f.g.units.resize(11);
    EXPECT_EQ(only<Upgrade>(f.decide()), (std::vector<Upgrade>{{p.hematite, UpgradeKind::MiningRate}}));
}

}  // namespace
