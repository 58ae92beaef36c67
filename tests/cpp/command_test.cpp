/*
 * Checks how player and AI commands change a match, along with the formation and price
 * calculations behind them. The fixture tests start from a new three-seat match on flat terrain,
 * mostly add units straight to g.units, and pass commands to apply, which rebuilds the unit index
 * before calling apply_commands. Results are read back by looking up units by id and buildings by
 * owner and kind. One test goes through the queueing functions instead, to see which batches
 * become replay frames.
 */
#include <gtest/gtest.h>

#include "checksum.h"
#include "game.h"

using namespace quillmar;

namespace {

struct CommandFixture : ::testing::Test {
    Game g;

    void SetUp() override {
        TerrainConfig terrain;
        terrain.flat_terrain = true;
        ScenarioConfig scenario;
        scenario.win_condition = WinCondition::Never;
        g = new_game(11, 2500.0f, 2500.0f, 3, terrain, scenario);
    }

    // The id comes from the match's own counter. The unit is not in unit_index until apply
    // rebuilds it. An id is returned rather than a reference because a later push_back may move
    // the vector's storage.
    EntityId add_unit(uint8_t owner, float x, float y, UnitType type = UnitType::Square) {
        Unit u;
        u.id = g.next_entity_id++;
        u.owner = owner;
        u.unit_type = type;
        u.x = u.prev_x = x;
        u.y = u.prev_y = y;
        u.hp = 100;
        g.units.push_back(u);
        return u.id;
    }

    // Searches the list itself, so the result does not depend on unit_index being current. The
    // reference holds only until g.units grows or loses an element.
    Unit& unit(EntityId id) {
        for (Unit& u : g.units)
            if (u.id == id) return u;
        throw std::runtime_error("no unit");
    }

    Building& building_of(uint8_t owner, BuildingKind kind) {
        for (Building& b : g.buildings)
            if (b.owner == owner && b.kind == kind) return b;
        throw std::runtime_error("no building");
    }

    // The rebuild has to come first: add_unit pushes to g.units directly, and commands name their
    // units by id. The command queues in Game are bypassed.
    void apply(std::vector<PlayerCommand> cmds, uint32_t cap = kPlayerQueueCap) {
        g.unit_index.rebuild(g.units);
        apply_commands(g, cmds, cap);
    }
};

}  // namespace

TEST(FormationOffsets, GridCentredOnTheTarget) {
    EXPECT_TRUE(formation_offsets(0).empty());
    EXPECT_EQ(formation_offsets(1), (std::vector<Vec2>{{0, 0}}));
    // Five units stand in a grid three wide, 20 apart, and three units in one two wide: the square
    // root of the count, rounded up. A short last row fills from the left and is not centred by
    // itself.
    EXPECT_EQ(formation_offsets(5), (std::vector<Vec2>{{-20, -10}, {0, -10}, {20, -10}, {-20, 10}, {0, 10}}));
    EXPECT_EQ(formation_offsets(3), (std::vector<Vec2>{{-10, -10}, {10, -10}, {-10, 10}}));
    const auto big = formation_offsets(1000);
    EXPECT_EQ(big.size(), 1000U);
}

