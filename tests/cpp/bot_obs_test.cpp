/*
 * Tests what one seat is told about a match and how that record becomes JSON. Most tests set up a
 * Game by hand, build seat-specific observations with build_bot_obs and compare their lists and
 * fields with expected values. The fog fixture adds hand-marked visibility grids, so that what a
 * seat may see can be told apart from what exists. The JSON tests pin the serializer's exact text
 * on a hand-filled record, then parse the output of a stepped match and compare it with the record
 * it came from.
 */
#include "bot_obs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fow.h"
#include "test_support.h"

namespace quillmar {
namespace {

using testing::add_building;
using testing::add_star;
using testing::add_unit;
using testing::empty_flat_game;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Keeps the list's order, so comparing two results checks the order of the entries as well as
// which ones are present.
std::vector<EntityId> ids_of(const auto& list) {
    std::vector<EntityId> out;
    for (const auto& e : list) out.push_back(e.id);
    return out;
}

// Takes the next entity id from the game, so item ids don't collide with others drawn from that
// counter. The reference points into dropped_items and may dangle once another item is added;
// callers here read the id at once or ignore it.
DroppedItem& add_item(Game& g, float x, float y, Item item = {}, Rarity rarity = Rarity::Common) {
    g.dropped_items.push_back(DroppedItem{g.next_entity_id++, x, y, item, rarity});
    return g.dropped_items.back();
}

// Seat 0's visible grid holds one seen cell and column 0 of row 25; another
// cell is explored but not seen this tick.
class FogObsTest : public ::testing::Test {
protected:
    Game game = empty_flat_game();

