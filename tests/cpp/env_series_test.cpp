// The environment's series without Python: options, settlement on hand-built
// outcomes, the row decoding and the array observation.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "action_rows.h"
#include "env_replay.h"
#include "env_state.h"
#include "numpy_fill.h"
#include "test_support.h"

namespace quillmar {
namespace {

// Builds an environment through new_env_state, then swaps in a match set by hand, so
// settle_after_tick can be tested without playing one. elim needs at least one entry per seat,
// since it is indexed without a check. An empty entry means the seat survived and a number is the
// tick at which it went out.
EnvState env_with_outcome(size_t seats, uint64_t num_games, std::vector<std::optional<uint32_t>> elim,
                          uint8_t outcome = kOutcomeWon, uint8_t winner = 0) {
    EnvOptions o;
    o.num_players = seats;
    o.num_games = num_games;
    EnvState env = new_env_state(o);
    Game g;
    g.num_players = seats;
    g.outcome = outcome;
    g.winner = winner;
    for (size_t s = 0; s < seats; ++s) {
        g.elimination_tick[s] = elim[s];
        // A seat without an elimination tick is still in: it owns a producer.
        if (!elim[s]) g.buildings.push_back(Building{.id = EntityId(s + 1), .owner = uint8_t(s)});
    }
    env.game = std::move(g);
    return env;
}

// Every case is a won match in a series of one, so the first settlement pays and ends the series.
// The second call must return the same ranks and rewards while the bankrolls and the match count
// stand still.
TEST(EnvSettlement, RewardsFollowPlacesAndPayOnce) {
    struct Case {
        std::vector<std::optional<uint32_t>> elim;
        std::vector<int32_t> ranks;
        std::vector<float> rewards;
        std::vector<int32_t> bankrolls;
    };
    // Rewards fall in equal steps from 100 for the first place to -100 for the last, so four seats
    // get 100, 33.3, -33.3 and -100. Bankrolls start at 1000 and move by whole amounts: 1033 and
    // 967. In the third case the two seats that went out at tick 300 share place 2 and its 33.3,
    // place 3 is skipped, and the last seat still has place 4.
    const Case cases[] = {
        {{std::nullopt, 500}, {1, 2}, {100.0f, -100.0f}, {1100, 900}},
        {{std::nullopt, 300, 200, 100}, {1, 2, 3, 4}, {100.0f, 100.0f / 3, -100.0f / 3, -100.0f}, {1100, 1033, 967, 900}},
        {{std::nullopt, 300, 300, 100}, {1, 2, 2, 4}, {100.0f, 100.0f / 3, 100.0f / 3, -100.0f}, {1100, 1033, 1033, 900}},
    };
    for (const Case& c : cases) {
        EnvState env = env_with_outcome(c.elim.size(), 1, c.elim);
        const StepOutcome out = settle_after_tick(env);
        EXPECT_EQ(out.ranks, c.ranks);
        ASSERT_EQ(out.rewards.size(), c.rewards.size());
        // Thirds have no exact float value, so the rewards are compared with a tolerance, while
        // the integer bankrolls below must match exactly.
        for (size_t i = 0; i < c.rewards.size(); ++i) EXPECT_NEAR(out.rewards[i], c.rewards[i], 1e-4);
        EXPECT_EQ(env.bankrolls, c.bankrolls);
        EXPECT_EQ(out.result, "p0_wins");
        EXPECT_TRUE(out.done);
        EXPECT_EQ(env.games_finished, 1u);
        EXPECT_EQ(env.won_last[0], 1);
        EXPECT_EQ(env.lost_last[1], 1);
        // Done: the same settlement again, nothing paid or counted.
        const StepOutcome again = settle_after_tick(env);
        EXPECT_EQ(again.ranks, out.ranks);
        EXPECT_EQ(again.rewards, out.rewards);
        EXPECT_TRUE(again.done);
        // A second payment would show here, as 1200 instead of 1100 for the winner.
        EXPECT_EQ(env.bankrolls, c.bankrolls);
        EXPECT_EQ(env.games_finished, 1u);
    }
}

TEST(EnvSettlement, DrawPaysNothingAndClearsFlags) {
    EnvState env = env_with_outcome(2, 1, {100, 100}, kOutcomeDraw);
    // The flags start as a won match would leave them, so the zeros expected below can come only
    // from the draw clearing them.
    env.won_last = {1, 0};
    env.lost_last = {0, 1};
    const StepOutcome out = settle_after_tick(env);
    EXPECT_EQ(out.result, "draw");
    EXPECT_EQ(out.ranks, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(out.rewards, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(env.bankrolls, (std::vector<int32_t>{1000, 1000}));
    EXPECT_EQ(env.won_last, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(env.lost_last, (std::vector<uint8_t>{0, 0}));
    // A draw pays nothing but still uses up one match of the series.
    EXPECT_EQ(env.games_finished, 1u);
}

// Seat 1 already has an elimination tick, yet while the match runs both ranks stay -1. The same
// environment is then turned into a win for seat 1 to check the limits of the bankrolls.
TEST(EnvSettlement, RunningMatchAndSaturatedBankrolls) {
    EnvState env = env_with_outcome(2, 1, {std::nullopt, 10}, kOutcomeRunning);
    const StepOutcome running = settle_after_tick(env);
    EXPECT_EQ(running.result, "in_progress");
    EXPECT_EQ(running.ranks, (std::vector<int32_t>{-1, -1}));
    EXPECT_FALSE(running.done);

    env.game->outcome = kOutcomeWon;
    env.game->winner = 1;
    // Each bankroll is 5 away from its limit and the match moves it by 100, so both sums would
    // overflow an int32_t and must stop at the limit instead.
    env.bankrolls = {INT32_MIN + 5, INT32_MAX - 5};
    // The elimination ticks and the only building change sides together with the winner, so the
    // hand-made match stays consistent: seat 0 is out and seat 1 owns the producer.
    env.game->elimination_tick[0] = 10;
    env.game->elimination_tick[1] = std::nullopt;
    env.game->buildings[0].owner = 1;
    const StepOutcome out = settle_after_tick(env);
    EXPECT_EQ(out.result, "p1_wins");
    EXPECT_EQ(env.bankrolls, (std::vector<int32_t>{INT32_MIN, INT32_MAX}));
}

// With one of two matches settled, the same call replaces the finished match by a running one. Its
// seed is the base seed plus the matches finished, 40 + 1 = 41, and the bankrolls carry over.
TEST(EnvSettlement, NextMatchStartsWhileTheSeriesLasts) {
    EnvState env = env_with_outcome(2, 2, {std::nullopt, 7});
    env.base_seed = 40;
    env.games_finished = 0;
    const StepOutcome out = settle_after_tick(env);
    EXPECT_FALSE(out.done);
    EXPECT_EQ(env.games_finished, 1u);
    EXPECT_EQ(env.match_seed, 41u);
    ASSERT_TRUE(env.game);
    EXPECT_TRUE(env.game->is_running());
    EXPECT_EQ(env.bankrolls, (std::vector<int32_t>{1100, 900}));
}

// Values out of range are moved to the nearest accepted one instead of being refused: 0 units
// become 16 and 100 seats become 8. The symmetric map is for two seats, so it is dropped once the
// count is 8.
TEST(EnvOptions, ClampsAndSeatRule) {
    EnvOptions o;
    o.max_units = 0;
    o.num_players = 100;
    o.symmetric_map = true;
    o.star_count = 0;
    EnvState env = new_env_state(o);
    EXPECT_EQ(env.max_units, 16u);
    EXPECT_EQ(env.num_players, 8u);
    EXPECT_FALSE(env.terrain.symmetric_two_player);
    ASSERT_TRUE(env.terrain.star_count_config);
    EXPECT_EQ(env.terrain.star_count_config->size(), 1u);
    // Without a list, a two-seat game gives seat 1 to the AI only when the last argument is true,
    // while three seats give it every seat but 0 either way. A list overrides that rule: seat 9 is
    // beyond the count and the second 0 is a duplicate, so both go, and an empty list means no AI
    // seat even with the flag set.
    EXPECT_EQ(ai_driven_seats(2, std::nullopt, false), std::vector<uint64_t>{});
    EXPECT_EQ(ai_driven_seats(2, std::nullopt, true), std::vector<uint64_t>{1});
    EXPECT_EQ(ai_driven_seats(3, std::nullopt, false), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(ai_driven_seats(2, std::vector<uint64_t>{0, 9, 0}, false), std::vector<uint64_t>{0});
    EXPECT_EQ(ai_driven_seats(4, std::vector<uint64_t>{}, true), std::vector<uint64_t>{});

    EnvOptions bad;
    // The win condition is compared with its case, so "Units" does not count as "units" and
    // starting units are refused with it. The reverse also fails: "units" needs a starting count
    // above 0.
    bad.win_condition = "Units";
    bad.starting_units = 3;
    EXPECT_TRUE(env_options_error(bad)->starts_with("starting_units > 0"));
    bad.win_condition = "units";
    bad.starting_units = 0;
    EXPECT_TRUE(env_options_error(bad)->starts_with("win_condition='units'"));
    bad.starting_units = 4;
    EXPECT_FALSE(env_options_error(bad));
    bad.resource_nodes = 1001;
    EXPECT_EQ(*env_options_error(bad), "resource_nodes must be at most 1000");
}

// Options shared by the economy and replay header tests. An empty ai_seats leaves the choice of AI
// seats to the default rule, which differs from passing an empty list.
EnvOptions seat_options(uint64_t seats, bool builtin_ai, bool handicap, std::optional<std::vector<uint64_t>> ai_seats,
                        int32_t base_income) {
    EnvOptions o;
    o.num_players = seats;
    o.builtin_ai = builtin_ai;
    o.builtin_ai_handicap = handicap;
    o.ai_seats = std::move(ai_seats);
    o.base_income = base_income;
    return o;
}

// The starting economy of each seat: the handicap of a two-seat game against
// the built-in AI, else the base_income option; the +100 saturates.
TEST(EnvSeries, StartingEconomy) {
    struct Case {
        uint64_t seats;
        bool builtin_ai;
        bool handicap;
        std::optional<std::vector<uint64_t>> ai_seats;
        std::vector<int32_t> income;
        std::vector<int32_t> resources;
    };
    constexpr int32_t top = INT32_MAX - 10;
    // The handicap sets the income of the AI seat to 4 in place of the option, even when that is
    // lower than 7. It needs both flags and exactly two seats; listing an AI seat with builtin_ai
    // off changes nothing. The starting amount is 10 below the limit, so adding 100 ends at
    // INT32_MAX.
    const Case cases[] = {
        {2, true, true, std::nullopt, {7, 4}, {top, INT32_MAX}},
        {2, true, true, std::vector<uint64_t>{0}, {4, 7}, {INT32_MAX, top}},
        {2, true, false, std::nullopt, {7, 7}, {top, top}},
        {2, false, true, std::vector<uint64_t>{1}, {7, 7}, {top, top}},
        {3, true, true, std::nullopt, {7, 7, 7}, {top, top, top}},
    };
    for (const Case& c : cases) {
        EnvOptions o = seat_options(c.seats, c.builtin_ai, c.handicap, c.ai_seats, 7);
        o.starting_resources = top;
        EnvState env = new_env_state(o);
        reset_series(env, 2);
        const Game& g = *env.game;
        for (size_t s = 0; s < c.seats; ++s) {
            EXPECT_EQ(g.base_income[s], c.income[s]) << c.seats << " seat " << s;
            EXPECT_EQ(g.resources[s], c.resources[s]) << c.seats << " seat " << s;
            EXPECT_EQ(g.cost_multiplier[s], 1.0f);
        }
    }
}

// Coordinates are fractions of the 2500-wide world, clamped to 0..1, so 1.7 becomes 2500 and -3
// becomes 0; NaN also becomes 0. Attack targets of 0 or below and the unknown action 5 produce no
// command, and a halt ignores its coordinates.
TEST(ActionRows, DecodeTable) {
    std::vector<PlayerCommand> out;
    UnitRowDecoder d(1, out);
    d.add(10, {2, 0.5f, 0.5f, 0});
    d.add(11, {1, 1.7f, -3.0f, 0});
    d.add(12, {2, 0.5f, 0.25f, 0});
    d.add(13, {2, 0.5f, 0.5f, 0});
    d.add(14, {4, 0, 0, 0});
    d.add(15, {4, 0, 0, -5});
    d.add(16, {4, 0, 0, 17});
    d.add(17, {5, 0.1f, 0.1f, 0});
    d.add(18, {3, NAN, NAN, 0});
    d.add(19, {1, NAN, 0.5f, 0});
    // Attack-moves are held back until finish and merged by destination. That is why units 10 and
    // 13 share one command and why it follows the single orders, although row 10 came first. The
    // groups keep the order in which their destinations first appeared.
    d.finish();
    const std::vector<PlayerCommand> expected = {
        {1, MoveUnit{11, {2500.0f, 0.0f}}},
        {1, AttackUnit{16, 17}},
        {1, HaltUnit{18}},
        {1, MoveUnit{19, {0.0f, 1250.0f}}},
        {1, AttackMoveGroup{{10, 13}, {1250.0f, 1250.0f}}},
        {1, AttackMoveGroup{{12}, {1250.0f, 625.0f}}},
    };
    EXPECT_EQ(out, expected);

    out.clear();
    // The first value switches spawning on (1), off (-1) or leaves it alone (0). The second is an
    // upgrade number counted from 1, with 0 for none: 2 selects WeaponDamage, whose enum value is
    // 1, and 7 lies past the six kinds and is ignored. One row can give two commands, the toggle
    // first.
    append_building_row(5, {1, 2}, 0, out);
    append_building_row(6, {-1, 0}, 0, out);
    append_building_row(7, {0, 7}, 0, out);
    const std::vector<PlayerCommand> buildings = {
        {0, ToggleSpawn{5, true}}, {0, Upgrade{5, UpgradeKind::WeaponDamage}}, {0, ToggleSpawn{6, false}}};
    EXPECT_EQ(out, buildings);
}

// Buffers as NumPy would hand them over: zeroed, one per array.
struct ObsArrays {
    std::array<std::vector<float>, 8> a;
    // m must equal the max_units of the environment that fills the arrays, because the unit arrays
    // are sized from it.
    explicit ObsArrays(size_t m) {
        const auto sizes = obs_sizes(m);
        for (size_t i = 0; i < 8; ++i) a[i].assign(sizes[i], 0.0f);
    }
    // The pointers lead into the vectors of this object, so they hold only while it lives and its
    // vectors keep their size. Their order must match the fields of ObsBuffers.
    ObsBuffers buffers() {
        return {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), a[6].data(), a[7].data()};
    }
};

// Each seat starts with 20 units but has only 16 rows. Column 6 marks a row in use, and the enemy
// array has one block per seat number, in which the observer's own block stays zero.
TEST(EnvObservation, RowsBanksAndTruncation) {
    EnvOptions o;
    o.win_condition = "units";
    o.starting_units = 20;
    o.max_units = 16;
    o.no_fow = true;
    o.num_games = 4;
    EnvState env = new_env_state(o);
    reset_series(env, 3);
    ObsArrays obs(env.max_units);
    fill_numpy_obs(env, 0, obs.buffers());

    const auto& own = obs.a[0];
    const auto& enemy = obs.a[2];
    const Game& g = *env.game;
    for (size_t r = 0; r < 16; ++r) {
        EXPECT_EQ(own[r * kUnitCols + 6], 1.0f) << r;
        EXPECT_EQ(enemy[(1 * 16 + r) * kUnitCols + 6], 1.0f) << r;
        EXPECT_EQ(enemy[(0 * 16 + r) * kUnitCols + 6], 0.0f) << r;
    }
    EXPECT_FLOAT_EQ(own[0], g.units[0].x / 2500.0f);
    const auto& globals = obs.a[4];
    // Four own units found no row: 20 - 16 = 4.
    EXPECT_EQ(globals[9], 4.0f);
    EXPECT_EQ(globals[10], 0.0f);
    EXPECT_EQ(globals[3], 1.0f);
    EXPECT_EQ(globals[8], 0.25f);
    const auto& nodes = obs.a[5];
    // Column 4 holds the number of the controlling seat, where 0 is a real seat, so unused rows
    // carry -1 instead of zero.
    for (size_t i = g.map.resource_nodes.size(); i < kObsNodes; ++i) EXPECT_EQ(nodes[i * kRowCols + 4], -1.0f);

    // The scratch is reused: a second fill of the other seat sees its own rows.
    ObsArrays other(env.max_units);
    fill_numpy_obs(env, 1, other.buffers());
    EXPECT_EQ(other.a[2][(0 * 16) * kUnitCols + 6], 1.0f);
    EXPECT_EQ(other.a[2][(1 * 16) * kUnitCols + 6], 0.0f);
    EXPECT_FLOAT_EQ(other.a[0][0], g.units[20].x / 2500.0f);
}

// Every column of every row kind, on entities set by hand under a grid that
// shows seat 0 only the cells marked here.
TEST(EnvObservation, ColumnsFogAndGlobals) {
    EnvOptions o;
    o.num_games = 4;
    EnvState env = new_env_state(o);
    reset_series(env, 5);
    env.games_finished = 1;
    env.bankrolls[0] = 1500;
    env.won_last[0] = 1;
    Game& g = *env.game;
    g.tick = 720;
    g.resources[0] = 500;
    g.buffs[0].collected_items = {"a", "b", "c"};
    std::vector<uint8_t>& grid = g.visible[0].cells;
    std::fill(grid.begin(), grid.end(), 0);
    const auto show = [&](float x, float y) {
        grid[static_cast<size_t>(y / 20.0f) * g.map.grid_width + static_cast<size_t>(x / 20.0f)] = 1;
    };

    // The references to both buildings stay valid because no building is added or removed after
    // this point.
    Building& own = *std::find_if(g.buildings.begin(), g.buildings.end(), [](const Building& b) { return b.owner == 0; });
    own.hp = 750;
    own.spawn_toggle = true;
    own.spawn_progress = 60;
    own.upgrades = {1, 2, 3, 4, 5, 0};
    Building& enemy = *std::find_if(g.buildings.begin(), g.buildings.end(), [](const Building& b) { return b.owner == 1; });
    // The enemy's spawning and upgrades are set to non-zero values so that the zeros expected in
    // its row prove they are hidden even when the building itself is seen.
    enemy.spawn_toggle = true;
    enemy.spawn_progress = 240;
    enemy.upgrades = {5, 5, 5, 5, 5, 5};
    show(enemy.x, enemy.y);

    g.units.clear();
    // Health is a share of a per-type amount and is not capped: 30 gives 0.5 for this Circle and
    // 150 gives 1.5 for the Triangle. No cell is shown under this unit, since a seat sees its own
    // units regardless.
    Unit& mine = testing::add_unit(g, 0, UnitType::Circle, 100.0f, 200.0f, 30);
    mine.destination = Vec2{5.0f, 5.0f};
    mine.attack_moving = true;
    Unit& theirs = testing::add_unit(g, 1, UnitType::Triangle, 500.0f, 250.0f, 150);
    theirs.target = g.units[0].id;  // an enemy's orders stay hidden
    theirs.attack_moving = true;
    show(theirs.x, theirs.y);
    // The unit list was replaced by hand, so the slot tables of both seats are brought up to date
    // before the observation reads them.
    for (size_t s = 0; s < 2; ++s) refresh_unit_slot_table(env.slot_tables[s], g.units, static_cast<uint8_t>(s));

    ASSERT_GE(g.map.resource_nodes.size(), 2u);
    g.map.resource_nodes[0].controlled_by = 1;
    g.map.resource_nodes[1].controlled_by = 0;
    ASSERT_FALSE(g.stars.empty());
    g.stars[0].hp = g.stars[0].max_hp / 2;
    g.stars[0].tier = StarTier::Strong;
    // The hidden item comes first in the list, yet the visible one is expected in row 0: item rows
    // are packed, with no gap that would give away an item in the fog.
    g.dropped_items = {
        DroppedItem{900, 1000.0f, 1000.0f, Item{ItemEffectKind::Vision}, Rarity::Common},  // in fog
        DroppedItem{901, 1210.0f, 1230.0f, Item{ItemEffectKind::Splash}, Rarity::Rare},
    };
    show(1210.0f, 1230.0f);

    ObsArrays obs(env.max_units);
    fill_numpy_obs(env, 0, obs.buffers());
    const auto row = [&](size_t array, size_t first, size_t n) {
        return std::vector<float>(obs.a[array].begin() + static_cast<std::ptrdiff_t>(first),
                                  obs.a[array].begin() + static_cast<std::ptrdiff_t>(first + n));
    };
    const size_t m = env.max_units;
    EXPECT_EQ(row(0, 0, 7), (std::vector<float>{100.0f / 2500, 200.0f / 2500, 1.0f / 3, 0.5f, 1, 1, 1}));
    // The offset skips the block of seat 0, m rows of 7 columns. Columns 4 and 5 are zero although
    // this unit has a target and is attack-moving.
    EXPECT_EQ(row(2, 1 * m * 7, 7), (std::vector<float>{500.0f / 2500, 250.0f / 2500, 2.0f / 3, 1.5f, 0, 0, 1}));
    EXPECT_EQ(row(2, 1 * m * 7 + 7, 7), std::vector<float>(7, 0.0f));
    const size_t own_row = 0;  // the seat's first building
    EXPECT_EQ(row(1, own_row * 13, 13),
              (std::vector<float>{own.x / 2500, own.y / 2500, static_cast<float>(own.kind) * 0.25f, 0.5f, 1, 0.5f, 1,
                                  0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.0f}));
    std::vector<float> enemy_row(13, 0.0f);
    enemy_row[0] = enemy.x / 2500;
    enemy_row[1] = enemy.y / 2500;
    enemy_row[2] = static_cast<float>(enemy.kind) * 0.25f;
    enemy_row[3] = 1.0f;
    enemy_row[6] = 1.0f;
    EXPECT_EQ(row(3, 1 * 8 * 13, 13), enemy_row);
    EXPECT_EQ(row(3, 1 * 8 * 13 + 13, 13), std::vector<float>(13, 0.0f));  // the others stay in fog

    // Among these, 500 resources give 0.1, a bankroll of 1500 gives 1.5, three of four matches
    // still to finish give 0.75, and the three items are counted as 3.
    EXPECT_EQ(row(4, 0, 11), (std::vector<float>{0.25f, 0.1f, 1.5f, 0.75f, 1, 0, 3, 0, 0.25f, 0, 0}));
    const ResourceNode& n0 = g.map.resource_nodes[0];
    const ResourceNode& n1 = g.map.resource_nodes[1];
    // Column 3 is the control as this seat sees it, -1 for an enemy and 1 for itself, and column 4
    // is the controller's seat number.
    EXPECT_EQ(row(5, 0, 5), (std::vector<float>{n0.x / 2500, n0.y / 2500, n0.richness * 0.5f, -1, 1}));
    EXPECT_EQ(row(5, 5, 5), (std::vector<float>{n1.x / 2500, n1.y / 2500, n1.richness * 0.5f, 1, 0}));
    const Star& st = g.stars[0];
    EXPECT_EQ(row(6, 0, 5), (std::vector<float>{st.x / 2500, st.y / 2500, static_cast<float>(st.hp) / st.max_hp, 1, 1}));
    EXPECT_EQ(row(7, 0, 5), (std::vector<float>{1210.0f / 2500, 1230.0f / 2500, 9.0f / 15, 2.0f / 3, 1}));
    EXPECT_EQ(row(7, 5, 5), std::vector<float>(5, 0.0f));
}

TEST(EnvReplay, MetadataAndAFailedSaveKeepsTheFrames) {
    EXPECT_EQ(parse_replay_metadata(R"({"a":"b","c":"d"})"), (std::map<std::string, std::string>{{"a", "b"}, {"c", "d"}}));
    for (const char* bad : {"", "nope", "[]", R"({"a":1})", R"({"a":"b")", "\"x\""}) {
        EXPECT_TRUE(parse_replay_metadata(bad).empty()) << bad;
    }
    // A NUL is no JSON: the object before it does not make the text valid.
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the literal, so the embedded NUL reaches the parser; a
    // plain C string would end at it and hide the case.
    for (std::string_view bad : {"{\"a\":\"b\"}\0junk"sv, "{\"a\":\"b\"}\0"sv, "\0{\"a\":\"b\"}"sv}) {
        EXPECT_TRUE(parse_replay_metadata(bad).empty()) << bad.size();
    }

    EnvOptions o;
    o.win_condition = "units";
    o.starting_units = 2;
    EnvState env = new_env_state(o);
    // No match has been started yet, so there is nothing to save.
    EXPECT_FALSE(save_env_replay(env, "unused.json", "{}"));
    env.recording = true;
    reset_series(env, 9);
    play_tick(env, {{0, HaltUnit{env.game->units[0].id}}});
    const auto dir = std::filesystem::path(::testing::TempDir()) / "env_replay_test";
    std::filesystem::remove_all(dir);
    // The path of the first save is a directory that is not empty, so no file can take its place
    // and the save must fail.
    std::filesystem::create_directories(dir / "taken" / "inside");
    EXPECT_FALSE(save_env_replay(env, dir / "taken", "{}"));
    ASSERT_TRUE(env.game->replay_frames);
    EXPECT_EQ(env.game->replay_frames->size(), 1u);
    EXPECT_TRUE(save_env_replay(env, dir / "ok.json", "{}"));
    // A successful save empties the frame list but leaves it in place, unlike the failed one
    // above, which kept the one recorded frame.
    EXPECT_TRUE(env.game->replay_frames && env.game->replay_frames->empty());
    std::filesystem::remove_all(dir);
}

// The replay header states, for seats 0 and 1, the base income and the extra
// starting resources each was given, whichever seats the AI drives.
TEST(EnvReplay, HeaderStatesTheStartingEconomyPlayed) {
    struct Case {
        const char* name;
        uint64_t seats;
        bool builtin_ai;
        bool handicap;
        std::optional<std::vector<uint64_t>> ai_seats;
        int32_t base_income;
        std::vector<int32_t> income;
        std::vector<int32_t> extra;
    };
    using Seats = std::vector<uint64_t>;
    // The header has entries for two seats even when three play. The handicap income of 4 replaces
    // the option, while the extra resources are stated apart as 100 for each AI seat that gets the
    // handicap.
    const Case cases[] = {
        {"AI seat 1", 2, true, true, std::nullopt, 0, {0, 4}, {0, 100}},
        {"AI seat 0", 2, true, true, Seats{0}, 0, {4, 0}, {100, 0}},
        {"AI in both seats", 2, true, true, Seats{0, 1}, 0, {4, 4}, {100, 100}},
        {"three seats", 3, true, true, std::nullopt, 0, {0, 0}, {0, 0}},
        {"AI seat 0, base income 7", 2, true, true, Seats{0}, 7, {4, 7}, {100, 0}},
        {"no handicap", 2, true, false, std::nullopt, 0, {0, 0}, {0, 0}},
        {"base income 7 alone", 2, false, true, std::nullopt, 7, {7, 7}, {0, 0}},
    };
    const auto dir = std::filesystem::path(::testing::TempDir()) / "env_replay_header_test";
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        EnvState env = new_env_state(seat_options(c.seats, c.builtin_ai, c.handicap, c.ai_seats, c.base_income));
        reset_series(env, 3);
        const std::filesystem::path path = dir / "r.json";
        // Every case writes the same file, so a failed save has to end the test here; otherwise
        // the header of the previous case would be read.
        ASSERT_TRUE(save_env_replay(env, path, "{}")) << c.name;
        const auto replay = nlohmann::json::parse(testing::read_file(path));
        EXPECT_EQ(replay["base_income"].get<std::vector<int32_t>>(), c.income) << c.name;
        EXPECT_EQ(replay["extra_starting_resources"].get<std::vector<int32_t>>(), c.extra) << c.name;
        // This ties the header to the match itself, so the two cannot drift apart while each still
        // looks plausible.
        for (size_t s = 0; s < 2; ++s) EXPECT_EQ(env.game->base_income[s], c.income[s]) << c.name << " seat " << s;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmar
