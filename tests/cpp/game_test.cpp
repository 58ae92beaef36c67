/*
 * Checks how a match is set up and how one tick moves it forward: seat clamping, base layout, ids
 * and random seed first, then win conditions, command queues, checksums, upgrade levels, firing
 * Circles and dead stars. Tests get a match from new_game, or from build_initial_state when exact
 * spawns matter, then edit its public state directly and call advance_tick or a single step of it.
 * Ids are handed out from one counter in the order buildings, stars, units, and several
 * expectations rest on that order. The outcome is settled inside the tick, after which further
 * ticks change nothing.
 */
#include <gtest/gtest.h>

#include "checksum.h"
#include "game.h"

using namespace quillmar;

namespace {

Game make_game(uint64_t seats = 2, ScenarioConfig scenario = {}, uint64_t seed = 5) {
    TerrainConfig terrain;
    terrain.flat_terrain = true;
    return new_game(seed, 2500.0f, 2500.0f, seats, terrain, scenario);
}

// Skips map generation so that a test can choose exact spawn points. The grid is 125 by 125
// because 2500 / 20 = 125, and the blocked cells start as zeros.
GameMap flat_map_with_spawns(std::vector<Vec2> spawns) {
    GameMap map;
    map.num_players = spawns.size();
    map.world_width = 2500.0f;
    map.world_height = 2500.0f;
    map.grid_width = 125;
    map.grid_height = 125;
    map.terrain.assign(125 * 125, TerrainCell::Ground);
    map.blocked = BlockedGrid{125, 125, std::vector<uint8_t>(125 * 125)};
    // Must come after the seat count is read from the vector, since moving from it leaves its size
    // unspecified.
    map.spawn_positions = std::move(spawns);
    return map;
}

// The previous position equals the current one, so the unit starts at rest, and its hp is the base
// value for its type. Cooldown, target and destination keep their defaults until a test sets them.
Unit make_unit(EntityId id, uint8_t owner, UnitType type, float x, float y) {
    Unit u;
    u.id = id;
    u.owner = owner;
    u.unit_type = type;
    u.x = u.prev_x = x;
    u.y = u.prev_y = y;
    u.hp = kUnitBaseHp[idx(type)];
    return u;
}

}  // namespace

// Counts below 2 become 2 and counts above 8 become 8, up to the largest 64-bit value. With 8
// buildings per seat, the building count shows that the clamped number was really used.
TEST(NewGame, SeatCountIsClamped) {
    const std::pair<uint64_t, size_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {9, 8}, {UINT64_MAX, 8}};
    for (auto [asked, expected] : cases) {
        const Game g = make_game(asked);
        EXPECT_EQ(g.num_players, expected) << "asked " << asked;
        EXPECT_EQ(g.buildings.size(), 8 * expected);
    }
}

TEST(NewGame, TwoSeatStartingState) {
    const Game g = make_game(2);
    ASSERT_EQ(g.buildings.size(), 16U);
    for (size_t i = 0; i < g.buildings.size(); ++i) {
        EXPECT_EQ(g.buildings[i].id, i);
        // Buildings are stored seat by seat, 8 at a time, so indexes 0 to 7 belong to seat 0 and 8
        // to 15 to seat 1.
        EXPECT_EQ(g.buildings[i].owner, i / 8);
        EXPECT_FALSE(g.buildings[i].spawn_toggle);
    }
    for (size_t i = 0; i < g.stars.size(); ++i) {
        // Stars take their ids from the same counter, right after the 16 buildings.
        EXPECT_EQ(g.stars[i].id, 16 + i);
        EXPECT_EQ(g.stars[i].hp, g.stars[i].max_hp);
        EXPECT_EQ(g.stars[i].x, g.stars[i].home_x);
    }
    EXPECT_EQ(g.next_entity_id, 16 + g.stars.size());
    EXPECT_TRUE(g.units.empty());
    for (size_t s = 0; s < kMaxSeats; ++s) {
        // Seats outside the match get nothing, although the arrays have room for all of them.
        EXPECT_EQ(g.resources[s], s < 2 ? 200 : 0);
        EXPECT_EQ(g.cost_multiplier[s], 1.0f);
        EXPECT_FALSE(g.elimination_tick[s]);
    }
    EXPECT_TRUE(g.buildings_dirty);
    EXPECT_EQ(g.tick, 0U);
    EXPECT_EQ(g.outcome, kOutcomeRunning);
    EXPECT_FALSE(g.checksums);
    EXPECT_FALSE(g.replay_frames);
    EXPECT_EQ(g.unit_grid.width, 127U);
    EXPECT_EQ(g.building_grid.width, 14U);
}

// Replays and checksums are only useful if equal arguments give equal state, so the map, entities
// and random stream are all compared.
TEST(NewGame, SameArgumentsGiveSameMatch) {
    const Game a = make_game(4, {}, 77);
    const Game b = make_game(4, {}, 77);
    EXPECT_EQ(a.map, b.map);
    EXPECT_EQ(a.buildings, b.buildings);
    EXPECT_EQ(a.stars, b.stars);
    EXPECT_EQ(a.rng, b.rng);
    // The match stream is seeded with the match seed plus a fixed offset, and the equality also
    // shows that setup has drawn nothing from it.
    EXPECT_EQ(a.rng, GameRng::from_seed(77 + 0xDEADBEEFULL));
}

// UINT64_MAX acts as -1 in 64-bit arithmetic, so adding the offset wraps round to the offset minus
// 1.
TEST(NewGame, MatchStreamSeedWrapsIn64Bits) {
    const Game g = build_initial_state(flat_map_with_spawns({{150, 150}, {2350, 2350}}), UINT64_MAX);
    EXPECT_EQ(g.rng, GameRng::from_seed(0xDEADBEEFULL - 1));
}

// Spawns snap to the nearest multiple of 20 before the layout is applied: 151 / 20 = 7.55 rounds
// to 8 and gives 160, while 149 / 20 = 7.45 rounds to 7 and gives 140.
TEST(BuildInitialState, BaseLayoutFacesTheCentre) {
    // Seat 0 far from the centre on both axes; seat 1 snapped to x 1300, within
    // 100 of the centre 1250, so it still counts as toward larger x.
    const Game g = build_initial_state(flat_map_with_spawns({{151, 149}, {1305, 2300}}), 1);
    ASSERT_EQ(g.buildings.size(), 16U);
    const Building* s0 = &g.buildings[0];
    EXPECT_EQ(s0[0].x, 160.0f);  // snapped to the 20-grid
    EXPECT_EQ(s0[0].y, 140.0f);
    // The first four buildings form a square with sides of 60, and the towers stand 55 beyond its
    // corners: -55 on one side and 60 + 55 = 115 on the other.
    const std::array<std::pair<float, float>, 8> offsets0{{{0, 0}, {60, 0}, {0, 60}, {60, 60},
                                                           {-55, -55}, {115, -55}, {-55, 115}, {115, 115}}};
    const BuildingKind kinds[8] = {BuildingKind::Squarracks, BuildingKind::Circhery, BuildingKind::Triables,
                                   BuildingKind::Hematite, BuildingKind::ArrowTower, BuildingKind::ArrowTower,
                                   BuildingKind::ArrowTower, BuildingKind::ArrowTower};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s0[i].kind, kinds[i]);
        EXPECT_EQ(s0[i].x, 160.0f + offsets0[i].first) << i;
        EXPECT_EQ(s0[i].y, 140.0f + offsets0[i].second) << i;
        EXPECT_EQ(s0[i].hp, kinds[i] == BuildingKind::ArrowTower ? 800 : 1500);
    }
    const Building* s1 = &g.buildings[8];
    EXPECT_EQ(s1[0].x, 1300.0f);
    EXPECT_EQ(s1[1].x, 1360.0f);  // Circhery at +60
    EXPECT_EQ(s1[2].y, 2300.0f - 60.0f);  // toward smaller y from the far edge
}

// Units stand 20 apart, with a row of four centred on the spawn. Unit 5 is the second of the
// second row, so its offset is (-10, 20).
TEST(NewGame, StartingUnitsStandInRowsOfFour) {
    ScenarioConfig scenario;
    scenario.starting_units_per_player = 6;
    scenario.win_condition = WinCondition::EliminateAllUnits;
    const Game g = make_game(2, scenario);
    EXPECT_TRUE(g.buildings.empty());
    EXPECT_TRUE(g.buildings_dirty);
    ASSERT_EQ(g.units.size(), 12U);
    // The base is missing from this match, but its 16 ids are not handed out again, so units start
    // after the stars.
    EXPECT_EQ(g.units[0].id, 16 + g.stars.size());  // building ids stay used
    for (size_t s = 0; s < 2; ++s) {
        const Vec2 spawn = g.map.spawn_positions[s];
        const float xs[6] = {-30, -10, 10, 30, -30, -10};
        const float ys[6] = {0, 0, 0, 0, 20, 20};
        for (size_t j = 0; j < 6; ++j) {
            const Unit& u = g.units[s * 6 + j];
            EXPECT_EQ(u.owner, s);
            EXPECT_EQ(u.unit_type, UnitType::Square);
            EXPECT_EQ(u.hp, 100);
            // Generated spawns may lie near the border, so the expected value goes through the
            // same clamp, 50 in from each edge.
            EXPECT_EQ(u.x, std::clamp(spawn.x + xs[j], 50.0f, 2450.0f));
            EXPECT_EQ(u.y, std::clamp(spawn.y + ys[j], 50.0f, 2450.0f));
            EXPECT_EQ(u.prev_x, u.x);
            EXPECT_FALSE(u.destination);
        }
    }
}

TEST(NewGame, StartingUnitsNeverCloserThanFiftyToTheEdge) {
    // Eight seats cannot be spaced on a 500-unit world, so most spawns come
    // from the fixed table, far outside it; the units are clamped inside.
    ScenarioConfig scenario;
    scenario.starting_units_per_player = 12;
    TerrainConfig terrain;
    terrain.flat_terrain = true;
    const Game g = new_game(3, 500.0f, 500.0f, 8, terrain, scenario);
    // Eight seats with 12 units each; on a 500-unit world the allowed range is 50 to 450.
    ASSERT_EQ(g.units.size(), 96U);
    for (const Unit& u : g.units) {
        EXPECT_GE(u.x, 50.0f);
        EXPECT_LE(u.x, 450.0f);
        EXPECT_GE(u.y, 50.0f);
        EXPECT_LE(u.y, 450.0f);
    }
}

// An explicit 0 has to be honoured and not replaced by the default of 200.
TEST(NewGame, StartingResourcesOnlyForSeatsInTheMatch) {
    ScenarioConfig scenario;
    scenario.starting_resources = 0;
    const Game zero = make_game(3, scenario);
    for (size_t s = 0; s < kMaxSeats; ++s) EXPECT_EQ(zero.resources[s], 0);
    scenario.starting_resources = 900;
    const Game rich = make_game(3, scenario);
    for (size_t s = 0; s < kMaxSeats; ++s) EXPECT_EQ(rich.resources[s], s < 3 ? 900 : 0);
}

TEST(IsPlayerAlive, FollowsTheWinCondition) {
    Game g = make_game(2);
    EXPECT_TRUE(is_player_alive(g, 0));
    // Seat 5 is not in this match and owns no producer, so it counts as dead under the default
    // rule.
    EXPECT_FALSE(is_player_alive(g, 5));
    std::erase_if(g.buildings, [](const Building& b) { return b.owner == 0 && is_producer(b.kind); });
    EXPECT_FALSE(is_player_alive(g, 0)) << "towers and Hematite do not keep a seat alive";
    g.win_condition = WinCondition::EliminateAllUnits;
    // Seat 1 still has all its buildings, but under this rule only units count and it has none.
    EXPECT_FALSE(is_player_alive(g, 1));
    g.units.push_back(make_unit(900, 1, UnitType::Circle, 500, 500));
    EXPECT_TRUE(is_player_alive(g, 1));
    g.win_condition = WinCondition::Never;
    // With no way to lose, even seats that are not in the match count as alive.
    for (uint8_t s = 0; s < 8; ++s) EXPECT_TRUE(is_player_alive(g, s));
}