// The price is base x (level + 1) x multiplier, rounded up. Weapon damage has base 200, so from
// level 1 at 1.5 it costs 200 x 2 x 1.5 = 600.
TEST(UpgradePrice, TableOfCases) {
    struct Case {
        BuildingKind kind;
        UpgradeKind upgrade;
        uint32_t level;
        float mult;
        // No value means the upgrade cannot be bought, because the building does not offer it or
        // has reached its limit. A price of 0, as the NaN multiplier gives, is something else.
        std::optional<int32_t> price;
    };
    // Move speed has base 250, so level 10,000,000 would cost 2,500,002,500, more than an int32_t
    // holds. At UINT32_MAX, level + 1 would wrap to 0 in 32 bits and make the upgrade free.
    const Case cases[] = {
        {BuildingKind::Squarracks, UpgradeKind::WeaponDamage, 1, 1.0f, 400},
        {BuildingKind::Squarracks, UpgradeKind::WeaponDamage, 1, 1.5f, 600},
        {BuildingKind::Triables, UpgradeKind::SpawnRate, 0, 1.0f, 150},
        {BuildingKind::Triables, UpgradeKind::MoveSpeed, 2, 1.0f, 750},
        {BuildingKind::Circhery, UpgradeKind::Armor, 0, 1.001f, 201},  // 200.2 rounds up
        {BuildingKind::Circhery, UpgradeKind::MoveSpeed, 0, 1.0f, std::nullopt},
        {BuildingKind::Hematite, UpgradeKind::Armor, 0, 1.0f, std::nullopt},
        {BuildingKind::Hematite, UpgradeKind::MiningRate, 4, 1.0f, 500},
        {BuildingKind::Hematite, UpgradeKind::HealingAura, 0, 1.0f, 500},
        {BuildingKind::Hematite, UpgradeKind::HealingAura, 1, 1.0f, std::nullopt},
        {BuildingKind::ArrowTower, UpgradeKind::SpawnRate, 0, 1.0f, std::nullopt},
        // A level so high that (L + 1) x base does not fit saturates: never negative.
        {BuildingKind::Squarracks, UpgradeKind::MoveSpeed, UINT32_MAX, 1.0f, INT32_MAX},
        {BuildingKind::Squarracks, UpgradeKind::MoveSpeed, 10'000'000, 1.0f, INT32_MAX},
        {BuildingKind::Squarracks, UpgradeKind::SpawnRate, 0, std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upgrade_price(c.kind, c.upgrade, c.level, c.mult), c.price)
            << static_cast<int>(c.kind) << "/" << static_cast<int>(c.upgrade) << " level " << c.level;
    }
}

TEST_F(CommandFixture, PlayerCapIs24AndAiQueueHasItsOwn80) {
    const EntityId id = add_unit(0, 500, 500);
    std::vector<PlayerCommand> player, ai;
    // Each order overwrites the destination, so the final x shows how many were applied: orders 0
    // to 23 leave 100 + 23 = 123. The AI call counts its places afresh and ends at 700 + 79 = 779.
    for (int i = 0; i < 30; ++i) player.push_back({0, MoveUnit{id, Vec2{100.0f + static_cast<float>(i), 600}}});
    for (int i = 0; i < 81; ++i) ai.push_back({0, MoveUnit{id, Vec2{100.0f, 700.0f + static_cast<float>(i)}}});
    apply(player, kPlayerQueueCap);
    EXPECT_EQ(unit(id).destination->x, 123.0f) << "the 24th order is the last applied";
    apply(ai, kAiQueueCap);
    EXPECT_EQ(unit(id).destination->y, 779.0f) << "the 80th AI order is the last applied";
}

TEST_F(CommandFixture, ForeignOrdersUseUpPlacesAndBuildingOrdersAreNotCapped) {
    const EntityId mine = add_unit(0, 500, 500);
    const EntityId theirs = add_unit(1, 900, 900);
    std::vector<PlayerCommand> cmds;
    // These 23 refused orders and the empty group fill the seat's 24 places, because a place is
    // used whether or not the order has an effect.
    for (int i = 0; i < 23; ++i) cmds.push_back({0, MoveUnit{theirs, Vec2{10, 10}}});
    cmds.push_back({0, HaltGroup{}});  // empty group: one place, no effect
    cmds.push_back({0, MoveUnit{mine, Vec2{10, 10}}});  // 25th: dropped
    const Building& rax = building_of(0, BuildingKind::Squarracks);
    cmds.push_back({0, ToggleSpawn{rax.id, true}});
    cmds.push_back({0, Upgrade{rax.id, UpgradeKind::SpawnRate}});
    apply(cmds);
    EXPECT_FALSE(unit(mine).destination);
    EXPECT_FALSE(unit(theirs).destination);
    EXPECT_TRUE(building_of(0, BuildingKind::Squarracks).spawn_toggle);
    EXPECT_EQ(building_of(0, BuildingKind::Squarracks).level(UpgradeKind::SpawnRate), 1U);
    // The seat started with 200, and the first spawn rate level costs 150.
    EXPECT_EQ(g.resources[0], 50);
}

TEST_F(CommandFixture, SeatsOutsideTheMatchAreDropped) {
    const EntityId id = add_unit(0, 500, 500);
    // The unit is given to seat 5 as well, so ownership matches the order and only the seat
    // number, beyond the three in play, can cause the refusal.
    g.units.back().owner = 5;
    apply({{5, MoveUnit{id, Vec2{10, 10}}}, {200, EliminatePlayer{200}}});
    EXPECT_FALSE(unit(id).destination);
}

