// The tick driver's library: slot tables, the driver itself and finishing places.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "driver.h"
#include "places.h"
#include "test_support.h"

namespace quillmar {
namespace {

using testing::add_building;
using testing::add_unit;
using testing::empty_flat_game;

// Needs n to be no larger than the table's row count, since the end iterator is not checked.
std::vector<EntityId> first_rows(const UnitSlotTable& t, size_t n) {
    return {t.rows.begin(), t.rows.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Erasing keeps the order of the remaining units, which the slot tests rely on when they predict
// who takes a free row.
void remove_unit(Game& g, EntityId id) {
    std::erase_if(g.units, [id](const Unit& u) { return u.id == id; });
}

// Seat 1's unit stands between a and b in the list yet leaves no gap in seat 0's rows. The fourth
// row reads 0, the mark of an empty row.
TEST(SlotTable, StartingUnitsTakeRowsInListOrderAndOtherSeatsAreIgnored) {
    Game g = empty_flat_game();
    const EntityId a = add_unit(g, 0, UnitType::Square, 100, 100).id;
    add_unit(g, 1, UnitType::Square, 900, 900);
    const EntityId b = add_unit(g, 0, UnitType::Circle, 120, 100).id;
    const EntityId c = add_unit(g, 0, UnitType::Triangle, 140, 100).id;
    UnitSlotTable t = new_unit_slot_table(16);
    refresh_unit_slot_table(t, g.units, 0);
    EXPECT_EQ(first_rows(t, 4), (std::vector<EntityId>{a, b, c, 0}));
}

// Removing ids[2] and ids[5] empties rows 2 and 5. The newcomers fill the lowest empty row first,
// in list order: n1 takes row 2, n2 row 5, and n3 the next unused row, 8.
TEST(SlotTable, FreedRowGoesToTheFirstNewcomerAndLivingUnitsNeverMove) {
    Game g = empty_flat_game();
    std::vector<EntityId> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(add_unit(g, 0, UnitType::Square, 100.0f + 10.0f * i, 100).id);
    UnitSlotTable t = new_unit_slot_table(16);
    refresh_unit_slot_table(t, g.units, 0);
    // The higher index dies first, so the expected rows show that free rows are filled by position
    // and not by order of death.
    remove_unit(g, ids[5]);
    remove_unit(g, ids[2]);
    const EntityId n1 = add_unit(g, 0, UnitType::Square, 500, 500).id;
    const EntityId n2 = add_unit(g, 0, UnitType::Square, 520, 500).id;
    const EntityId n3 = add_unit(g, 0, UnitType::Square, 540, 500).id;
    refresh_unit_slot_table(t, g.units, 0);
    EXPECT_EQ(first_rows(t, 9),
              (std::vector<EntityId>{ids[0], ids[1], n1, ids[3], ids[4], n2, ids[6], ids[7], n3}));
}

// Four units compete for three rows, so ids[3] waits from the start and late joins behind it. Each
// death then admits one waiting unit into the row just freed, and the units already seated stay
// where they are.
TEST(SlotTable, FullTableLeavesUnitsOutUntilADeathFreesARow) {
    Game g = empty_flat_game();
    std::vector<EntityId> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(add_unit(g, 0, UnitType::Square, 100.0f + 10.0f * i, 100).id);
    UnitSlotTable t = new_unit_slot_table(3);
    refresh_unit_slot_table(t, g.units, 0);
    EXPECT_EQ(t.rows, (std::vector<EntityId>{ids[0], ids[1], ids[2]}));
    const EntityId late = add_unit(g, 0, UnitType::Square, 300, 300).id;
    refresh_unit_slot_table(t, g.units, 0);
    EXPECT_EQ(t.rows, (std::vector<EntityId>{ids[0], ids[1], ids[2]}));
    remove_unit(g, ids[1]);
    refresh_unit_slot_table(t, g.units, 0);  // the oldest waiting unit comes first
    EXPECT_EQ(t.rows, (std::vector<EntityId>{ids[0], ids[3], ids[2]}));
    remove_unit(g, ids[0]);
    refresh_unit_slot_table(t, g.units, 0);
    EXPECT_EQ(t.rows, (std::vector<EntityId>{late, ids[3], ids[2]}));
    // With no units left, the refresh must write 0 over each stale id while the table keeps its
    // size.
    g.units.clear();
    refresh_unit_slot_table(t, g.units, 0);
    EXPECT_EQ(t.rows, (std::vector<EntityId>{0, 0, 0}));
}

TEST(Driver, DeadUnitLosesItsRowInTheSameTickAndNoFowShowsEverything) {
    Game g = empty_flat_game(2, WinCondition::Never);
    const EntityId doomed = add_unit(g, 0, UnitType::Square, 200, 200, 0).id;  // dies in the tick
    const EntityId alive = add_unit(g, 0, UnitType::Square, 260, 200).id;
    std::vector<UnitSlotTable> tables = new_unit_slot_tables(2, 16);
    // The tables are filled before the tick so that the doomed unit really holds row 0; otherwise
    // the check after the tick would prove nothing about rows being given up.
    for (uint8_t s = 0; s < 2; ++s) refresh_unit_slot_table(tables[s], g.units, s);
    ASSERT_EQ(first_rows(tables[0], 2), (std::vector<EntityId>{doomed, alive}));
    drive_tick(g, tables, 2, true, {}, {});
    // The survivor stays in row 1 and does not slide down into the emptied row 0.
    EXPECT_EQ(first_rows(tables[0], 2), (std::vector<EntityId>{0, alive}));
    for (size_t s = 0; s < 2; ++s) {
        // all_of is true for an empty range, so the grid must first be shown to have cells.
        ASSERT_FALSE(g.visible[s].cells.empty());
        EXPECT_TRUE(std::all_of(g.visible[s].cells.begin(), g.visible[s].cells.end(), [](uint8_t c) { return c == 1; }));
    }
}

// Seat 1 owns nothing, so the first drive_tick already ends the match. The second call brings a
// new unit and an order for it: the tick counter must stand still and the order must vanish, while
// the unit still gets a table row and the fog grid is still served.
TEST(Driver, AfterTheEndTheTickStandsButFogAndTablesRefresh) {
    Game g = empty_flat_game(2, WinCondition::DestroyMilitaryBuildings);
    add_building(g, 0, BuildingKind::Squarracks, 400, 400);
    std::vector<UnitSlotTable> tables = new_unit_slot_tables(2, 16);
    drive_tick(g, tables, 2, false, {}, {});
    ASSERT_FALSE(g.is_running());
    const uint32_t end_tick = g.tick;
    const EntityId late = add_unit(g, 0, UnitType::Square, 410, 450).id;
    std::vector<PlayerCommand> orders{{0, MoveUnit{late, {800, 800}}}};
    drive_tick(g, tables, 2, false, std::move(orders), {});
    EXPECT_EQ(g.tick, end_tick);
    EXPECT_EQ(tables[0].rows[0], late);
    EXPECT_TRUE(g.player_command_queue.empty());  // never applied, so not kept
    // Cells are 20 units wide and stored row by row, so the late unit at (410, 450) stands in
    // column 20 of row 22, at index 22 * grid_width + 20.
    const size_t cell = static_cast<size_t>(450 / 20) * g.map.grid_width + 410 / 20;
    EXPECT_EQ(g.visible[0].cells.at(cell), 1);
}

TEST(Driver, RecordingKeepsOneFramePerNonEmptyBatchPlayerFirst) {
    Game g = empty_flat_game(2, WinCondition::DestroyMilitaryBuildings);
    add_building(g, 0, BuildingKind::Squarracks, 400, 400);
    // An engaged optional turns recording on, even while it holds no frames.
    g.replay_frames.emplace();
    std::vector<UnitSlotTable> tables = new_unit_slot_tables(2, 16);
    const PlayerCommand mine{0, HaltUnit{7}};
    const PlayerCommand ai{1, HaltUnit{9}};
    drive_tick(g, tables, 2, false, {}, {});  // two empty lists: no frame; seat 1 is out
    ASSERT_FALSE(g.is_running());
    const uint32_t end = g.tick;
    EXPECT_TRUE(g.replay_frames->empty());
    drive_tick(g, tables, 2, false, {mine}, {ai});
    drive_tick(g, tables, 2, false, {}, {ai});
    // The second call gives two frames, the player's before the AI's, and the third gives one,
    // because its player batch is empty. All three carry the same tick, as the counter no longer
    // moves.
    EXPECT_EQ(*g.replay_frames, (std::vector<ReplayFrame>{{end, {mine}}, {end, {ai}}, {end, {ai}}}));
    EXPECT_EQ(g.tick, end);
}

// Stepping a finished match for long must not grow it: no batch is queued, and
// the AI, standing on a decision tick, decides only for a recording match.
TEST(Driver, AfterTheEndNothingIsQueuedAndTheAiDecidesOnlyForTheReplay) {
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "not recording");
        Game g = empty_flat_game(2, WinCondition::DestroyMilitaryBuildings);
        add_building(g, 1, BuildingKind::Squarracks, 400, 400);
        for (int i = 0; i < 3; ++i) add_unit(g, 1, UnitType::Square, 450.0f + 20.0f * i, 450);
        g.tick = 3;  // ends at tick 3, and the counter then stands on decision tick 4
        if (recording) g.replay_frames.emplace();
        std::vector<UnitSlotTable> tables = new_unit_slot_tables(2, 16);
        const uint64_t ai_seat[] = {1};
        // Only seat 1 gets an AI state, so whatever collect_ai_commands produces below belongs to
        // that seat.
        std::vector<std::optional<AiState>> states = new_ai_states(ai_seat, 2);
        drive_tick(g, tables, 2, false, {}, {});
        ASSERT_FALSE(g.is_running());
        ASSERT_EQ(g.tick, 4u);
        std::vector<PlayerCommand> ai;
        for (int call = 0; call < 100; ++call) {
            ai.clear();
            collect_ai_commands(g, states, 2, {}, ai);
            ASSERT_EQ(ai.empty(), !recording) << "call " << call;
            // Built anew for each call, because drive_tick hands the vectors it is given back
            // empty.
            std::vector<PlayerCommand> mine{{0, HaltUnit{7}}};
            drive_tick(g, tables, 2, false, mine, ai);
            ASSERT_TRUE(g.player_command_queue.empty() && g.ai_command_queue.empty()) << "call " << call;
        }
        EXPECT_EQ(g.tick, 4u);
        if (recording) {
            // 100 calls with two non-empty batches each make 200 frames; the call that ended the
            // match had empty batches and added none.
            ASSERT_EQ(g.replay_frames->size(), 200u);  // each call's player batch, then its AI batch
            for (size_t i = 0; i < 200; ++i) {
                EXPECT_EQ((*g.replay_frames)[i].tick, 4u);
                EXPECT_EQ((*g.replay_frames)[i].commands.front().player, i % 2 == 0 ? 0 : 1);
            }
        }
    }
}

// Of the listed seats, the repeated 2 counts once and 9 lies past the three seats, so it is
// dropped. The result has one entry per seat, empty where no AI plays, and collecting with fewer
// entries than seats throws.
TEST(Driver, CollectSkipsFoldedAndNonAiSeats) {
    Game g = empty_flat_game(3);
    const uint64_t listed[] = {1, 2, 2, 9};
    std::vector<std::optional<AiState>> states = new_ai_states(listed, 3);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_FALSE(states[0]);
    EXPECT_TRUE(states[1] && states[2]);
    std::vector<PlayerCommand> out;
    const uint64_t skip[] = {1, 2};
    collect_ai_commands(g, states, 3, skip, out);
    EXPECT_TRUE(out.empty());
    std::vector<std::optional<AiState>> short_list(2);
    EXPECT_THROW(collect_ai_commands(g, short_list, 3, {}, out), EngineFault);
}

// eliminated_at and places are indexed by seat and need one entry for each; folded is a plain list
// of seat numbers that may name seats the match does not have.
struct PlacesCase {
    const char* name;
    size_t seats;
    std::vector<int> eliminated_at;  // -1: alive (owns a producer); -2: out without a recorded tick
    std::vector<uint64_t> folded;
    std::vector<uint8_t> places;
};

class Places : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(Places, RankBySurvival) {
    const PlacesCase& c = GetParam();
    Game g = empty_flat_game(c.seats, WinCondition::DestroyMilitaryBuildings);
    for (size_t s = 0; s < c.seats; ++s) {
        const int e = c.eliminated_at[s];
        // A seat marked -2 passes both conditions by: it owns no building and has no elimination
        // tick, which is how a seat can be out without a recorded time.
        if (e == -1) add_building(g, static_cast<uint8_t>(s), BuildingKind::Circhery, 300.0f + 200.0f * s, 300);
        if (e >= 0) g.elimination_tick[s] = static_cast<uint32_t>(e);
    }
    EXPECT_EQ(compute_finishing_ranks(g, c.folded, c.seats), c.places);
}

// A place is one plus the number of seats that did better, so in tie_then_earlier two seats share
// 2 and the next gets 4. A folded seat with a tick ranks by that tick; without one it falls behind
// seats with a recorded exit, as in folded_never_out_last. In folded_past_count, 256 would turn
// into seat 0 if it were cut to eight bits, so it must be dropped at full width.
INSTANTIATE_TEST_SUITE_P(
    Cases, Places,
    ::testing::Values(PlacesCase{"one_out", 2, {-1, 500}, {}, {1, 2}},
                      PlacesCase{"tied_pair", 3, {-1, 400, 400}, {}, {1, 2, 2}},
                      PlacesCase{"tie_then_earlier", 4, {-1, 400, 400, 100}, {}, {1, 2, 2, 4}},
                      PlacesCase{"same_tick_draw", 3, {700, 700, 700}, {}, {1, 1, 1}},
                      PlacesCase{"folded_alive", 2, {-1, -1}, {1}, {1, 2}},
                      PlacesCase{"both_folded", 2, {-1, -1}, {0, 1}, {1, 1}},
                      PlacesCase{"folded_with_tick", 4, {-1, 300, 100, -1}, {1}, {1, 3, 4, 1}},
                      PlacesCase{"folded_never_out_last", 3, {-1, -1, 200}, {1}, {1, 3, 2}},
                      PlacesCase{"out_without_tick", 3, {-1, -2, 50}, {}, {1, 3, 2}},
                      PlacesCase{"folded_past_count", 2, {-1, 500}, {7, 256}, {1, 2}}),
    [](const ::testing::TestParamInfo<PlacesCase>& i) { return std::string(i.param.name); });

// No seat owns anything here, so ranking by ownership would call them all out; under this
// condition they share first place instead.
TEST(Places, NeverConditionKeepsEverySeatFirst) {
    Game g = empty_flat_game(4, WinCondition::Never);
    EXPECT_EQ(compute_finishing_ranks(g, {}, 4), (std::vector<uint8_t>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

TEST(Driver, FoldedSeatsThatOwnSomethingResignOnceInSeatOrder) {
    Game g = testing::empty_flat_game(4, WinCondition::DestroyMilitaryBuildings);
    testing::add_building(g, 0, BuildingKind::Squarracks, 300, 300);
    testing::add_unit(g, 1, UnitType::Square, 900, 900);  // a unit is enough
    testing::add_building(g, 2, BuildingKind::ArrowTower, 1500, 1500);
    // seat 3 owns nothing
    std::vector<PlayerCommand> out{{0, HaltUnit{5}}};
    // Seat 3 owns nothing, the second 2 is a repeat, and 256 and 9 lie past the four seats. Seat 0
    // does own a building, so 256 cut to eight bits would show up as a wrong resignation.
    const uint64_t folded[] = {3, 2, 256, 1, 2, 9};
    append_fold_commands(g, folded, 4, out);
    EXPECT_EQ(out, (std::vector<PlayerCommand>{
                       {0, HaltUnit{5}}, {1, EliminatePlayer{1}}, {2, EliminatePlayer{2}}}));
}

// The fold travels as an ordinary command in the player batch: append_fold_commands writes it,
// drive_tick applies it, and with one seat left the match is won within that first tick. The same
// folded list then goes into the ranking.
TEST(Driver, FoldInATwoSeatMatchEndsItInThatTick) {
    Game g = testing::flat_game(2, WinCondition::DestroyMilitaryBuildings);
    std::vector<UnitSlotTable> tables = new_unit_slot_tables(2, 16);
    std::vector<PlayerCommand> player;
    const uint64_t folded[] = {1};
    append_fold_commands(g, folded, 2, player);
    drive_tick(g, tables, 2, false, std::move(player), {});
    EXPECT_EQ(g.outcome, kOutcomeWon);
    EXPECT_EQ(g.winner, 0);
    EXPECT_EQ(g.tick, 1u);
    EXPECT_EQ(compute_finishing_ranks(g, folded, 2), (std::vector<uint8_t>{1, 2}));
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

TEST(Driver, ASkippedAiSeatGetsNoOrdersWhileTheOthersDo) {
    Game g = testing::flat_game(3, WinCondition::DestroyMilitaryBuildings);
    const uint64_t seats[] = {0, 1, 2};
    std::vector<std::optional<AiState>> states = new_ai_states(seats, 3);
    std::vector<PlayerCommand> all;
    std::vector<PlayerCommand> skipped;
    // Copied before the first collection, so that both collections start from equal states and
    // differ only in the skipped seat.
    std::vector<std::optional<AiState>> twin = states;
    collect_ai_commands(g, states, 3, {}, all);
    const uint64_t skip[] = {1};
    collect_ai_commands(g, twin, 3, skip, skipped);
    // The first decision switches production on for every seat it is asked for.
    for (uint8_t s = 0; s < 3; ++s) {
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [s](const PlayerCommand& c) { return c.player == s; }));
    }
    // Dropping seat 1 from the full result must give exactly the skipped result, so leaving a seat
    // out changes neither the orders of the others nor their sequence.
    std::vector<PlayerCommand> expected;
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                 [](const PlayerCommand& c) { return c.player != 1; });
    EXPECT_EQ(skipped, expected);
    // Lowest seat first.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const PlayerCommand& a, const PlayerCommand& b) { return a.player < b.player; }));
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

TEST(Driver, BatchesComeBackEmptyWithTheirCapacity) {
    Game g = testing::empty_flat_game(2, WinCondition::Never);
    const EntityId u = testing::add_unit(g, 0, UnitType::Square, 200, 200).id;
    std::vector<UnitSlotTable> tables = new_unit_slot_tables(2, 16);
    std::vector<PlayerCommand> player{{0, MoveUnit{u, {400, 400}}}, {0, HaltUnit{u}}};
    std::vector<PlayerCommand> ai{{0, MoveUnit{u, {600, 600}}}};
    // Read before the call, since the point is that drive_tick empties the caller's vector without
    // giving up its storage, and the caller can fill it again.
    const size_t player_capacity = player.capacity();
    drive_tick(g, tables, 2, false, player, ai);
    EXPECT_TRUE(player.empty());
    EXPECT_TRUE(ai.empty());
    EXPECT_EQ(player.capacity(), player_capacity);
    // The order shows in the result: the player batch sends the unit to (400, 400) and halts it,
    // then the AI batch sends it to (600, 600), which stands.
    EXPECT_EQ(g.units[0].destination, (std::optional<Vec2>{Vec2{600, 600}}));  // both batches applied, AI last
}

}  // namespace
}  // namespace quillmar