// A tick on a decided match returns before doing any work: queued commands stay queued and the
// dirty flag left by setup is not cleared.
TEST(AdvanceTick, FinishedMatchIsLeftUnchanged) {
    for (uint8_t outcome : {kOutcomeWon, kOutcomeDraw}) {
        Game g = make_game(2);
        g.outcome = outcome;
        g.tick = 40;
        g.player_command_queue.push_back(PlayerCommand{});
        g.ai_command_queue.push_back(PlayerCommand{});
        const auto buildings = g.buildings;
        advance_tick(g);
        EXPECT_EQ(g.tick, 40U);
        EXPECT_EQ(g.player_command_queue.size(), 1U);
        EXPECT_EQ(g.ai_command_queue.size(), 1U);
        EXPECT_EQ(g.buildings, buildings);
        EXPECT_TRUE(g.buildings_dirty);
        EXPECT_EQ(g.outcome, outcome);
    }
}

// Commands left in either queue would be applied again on the next tick. The dirty flag set by
// setup is cleared here too, once the tick has dealt with the buildings.
TEST(AdvanceTick, DrainsBothQueuesAndCountsTicks) {
    Game g = make_game(2);
    g.player_command_queue.push_back(PlayerCommand{});
    g.ai_command_queue.push_back(PlayerCommand{});
    advance_tick(g);
    EXPECT_TRUE(g.player_command_queue.empty());
    EXPECT_TRUE(g.ai_command_queue.empty());
    EXPECT_EQ(g.tick, 1U);
    EXPECT_FALSE(g.buildings_dirty);
    EXPECT_EQ(g.outcome, kOutcomeRunning);
}

TEST(AdvanceTick, BothSeatsLosingTheirProducersIsADraw) {
    Game g = make_game(2);
    std::erase_if(g.buildings, [](const Building& b) { return is_producer(b.kind); });
    advance_tick(g);
    EXPECT_EQ(g.outcome, kOutcomeDraw);
    // In a draw the winner stays 0, the same value as a win by seat 0, so the outcome has to be
    // read before the winner.
    EXPECT_EQ(g.winner, 0U);
    EXPECT_EQ(g.tick, 1U) << "the counter still rises in the tick that ends the match";
    advance_tick(g);
    EXPECT_EQ(g.tick, 1U);
}

// Seats 0 and 1 still own towers and a Hematite, which do not count, so both drop out in the same
// tick and leave seat 2.
TEST(AdvanceTick, LastSeatWithAProducerWins) {
    Game g = make_game(3);
    std::erase_if(g.buildings, [](const Building& b) { return b.owner != 2 && is_producer(b.kind); });
    advance_tick(g);
    EXPECT_EQ(g.outcome, kOutcomeWon);
    EXPECT_EQ(g.winner, 2U);
}

// One producer is enough to stay in, even with no resources to use it and no other building.
TEST(AdvanceTick, SeatWithOnlyAProducerStaysIn) {
    Game g = make_game(2);
    std::erase_if(g.buildings, [](const Building& b) { return b.owner == 1 && b.kind != BuildingKind::Triables; });
    g.resources[1] = 0;
    advance_tick(g);
    EXPECT_EQ(g.outcome, kOutcomeRunning);
}