    void SetUp() override {
        // One entry per cell, row by row. Both grids are sized and zeroed before mark runs,
        // because mark writes with at(), which throws on an index past the end.
        const size_t n = game.map.grid_width * game.map.grid_height;
        game.visible[0].cells.assign(n, 0);
        game.explored[0].cells.assign(n, 0);
        mark(game.visible[0], 500.0f, 500.0f);
        // Column 0 is marked so that a negative or NaN x, which is tested against that column, has
        // a seen cell to land on in this row.
        mark(game.visible[0], 0.0f, 500.0f);
        mark(game.explored[0], 500.0f, 500.0f);
        mark(game.explored[0], 700.0f, 700.0f);
    }
    // Index is row times grid width plus column. The point must lie on the map: a negative column
    // would wrap to a huge size_t when cast.
    void mark(VisibilityGrid& grid, float x, float y) {
        const Cell c = cell_of(x, y);
        grid.cells.at(static_cast<size_t>(c.y) * game.map.grid_width + static_cast<size_t>(c.x)) = 1;
    }
};

TEST_F(FogObsTest, EnemiesStarsAndItemsListedOnlyInSeenCells) {
    struct Spot {
        const char* what;
        float x, y;
        bool seen;
    };
    const Spot spots[] = {
        {"seen cell", 505.0f, 515.0f, true},
        {"explored, not seen", 705.0f, 705.0f, false},
        {"negative x tests column 0", -5.0f, 505.0f, true},
        {"negative x, unseen row", -5.0f, 705.0f, false},
        {"far edge x", 2500.0f, 505.0f, false},
        {"far edge y", 505.0f, 2500.0f, false},
        {"NaN x tests column 0", kNaN, 505.0f, true},
    };
    // The order matters: reveal_all_fog changes the fixture's own game, so the hand-set grid has
    // to be tested first.
    for (bool revealed : {false, true}) {
        if (revealed) reveal_all_fog(game, 0);
        SCOPED_TRACE(revealed ? "after reveal_all_fog" : "hand-set grid");
        // Entities go into a copy, so the second pass starts without the first pass's units,
        // buildings, stars and items.
        Game g = game;
        std::vector<EntityId> want_units, want_buildings, want_stars, want_items;
        for (const Spot& s : spots) {
            // Once revealed, only the two spots at 2500 stay hidden, as they lie past the last
            // cell. The negative spot in the unseen row becomes listed, since -5 and 705 are both
            // below 2500. NaN < 2500 is false, so the NaN spot is expected through its seen flag
            // instead.
            const bool listed = s.seen || (revealed && s.x < 2500.0f && s.y < 2500.0f);
            auto note = [&](std::vector<EntityId>& want, EntityId id) {
                if (listed) want.push_back(id);
            };
            note(want_units, add_unit(g, 1, UnitType::Circle, s.x, s.y).id);
            note(want_buildings, add_building(g, 1, BuildingKind::Triables, s.x, s.y).id);
            note(want_stars, add_star(g, StarTier::Medium, s.x, s.y).id);
            note(want_items, add_item(g, s.x, s.y).id);
            // Own entities and nodes are listed wherever they stand.
            add_unit(g, 0, UnitType::Square, s.x, s.y);
            add_building(g, 0, BuildingKind::Squarracks, s.x, s.y);
            g.map.resource_nodes.push_back(ResourceNode{s.x, s.y, 1.0f, std::nullopt});
        }
        const BotGameObs obs = build_bot_obs(g, 0);
        EXPECT_EQ(ids_of(obs.enemy_units), want_units);
        EXPECT_EQ(ids_of(obs.enemy_buildings), want_buildings);
        EXPECT_EQ(ids_of(obs.stars), want_stars);
        EXPECT_EQ(ids_of(obs.dropped_items), want_items);
        // All seven spots count here, including those off the map and the NaN one, because fog
        // doesn't filter a seat's own entities or the resource nodes.
        EXPECT_EQ(obs.my_units.size(), std::size(spots));
        EXPECT_EQ(obs.my_buildings.size(), std::size(spots));
        EXPECT_EQ(obs.resource_nodes.size(), std::size(spots));
    }
}

TEST_F(FogObsTest, EnemyOrdersAndUpgradesHidden) {
    Unit& enemy = add_unit(game, 1, UnitType::Triangle, 505.0f, 505.0f);
    // Sets each kind of order to a value that differs from its hidden default, so a leak into the
    // enemy's record would show up below.
    enemy.destination = Vec2{900.0f, 900.0f};
    enemy.target = 3;
    enemy.attack_moving = true;
    enemy.facing = 1.25f;
    // Stands in a cell that is explored but not seen, and gets a destination without a target.
    Unit& mine = add_unit(game, 0, UnitType::Circle, 705.0f, 705.0f);
    mine.destination = Vec2{10.0f, 20.5f};
    mine.facing = -0.5f;
    // Both seats get identical buildings in the seen cell, so any difference between the two
    // records comes from ownership alone.
    for (uint8_t seat : {0, 1}) {
        Building& hem = add_building(game, seat, BuildingKind::Hematite, 510.0f, 510.0f);
        hem.upgrades[idx(UpgradeKind::HealingAura)] = 1;
        hem.upgrades[idx(UpgradeKind::MiningRate)] = 4;
        hem.spawn_toggle = true;
        hem.spawn_progress = 17;
    }

    const BotGameObs obs = build_bot_obs(game, 0);
    ASSERT_EQ(obs.enemy_units.size(), 1U);
    const UnitObs& e = obs.enemy_units[0];
    // Hidden orders read the same as no orders: -1 for the target and both destination
    // coordinates, false for the flags. Owner, facing and type stay visible.
    EXPECT_EQ(e.target_id, -1);
    EXPECT_EQ(e.dest_x, -1.0f);
    EXPECT_EQ(e.dest_y, -1.0f);
    EXPECT_FALSE(e.has_target);
    EXPECT_FALSE(e.attack_moving);
    EXPECT_EQ(e.owner, 1);
    EXPECT_EQ(e.facing, 1.25f);
    EXPECT_EQ(e.unit_type, 2);

    ASSERT_EQ(obs.my_units.size(), 1U);
    const UnitObs& m = obs.my_units[0];
    EXPECT_TRUE(m.has_target);  // a destination is enough
    EXPECT_EQ(m.target_id, -1);
    EXPECT_EQ(m.dest_x, 10.0f);
    EXPECT_EQ(m.dest_y, 20.5f);
    EXPECT_EQ(m.max_hp, 60);

    ASSERT_EQ(obs.my_buildings.size(), 1U);
    ASSERT_EQ(obs.enemy_buildings.size(), 1U);
    const BuildingObs& own = obs.my_buildings[0];
    const BuildingObs& other = obs.enemy_buildings[0];
    // Record slots 4 and 5 hold MiningRate and HealingAura. The levels differ, 4 and 1, so
    // swapping the two slots would fail.
    EXPECT_EQ(own.upgrades, (std::array<uint32_t, 6>{0, 0, 0, 0, 4, 1}));
    EXPECT_TRUE(own.spawn_toggle);
    EXPECT_EQ(own.spawn_progress, 17U);
    EXPECT_EQ(other.upgrades, (std::array<uint32_t, 6>{}));
    EXPECT_FALSE(other.spawn_toggle);
    EXPECT_EQ(other.spawn_progress, 0U);
    EXPECT_EQ(other.max_hp, 1500);
    EXPECT_EQ(other.owner, 1);
}

TEST(BotObs, SeatBeyondTheMatchSeesAllAndSeatsFromEightFault) {
    Game g = empty_flat_game();
    add_unit(g, 0, UnitType::Square, 100.0f, 100.0f);
    add_unit(g, 1, UnitType::Circle, 2400.0f, 2400.0f);
    add_building(g, 1, BuildingKind::ArrowTower, 2300.0f, 2300.0f);
    add_star(g, StarTier::Strong, 1250.0f, 1250.0f);
    // Slot 5 holds 9 although the match has two seats. The observation must report my_score as 0
    // and cut the score list to {40, 50}.
    g.scores = {40, 50, 0, 0, 0, 9, 0, 0};
    // With no cells at all, a grid lookup could not show anything, so the full lists below come
    // from the seat lying beyond the match.
    g.visible[5].cells.clear();

    const BotGameObs obs = build_bot_obs(g, 5);
    EXPECT_EQ(obs.player_slot, 5);
    EXPECT_TRUE(obs.my_units.empty());
    EXPECT_TRUE(obs.my_buildings.empty());
    // Both units count as enemies, since neither belongs to seat 5.
    EXPECT_EQ(obs.enemy_units.size(), 2U);
    ASSERT_EQ(obs.enemy_buildings.size(), 1U);
    EXPECT_EQ(obs.enemy_buildings[0].max_hp, 800);
    EXPECT_EQ(obs.stars.size(), 1U);
    EXPECT_EQ(obs.resources, 0);
    EXPECT_EQ(obs.my_score, 0U);
    EXPECT_EQ(obs.scores, (std::vector<uint32_t>{40, 50}));

    EXPECT_THROW(build_bot_obs(g, 8), EngineFault);
    // 256 becomes 0 when narrowed to uint8_t, which would pass as a real seat, so the range check
    // has to happen on the wider value.
    EXPECT_THROW(build_bot_obs(g, 256), EngineFault);
    EXPECT_THROW(obs_visible(g, 256, 0.0f, 0.0f), EngineFault);
}

TEST(BotObs, ContestedCountsEveryUnitOfTwoSeats) {
    struct Placed {
        uint8_t owner;
        float dx, dy;
    };
    struct Case {
        const char* what;
        std::vector<Placed> units;
        bool contested;
    };
    // Offsets are from the node at (1000, 1000). The radius is 120 and inclusive: 120 counts,
    // 120.01 doesn't. In the last row the deciding unit is about 84.9 away, and a count that
    // stopped after the first two units, both of seat 2, would miss it.
    const Case cases[] = {
        {"nobody", {}, false},
        {"two units of one seat", {{0, 10.0f, 0.0f}, {0, 0.0f, 120.0f}}, false},
        {"two seats at exactly 120", {{0, 120.0f, 0.0f}, {1, 0.0f, -120.0f}}, true},
        {"second seat just outside", {{0, 0.0f, 0.0f}, {1, 0.0f, 120.01f}}, false},
        {"a NaN position never counts", {{0, 0.0f, 0.0f}, {1, kNaN, 0.0f}}, false},
        {"third unit decides", {{2, 5.0f, 5.0f}, {2, 1.0f, 1.0f}, {0, -60.0f, 60.0f}}, true},
    };
    for (const Case& c : cases) {
        Game g = empty_flat_game(3);
        // Contested is therefore worked out from units the observing seat can't see, such as seat
        // 1's unit in the third row.
        g.visible[0].cells.assign(g.map.grid_width * g.map.grid_height, 0);  // sees nothing
        g.map.resource_nodes.push_back(ResourceNode{1000.0f, 1000.0f, 1.5f, uint8_t{2}});
        for (const Placed& p : c.units) add_unit(g, p.owner, UnitType::Square, 1000.0f + p.dx, 1000.0f + p.dy);
        const BotGameObs obs = build_bot_obs(g, 0);
        ASSERT_EQ(obs.resource_nodes.size(), 1U);
        EXPECT_EQ(obs.resource_nodes[0].contested, c.contested) << c.what;
        EXPECT_EQ(obs.resource_nodes[0].controlled_by, uint8_t{2});
        EXPECT_EQ(obs.resource_nodes[0].richness, 1.5f);
    }
}

TEST(BotObs, OutcomeScoresAndBuffedHitPoints) {
    struct Case {
        uint8_t outcome;
        uint8_t winner;
        bool game_over;
        int8_t winner_slot;
    };
    // The winner field is 2 in each row, yet winner_slot may show it only when the match was won;
    // a running or drawn match gives -1.
    const Case cases[] = {
        {kOutcomeRunning, 2, false, -1},
        {kOutcomeDraw, 2, true, -1},
        {kOutcomeWon, 2, true, 2},
    };
    for (const Case& c : cases) {
        Game g = empty_flat_game(3);
        g.outcome = c.outcome;
        g.winner = c.winner;
        g.tick = 777;
        // Eight slots are filled but the match has three seats, so the list must stop at {1, 2,
        // 3}.
        g.scores = {1, 2, 3, 4, 5, 6, 7, 8};
        g.resources[1] = -12;
        g.buffs[1].collected_items = {"a", "b"};
        g.buffs[1].hp_mult[idx(UnitType::Square)] = 1.5f;
        // 150 is the base 100 times the 1.5 multiplier. The record keeps both numbers, so hp can
        // exceed max_hp and a reader must not assume a ratio of at most 1.
        add_unit(g, 1, UnitType::Square, 50.0f, 50.0f, 150);
        const BotGameObs obs = build_bot_obs(g, 1);
        EXPECT_EQ(obs.game_over, c.game_over);
        EXPECT_EQ(obs.winner_slot, c.winner_slot);
        EXPECT_EQ(obs.tick, 777U);
        EXPECT_EQ(obs.elapsed_ticks, 777U);
        EXPECT_EQ(obs.scores, (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(obs.my_score, 2U);
        EXPECT_EQ(obs.resources, -12);
        EXPECT_EQ(obs.items_collected, 2U);
        ASSERT_EQ(obs.my_units.size(), 1U);
        EXPECT_EQ(obs.my_units[0].hp, 150);
        EXPECT_EQ(obs.my_units[0].max_hp, 100);  // the base, without the multiplier
    }
}

TEST(BotObs, DroppedItemValuesSplitByKind) {
    constexpr uint8_t kNone = 255;
    constexpr uint8_t kTri = 2;
    struct Case {
        ItemEffectKind kind;
        uint8_t unit_type;
        bool has_f;
        bool has_i;
    };
    // Each item is built with Triangle, so 255 in the unit type column means the kind must drop
    // it. Cleave keeps its unit type but shows no value.
    const Case cases[] = {
        {ItemEffectKind::ExtraProjectile, kNone, false, false},
        {ItemEffectKind::Ballistics, kNone, false, false},
        {ItemEffectKind::Damage, kTri, true, false},
        {ItemEffectKind::Speed, kTri, true, false},
        {ItemEffectKind::Armor, kTri, false, true},
        {ItemEffectKind::SpawnRate, kTri, true, false},
        {ItemEffectKind::HitPoints, kTri, true, false},
        {ItemEffectKind::CircleRange, kNone, true, false},
        {ItemEffectKind::CircleAttackSpeed, kNone, true, false},
        {ItemEffectKind::Splash, kNone, false, false},
        {ItemEffectKind::Cleave, kTri, false, false},
        {ItemEffectKind::ResourceIncome, kNone, true, false},
        {ItemEffectKind::Hematite, kNone, false, true},
        {ItemEffectKind::Regeneration, kNone, false, true},
        {ItemEffectKind::Vision, kNone, true, false},
    };
    // Adding an effect kind breaks the build until a row is added here.
    static_assert(std::size(cases) == kItemEffectKindCount);
    Game g = empty_flat_game();
    // Every item carries a value; the kinds that use none must show 0.
    const uint32_t float_bits = std::bit_cast<uint32_t>(0.25f);
    const uint32_t int_bits = 7;
    for (const Case& c : cases) {
        // The item stores raw bits, and the kind decides how they are read. Kinds without a value
        // get the bits of 0.25f, so reading them either way would give a nonzero result.
        const uint32_t bits = c.has_i ? int_bits : float_bits;
        add_item(g, 100.0f, 100.0f, Item{c.kind, UnitType::Triangle, bits}, Rarity::Legendary);
    }
    const BotGameObs obs = build_bot_obs(g, 0);
    ASSERT_EQ(obs.dropped_items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const DroppedItemObs& d = obs.dropped_items[i];
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(d.kind_id, static_cast<uint8_t>(c.kind));
        EXPECT_EQ(d.unit_type, c.unit_type);
        // An exact comparison: the integer 7 misread as a float would be a tiny nonzero number,
        // not 0.
        EXPECT_EQ(d.value_f, c.has_f ? 0.25f : 0.0f);
        EXPECT_EQ(d.value_i, c.has_i ? 7 : 0);
        EXPECT_EQ(d.rarity, 3);
    }
}

TEST(BotObs, KeptRecordReusesItsLists) {
    Game g = testing::flat_game();
    BotGameObs obs;
    build_bot_obs_into(g, 0, obs);
    const auto* buildings = obs.my_buildings.data();
    const auto* nodes = obs.resource_nodes.data();
    // An empty vector may return a null data pointer, so the pointer checks below mean something
    // only if these lists hold entries.
    ASSERT_FALSE(obs.my_buildings.empty());
    ASSERT_FALSE(obs.resource_nodes.empty());
    // Building for the other seat in between overwrites the lists. Unchanged pointers then show
    // that the storage was kept, and equal text shows that nothing of seat 1's record was left
    // behind.
    build_bot_obs_into(g, 1, obs);
    build_bot_obs_into(g, 0, obs);
    EXPECT_EQ(obs.my_buildings.data(), buildings);
    EXPECT_EQ(obs.resource_nodes.data(), nodes);
    EXPECT_EQ(serialize_bot_game_obs(obs), serialize_bot_game_obs(build_bot_obs(g, 0)));
}

TEST(BotObsJson, SmallRecordGoldenText) {
    BotGameObs obs;
    obs.tick = 12;
    obs.player_slot = 1;
    obs.resources = 250;
    UnitObs circle;
    circle.id = 4;
    // 0.1f has no exact binary form; the text must be the short 0.1, not the longer digits of its
    // double value.
    circle.x = 0.1f;
    circle.y = 2500.0f;
    circle.unit_type = 1;
    circle.hp = 60;
    circle.max_hp = 60;
    circle.owner = 1;
    obs.my_units.push_back(circle);
    BuildingObs tower;
    tower.id = 9;
    tower.x = 250.5f;
    // Negative zero keeps its sign and prints as -0.0.
    tower.y = -0.0f;
    tower.kind = 4;
    tower.hp = 800;
    tower.max_hp = 800;
    tower.spawn_progress = 3;
    tower.upgrades = {1, 2, 3, 4, 5, 6};
    tower.owner = 1;
    obs.my_buildings.push_back(tower);
    obs.resource_nodes.push_back(ResourceNodeObs{100.0f, 200.0f, 0.55f, std::nullopt, false});
    obs.resource_nodes.push_back(ResourceNodeObs{1.5f, 2.0f, 2.0f, uint8_t{3}, true});
    obs.stars.push_back(StarObs{5, 10.0f, 20.0f, 299, 300, 0});
    obs.dropped_items.push_back(DroppedItemObs{6, 1.0f, 2.0f, 4, 2, 0.0f, -3, 1});
    obs.game_over = false;
    obs.winner_slot = -1;
    obs.scores = {7, 8};
    obs.my_score = 8;
    obs.elapsed_ticks = 12;
    // Filled last but printed before the nodes, as the output follows a fixed field order. The
    // push stores a copy, so the NaN facing set next leaves my_units at 0.0.
    obs.enemy_units.push_back(circle);
    // JSON has no NaN, so the serializer writes null.
    obs.enemy_units.back().facing = kNaN;

    const std::string want =
        R"({"tick":12,"player_slot":1,"resources":250,)"
        R"("my_units":[{"id":4,"x":0.1,"y":2500.0,"unit_type":1,"hp":60,"max_hp":60,"has_target":false,)"
        R"("attack_moving":false,"owner":1,"facing":0.0,"target_id":-1,"dest_x":-1.0,"dest_y":-1.0}],)"
        R"("my_buildings":[{"id":9,"x":250.5,"y":-0.0,"kind":4,"hp":800,"max_hp":800,"spawn_toggle":false,)"
        R"("spawn_progress":3,"upgrades":[1,2,3,4,5,6],"owner":1}],)"
        R"("enemy_units":[{"id":4,"x":0.1,"y":2500.0,"unit_type":1,"hp":60,"max_hp":60,"has_target":false,)"
        R"("attack_moving":false,"owner":1,"facing":null,"target_id":-1,"dest_x":-1.0,"dest_y":-1.0}],)"
        R"("enemy_buildings":[],)"
        R"("resource_nodes":[{"x":100.0,"y":200.0,"richness":0.55,"controlled_by":null,"contested":false},)"
        R"({"x":1.5,"y":2.0,"richness":2.0,"controlled_by":3,"contested":true}],)"
        R"("stars":[{"id":5,"x":10.0,"y":20.0,"hp":299,"max_hp":300,"tier":0}],)"
        R"("dropped_items":[{"id":6,"x":1.0,"y":2.0,"kind_id":4,"unit_type":2,"value_f":0.0,"value_i":-3,"rarity":1}],)"
        R"("items_collected":0,"game_over":false,"winner_slot":-1,"scores":[7,8],"my_score":8,"elapsed_ticks":12})";
    EXPECT_EQ(serialize_bot_game_obs(obs), want);

    // The two-argument form appends to the string it is given, so the leading x must survive. A
    // caller that reuses a buffer has to clear it first.
    std::string appended = "x";
    serialize_bot_game_obs(BotGameObs{}, appended);
    EXPECT_EQ(appended,
              R"(x{"tick":0,"player_slot":0,"resources":0,"my_units":[],"my_buildings":[],"enemy_units":[],)"
              R"("enemy_buildings":[],"resource_nodes":[],"stars":[],"dropped_items":[],"items_collected":0,)"
              R"("game_over":false,"winner_slot":-1,"scores":[],"my_score":0,"elapsed_ticks":0})");
}

// A real match's observation is one JSON document that a standard reader
// takes apart into the record's lists.
TEST(BotObsJson, MatchObservationParses) {
    Game g = testing::flat_game();
    for (int t = 0; t < 60; ++t) testing::step_with_fog(g, testing::scripted_orders(g));
    const BotGameObs obs = build_bot_obs(g, 1);
    const std::string text = serialize_bot_game_obs(obs);
    ASSERT_EQ(text.find_first_of(" \n"), std::string::npos);
    // ordered_json keeps keys in the order they were written; the plain json type sorts them, and
    // the check that tick comes first would fail.
    const auto j = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(j.size(), 16U);
    EXPECT_EQ(j.begin().key(), "tick");
    EXPECT_EQ(j["my_units"].size(), obs.my_units.size());
    EXPECT_EQ(j["my_buildings"].size(), obs.my_buildings.size());
    EXPECT_EQ(j["enemy_buildings"].size(), obs.enemy_buildings.size());
    EXPECT_EQ(j["resource_nodes"].size(), obs.resource_nodes.size());
    for (size_t i = 0; i < obs.my_units.size(); ++i) {
        // Compared exactly: the printed digits must be enough to read back the same float.
        EXPECT_EQ(j["my_units"][i]["x"].get<float>(), obs.my_units[i].x);
        EXPECT_EQ(j["my_units"][i]["target_id"].get<int64_t>(), obs.my_units[i].target_id);
    }
}

}  // namespace
}  // namespace quillmar