TEST_F(CommandFixture, SingleUnitOrdersSetAndClearFields) {
    const EntityId id = add_unit(0, 500, 500);
    Unit& u = unit(id);
    u.target = 3;
    u.return_point = Vec2{1, 1};
    u.patrol_origin = Vec2{2, 2};
    u.formation_offset = Vec2{3, 3};
    apply({{0, AttackMove{id, Vec2{800, 800}}}});
    EXPECT_EQ(unit(id).destination, (Vec2{800, 800}));
    EXPECT_TRUE(unit(id).attack_moving);
    EXPECT_FALSE(unit(id).target || unit(id).return_point || unit(id).patrol_origin || unit(id).formation_offset);

    // The patrol starts from where the unit stands. Applying commands does not move units, so that
    // is still (500, 500) despite the earlier attack move.
    apply({{0, Patrol{id, Vec2{900, 900}}}});
    EXPECT_EQ(unit(id).patrol_origin, (Vec2{500, 500}));
    EXPECT_TRUE(unit(id).attack_moving);

    apply({{0, MoveUnit{id, Vec2{700, 700}}}});
    EXPECT_FALSE(unit(id).attack_moving);
    EXPECT_FALSE(unit(id).patrol_origin);

    apply({{0, SetStance{id, Stance::Defensive}}, {0, SetSpacing{id, Spacing::Tactical}}, {0, HaltUnit{id}}});
    EXPECT_FALSE(unit(id).destination);
    EXPECT_EQ(unit(id).stance, Stance::Defensive);
    EXPECT_EQ(unit(id).spacing, Spacing::Tactical);
}

TEST_F(CommandFixture, AttackUnitOnlyAgainstEnemiesAndStars) {
    const EntityId me = add_unit(0, 500, 500);
    const EntityId friend_id = add_unit(0, 520, 500);
    const EntityId enemy = add_unit(1, 600, 650);
    // Both are set beforehand to show the difference: an attack order drops the formation offset
    // but keeps the return point, which AttackMove clears.
    unit(me).return_point = Vec2{1, 2};
    unit(me).formation_offset = Vec2{5, 5};

    apply({{0, AttackUnit{me, friend_id}}});
    EXPECT_FALSE(unit(me).target) << "own units are no target";
    apply({{0, AttackUnit{me, building_of(0, BuildingKind::Hematite).id}}});
    EXPECT_FALSE(unit(me).target) << "own buildings are no target";

    apply({{0, AttackUnit{me, enemy}}});
    EXPECT_EQ(unit(me).target, enemy);
    EXPECT_EQ(unit(me).destination, (Vec2{600, 650}));
    EXPECT_TRUE(unit(me).attack_moving);
    EXPECT_EQ(unit(me).return_point, (Vec2{1, 2})) << "return point is kept";
    EXPECT_FALSE(unit(me).formation_offset);

    const Building& tower = building_of(2, BuildingKind::ArrowTower);
    apply({{0, AttackUnit{me, tower.id}}});
    EXPECT_EQ(unit(me).destination, (Vec2{tower.x, tower.y}));
    if (!g.stars.empty()) {
        apply({{0, AttackUnit{me, g.stars[0].id}}});
        EXPECT_EQ(unit(me).target, g.stars[0].id);
    }
    apply({{0, AttackUnit{me, 999999}}});
    EXPECT_NE(unit(me).target, 999999U);
}

TEST_F(CommandFixture, GroupOffsetsFollowTheUnitList) {
    const EntityId b = add_unit(0, 500, 500);
    const EntityId a = add_unit(0, 520, 500);
    const EntityId x = add_unit(1, 540, 500);
    // Offsets go out in g.units order, so b, added first, gets the first one although a is named
    // first. The grid is sized by the ids listed, including the foreign unit: these are the first
    // two offsets of formation_offsets(3).
    apply({{0, MoveGroup{{a, b, x}, Vec2{1000, 1000}}}});
    EXPECT_EQ(unit(b).formation_offset, (Vec2{-10, -10}));
    EXPECT_EQ(unit(a).formation_offset, (Vec2{10, -10}));
    EXPECT_EQ(unit(a).destination, (Vec2{1000, 1000}));
    EXPECT_FALSE(unit(a).attack_moving);
    EXPECT_FALSE(unit(x).destination);

    // Four ids ask for a two by two grid, though only one unit can obey. Its first offset is (-10,
    // -10); a grid for a single unit would have given (0, 0).
    apply({{0, AttackMoveGroup{{a, a, a, 4242}, Vec2{300, 300}}}});
    EXPECT_TRUE(unit(a).attack_moving);
    EXPECT_EQ(unit(a).formation_offset, (Vec2{-10, -10})) << "a unit listed twice is ordered once";
    EXPECT_EQ(unit(b).formation_offset, (Vec2{-10, -10})) << "b is not in this order";
    EXPECT_EQ(unit(b).destination, (Vec2{1000, 1000}));
}