// Eliminations are stamped with the counter as it stands during the tick: seat 1 drops out at 17
// and the counter then becomes 18, so seat 2's stamp is 18 and the match ends with the counter at
// 19.
TEST(AdvanceTick, EliminateAllUnitsRecordsTheTickBeforeTheIncrement) {
    ScenarioConfig scenario;
    scenario.win_condition = WinCondition::EliminateAllUnits;
    scenario.starting_units_per_player = 2;
    Game g = make_game(3, scenario);
    g.tick = 17;
    std::erase_if(g.units, [](const Unit& u) { return u.owner == 1; });
    advance_tick(g);
    EXPECT_EQ(g.elimination_tick[1], 17U);
    EXPECT_FALSE(g.elimination_tick[0]);
    // Seats 0 and 2 still have units, so one elimination does not end a match of three.
    EXPECT_EQ(g.outcome, kOutcomeRunning);
    std::erase_if(g.units, [](const Unit& u) { return u.owner == 2; });
    advance_tick(g);
    EXPECT_EQ(g.elimination_tick[1], 17U) << "a seat keeps its first elimination tick";
    EXPECT_EQ(g.elimination_tick[2], 18U);
    EXPECT_EQ(g.outcome, kOutcomeWon);
    EXPECT_EQ(g.winner, 0U);
    EXPECT_EQ(g.tick, 19U);
}

TEST(AdvanceTick, NeverEnds) {
    ScenarioConfig scenario;
    scenario.win_condition = WinCondition::Never;
    Game g = make_game(2, scenario);
    // Under the default rule this would be a draw on the first tick, since no seat has a producer
    // left.
    g.buildings.clear();
    for (int i = 0; i < 5; ++i) advance_tick(g);
    EXPECT_EQ(g.outcome, kOutcomeRunning);
    EXPECT_EQ(g.tick, 5U);
    EXPECT_FALSE(g.elimination_tick[0]);
}

// Starting units replace the base, so under the producer rule both seats have already lost when
// the first tick checks them.
TEST(AdvanceTick, StartingUnitsUnderProducerRuleDrawAtOnce) {
    ScenarioConfig scenario;
    scenario.starting_units_per_player = 4;
    Game g = make_game(2, scenario);
    advance_tick(g);
    EXPECT_EQ(g.outcome, kOutcomeDraw);
}

// The checksum is labelled with the counter after the increment: 23 ticks pass unrecorded, and the
// next one brings the counter to 24 and stores the first entry. Elimination ticks, in contrast,
// use the value before it.
TEST(AdvanceTick, ChecksumHookFiresOnMultiplesOf24) {
    ScenarioConfig scenario;
    scenario.win_condition = WinCondition::Never;
    Game g = make_game(2, scenario);
    for (int i = 0; i < 23; ++i) advance_tick(g);
    EXPECT_FALSE(g.checksums) << "nothing is stored while not recording";
    begin_replay_recording(g);
    advance_tick(g);
    ASSERT_TRUE(g.checksums);
    ASSERT_EQ(g.checksums->size(), 1U);
    EXPECT_EQ((*g.checksums)[0].first, 24U);
    for (int i = 0; i < 24; ++i) advance_tick(g);
    ASSERT_EQ(g.checksums->size(), 2U);
    EXPECT_EQ((*g.checksums)[1].first, 48U);
}

// Levels are read from the building list in order, so when a seat has two producers of one kind
// the later one decides: armor ends at 7, not 3.
TEST(LevelTable, LaterProducerOfAKindWins) {
    Game g = make_game(3);
    // Seat 1's Circhery gets levels, then a second Circhery later in the list.
    Building* circhery = nullptr;
    for (Building& b : g.buildings)
        if (b.owner == 1 && b.kind == BuildingKind::Circhery) circhery = &b;
    ASSERT_NE(circhery, nullptr);
    circhery->upgrades[idx(UpgradeKind::WeaponDamage)] = 2;
    circhery->upgrades[idx(UpgradeKind::Armor)] = 3;
    circhery->upgrades[idx(UpgradeKind::MoveSpeed)] = 4;
    // This must be a copy by value. The push_back below may move the vector's storage, after which
    // the circhery pointer can no longer be used.
    Building second = *circhery;
    second.upgrades[idx(UpgradeKind::Armor)] = 7;
    g.buildings.push_back(second);
    // A tower's levels never count.
    for (Building& b : g.buildings)
        if (b.owner == 2 && b.kind == BuildingKind::ArrowTower) b.upgrades[idx(UpgradeKind::WeaponDamage)] = 9;
    LevelTable levels;
    build_level_table(g, levels);
    EXPECT_EQ(levels[1].weapon(UnitType::Circle), 2U);
    EXPECT_EQ(levels[1].armor(UnitType::Circle), 7U);
    EXPECT_EQ(levels[1].move_speed(UnitType::Circle), 4U);
    EXPECT_EQ(levels[1].weapon(UnitType::Square), 0U);
    // Seat 2's only levels sit on towers, so its row stays zero, as does the row of seat 5, which
    // is not in the match.
    EXPECT_EQ(levels[2].v, (std::array<uint32_t, 9>{}));
    EXPECT_EQ(levels[5].v, (std::array<uint32_t, 9>{}));
}

// The cooldown is lowered before readiness is tested, so a Circle at 1 reaches 0 and fires in the
// same tick, while one at 5 drops to 4 and waits. A destination holds fire unless the unit is
// attack-moving.
TEST(CircleReadiness, CooldownAndPlainMoves) {
    Game g = make_game(2);
    g.units.push_back(make_unit(100, 0, UnitType::Circle, 500, 500));   // cooldown 1 -> 0: fires this tick
    g.units.back().attack_cooldown = 1;
    g.units.push_back(make_unit(101, 0, UnitType::Circle, 520, 500));   // plain move: no record
    g.units.back().destination = Vec2{900, 900};
    g.units.back().attack_cooldown = 1;
    g.units.push_back(make_unit(102, 1, UnitType::Circle, 540, 500));   // still cooling down
    g.units.back().attack_cooldown = 5;
    g.units.push_back(make_unit(103, 1, UnitType::Square, 560, 500));   // not a Circle, but has a target
    g.units.back().target = 100;
    g.units.push_back(make_unit(104, 1, UnitType::Circle, 580, 500));   // attack-moving: fires
    g.units.back().destination = Vec2{0, 0};
    g.units.back().attack_moving = true;
    ready_circles(g);
    ASSERT_EQ(g.combat.shooters.size(), 2U);
    // Shooters refer to units by position in the unit list, not by id: unit 104 is recorded as
    // index 4. An index is valid only while that list keeps its order.
    EXPECT_EQ(g.combat.shooters[0].unit_index, 0U);
    EXPECT_EQ(g.combat.shooters[0].attack, 12);
    EXPECT_EQ(g.combat.shooters[1].unit_index, 4U);
    EXPECT_EQ(g.combat.shooters[1].owner, 1U);
    // The Square with id 103 is the only unit here with a target, so the flag takes in units that
    // are not Circles.
    EXPECT_TRUE(g.combat.any_target);
    EXPECT_EQ(g.units[1].attack_cooldown, 0U) << "a plain move still runs its cooldown down";
    EXPECT_EQ(g.units[2].attack_cooldown, 4U);
}

// Both 0 and negative hp count as dead. Dead stars leave the list and drop an item where they
// stood, in list order, so the first gets id 600 and the third 601.
TEST(DeadStars, DropInListOrderWithNewIds) {
    ScenarioConfig scenario;
    scenario.win_condition = WinCondition::Never;
    Game g = make_game(2, scenario);
    g.stars.clear();
    g.stars.push_back(new_star(500, StarTier::Weak, 700, 700));
    g.stars.push_back(new_star(501, StarTier::Strong, 800, 800));
    g.stars.push_back(new_star(502, StarTier::Medium, 900, 900));
    g.stars[0].hp = 0;
    g.stars[2].hp = -5;
    // Moves the counter past the hand-picked star ids 500 to 502, so the dropped items get ids
    // that no star uses.
    g.next_entity_id = 600;
    advance_tick(g);
    ASSERT_EQ(g.stars.size(), 1U);
    EXPECT_EQ(g.stars[0].id, 501U);
    ASSERT_EQ(g.dropped_items.size(), 2U);
    EXPECT_EQ(g.dropped_items[0].id, 600U);
    EXPECT_EQ(g.dropped_items[0].x, 700.0f);
    EXPECT_EQ(g.dropped_items[1].id, 601U);
    EXPECT_EQ(g.dropped_items[1].x, 900.0f);
    EXPECT_EQ(g.next_entity_id, 602U);
}