TEST_F(CommandFixture, ToggleSpawnRefundsHalfTheProgress) {
    Building& rax = building_of(1, BuildingKind::Squarracks);
    rax.spawn_toggle = true;
    rax.spawn_progress = 7;
    g.resources[1] = 0;
    // Half of 7, rounded down, is 3 steps, and each gives back 3, so 9 in all. With a multiplier
    // of 1.5, the 4.5 per step is rounded up to 5 before multiplying, hence the 15 at the end.
    apply({{1, ToggleSpawn{rax.id, false}}});
    EXPECT_EQ(g.resources[1], 9);
    EXPECT_EQ(rax.spawn_progress, 0U);
    EXPECT_FALSE(rax.spawn_toggle);
    apply({{1, ToggleSpawn{rax.id, false}}});
    EXPECT_EQ(g.resources[1], 9) << "no progress, no refund";

    Building& tower = building_of(1, BuildingKind::ArrowTower);
    apply({{1, ToggleSpawn{tower.id, true}}});
    EXPECT_FALSE(tower.spawn_toggle);
    apply({{0, ToggleSpawn{rax.id, true}}});
    EXPECT_FALSE(rax.spawn_toggle) << "another seat's building";
    EXPECT_EQ(spawn_refund(7, 1.5f), 15);  // 3 x ceil(4.5)
}

TEST_F(CommandFixture, UpgradesCostAndRefuse) {
    Building& rax = building_of(0, BuildingKind::Squarracks);
    rax.upgrades[idx(UpgradeKind::WeaponDamage)] = 1;
    // Going from level 1 to 2 costs 200 x 2 = 400. One short is refused with nothing taken; the
    // exact amount is enough.
    g.resources[0] = 399;
    apply({{0, Upgrade{rax.id, UpgradeKind::WeaponDamage}}});
    EXPECT_EQ(rax.level(UpgradeKind::WeaponDamage), 1U);
    EXPECT_EQ(g.resources[0], 399);
    g.resources[0] = 400;
    apply({{0, Upgrade{rax.id, UpgradeKind::WeaponDamage}}});
    EXPECT_EQ(rax.level(UpgradeKind::WeaponDamage), 2U);
    EXPECT_EQ(g.resources[0], 0);

    Building& hem = building_of(0, BuildingKind::Hematite);
    g.resources[0] = 5000;
    // Only the first order goes through: 5000 - 500 = 4500. The aura stops at level 1, and the
    // remaining upgrades are not offered by their buildings.
    apply({{0, Upgrade{hem.id, UpgradeKind::HealingAura}}, {0, Upgrade{hem.id, UpgradeKind::HealingAura}},
           {0, Upgrade{hem.id, UpgradeKind::Armor}},
           {0, Upgrade{building_of(0, BuildingKind::Circhery).id, UpgradeKind::MoveSpeed}},
           {0, Upgrade{building_of(0, BuildingKind::ArrowTower).id, UpgradeKind::Armor}}});
    EXPECT_EQ(hem.level(UpgradeKind::HealingAura), 1U);
    EXPECT_EQ(g.resources[0], 4500);
}

TEST_F(CommandFixture, EliminatePlayerRemovesOnlyTheIssuingSeat) {
    const EntityId mine = add_unit(1, 500, 500);
    const EntityId later = add_unit(2, 600, 600);
    g.tick = 33;
    g.buildings_dirty = false;
    apply({{1, EliminatePlayer{2}}});
    EXPECT_FALSE(g.elimination_tick[2]) << "a seat cannot eliminate another";
    EXPECT_FALSE(g.buildings_dirty);

    // Seat 1 resigns in the player queue; seat 2's AI order still finds its unit.
    std::vector<PlayerCommand> player{{1, EliminatePlayer{1}}};
    std::vector<PlayerCommand> ai{{2, MoveUnit{later, Vec2{50, 60}}}};
    // The index is built once and not between the batches, which is why apply is not used here.
    // Removing mine, which stands before later in g.units, shifts later to another position, and
    // the second batch must still find it.
    g.unit_index.rebuild(g.units);
    apply_commands(g, player, kPlayerQueueCap);
    apply_commands(g, ai, kAiQueueCap);
    EXPECT_EQ(g.elimination_tick[1], 33U);
    EXPECT_TRUE(g.buildings_dirty);
    for (const Building& b : g.buildings) EXPECT_NE(b.owner, 1);
    for (const Unit& u : g.units) EXPECT_NE(u.id, mine);
    EXPECT_EQ(unit(later).destination, (Vec2{50, 60}));
    EXPECT_EQ(g.resources[1], 200) << "resources stay";

    g.tick = 50;
    apply({{1, EliminatePlayer{1}}});
    EXPECT_EQ(g.elimination_tick[1], 33U) << "the first elimination tick stays";
}

TEST_F(CommandFixture, RecordingKeepsOneFramePerNonEmptyBatch) {
    // Queued before recording starts, so it waits in the queue but leaves no frame. The player
    // queue therefore ends with 1 + 2 = 3 commands while its frame holds 2.
    queue_player_commands(g, {{0, HaltGroup{}}});
    EXPECT_FALSE(g.replay_frames);
    begin_replay_recording(g);
    g.tick = 7;
    queue_player_commands(g, {{0, HaltUnit{1}}, {1, HaltUnit{2}}});
    queue_ai_commands(g, {{2, HaltUnit{3}}});
    queue_ai_commands(g, {});
    ASSERT_EQ(g.replay_frames->size(), 2U);
    EXPECT_EQ((*g.replay_frames)[0].tick, 7U);
    EXPECT_EQ((*g.replay_frames)[0].commands.size(), 2U);
    EXPECT_EQ((*g.replay_frames)[1].tick, 7U);
    EXPECT_EQ((*g.replay_frames)[1].commands[0].player, 2U);
    EXPECT_EQ(g.player_command_queue.size(), 3U);
    EXPECT_EQ(g.ai_command_queue.size(), 1U);
}

TEST_F(CommandFixture, NonFiniteTargetsNeverCrash) {
    const EntityId id = add_unit(0, 500, 500);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    // NaN, infinity and 1e30 do not fit in an int, so converting them straight to a cell would be
    // undefined behaviour. The test asks only that a destination is set, not which one.
    for (Vec2 t : {Vec2{nan, nan}, Vec2{inf, -inf}, Vec2{-1e30f, 1e30f}, Vec2{-5, 300}}) {
        apply({{0, MoveUnit{id, t}}, {0, MoveGroup{{id}, t}}, {0, Patrol{id, t}}});
        ASSERT_TRUE(unit(id).destination);
    }
}

TEST_F(CommandFixture, PointTargetsLeaveMountains) {
    const EntityId id = add_unit(0, 500, 500);
    // A mountain block around cell (30, 30).
    for (int y = 28; y <= 32; ++y)
        for (int x = 28; x <= 32; ++x) g.map.terrain[static_cast<size_t>(y) * g.map.grid_width + static_cast<size_t>(x)] = TerrainCell::Mountain;
    // Cells are 20 wide, so (610, 610) lies in cell (30, 30), the middle of the block.
    apply({{0, MoveUnit{id, Vec2{610, 610}}}});
    const Vec2 snapped = *unit(id).destination;
    const Cell c = cell_of(snapped.x, snapped.y);
    EXPECT_TRUE(g.map.in_grid(c.x, c.y));
    EXPECT_NE(g.map.at(c.x, c.y), TerrainCell::Mountain);
    EXPECT_EQ(snapped, cell_centre(c.x, c.y)) << "moved to a cell centre";

    apply({{0, MoveUnit{id, Vec2{-10, 700}}}});
    EXPECT_EQ(*unit(id).destination, (Vec2{-10, 700})) << "column 0 by truncation: inside the grid";
    // 2510 / 20 gives column 125, one past the last: 2500 / 20 = 125 columns run from 0 to 124.
    apply({{0, MoveUnit{id, Vec2{2510, 700}}}});
    EXPECT_EQ(*unit(id).destination, cell_centre(124, 35)) << "just outside: nearest edge cell";
    apply({{0, MoveUnit{id, Vec2{1e9f, 700}}}});
    EXPECT_EQ(*unit(id).destination, (Vec2{1e9f, 700})) << "far outside: the search finds nothing";
}
