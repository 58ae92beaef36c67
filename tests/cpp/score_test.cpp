/*
 * Checks seat scores, seat strengths and the runaway-leader flag on small hand-built games. The
 * helpers append units, buildings, nodes and items straight to a flat, empty game, so each
 * expected number follows from the counts in its case. Scores compare seats within four
 * categories, while strength is one weighted sum for a seat. The runaway tests turn strengths into
 * unit counts and call the update, whose result also depends on the flag left by the previous
 * call.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game.h"
#include "test_support.h"
#include "score.h"

using namespace quillmar;
using quillmar::testing::empty_flat_game;

namespace {

// Units differ only in id and owner unless hp is given; zero or negative hp makes units that must
// not count.
void add_units(Game& g, uint8_t owner, int count, int32_t hp = 100) {
    for (int i = 0; i < count; ++i) {
        Unit u;
        u.id = g.next_entity_id++;
        u.owner = owner;
        u.hp = hp;
        g.units.push_back(u);
    }
}

void add_building(Game& g, uint8_t owner, std::array<uint32_t, kUpgradeKindCount> upgrades, int32_t hp = 1500) {
    Building b;
    b.id = g.next_entity_id++;
    b.owner = owner;
    b.hp = hp;
    b.upgrades = upgrades;
    g.buildings.push_back(b);
}

void add_node(Game& g, float richness, std::optional<uint8_t> owner) {
    ResourceNode n;
    n.richness = richness;
    n.controlled_by = owner;
    g.map.resource_nodes.push_back(n);
}

// Items go straight into the seat's buff record, so seat must be a valid index there even when it
// lies beyond the game's seat count.
void add_items(Game& g, uint8_t seat, int count) {
    for (int i = 0; i < count; ++i) g.buffs[seat].collected_items.push_back("item");
}

struct ScoreCase {
    std::string name;
    uint64_t seats;
    std::function<void(Game&)> setup;
    std::vector<uint32_t> expected;  // per seat below the seat count
};

}  // namespace

TEST(Scores, FormulaCases) {
    // In each of four categories (units, upgrade levels, node richness, items) a seat gets 100
    // times its amount over the highest seat's amount, rounded, and 0 when nobody has any. The
    // score is the sum, so 400 is the ceiling.
    const std::vector<ScoreCase> cases = {
        {"tied army leaders both get 100", 3,
         [](Game& g) {
             add_units(g, 0, 5);
             add_units(g, 1, 5);
             add_units(g, 2, 1);
         },
         {100, 100, 20}},
        {"no living unit scores 0, not a division by zero", 2,
         [](Game& g) {
             add_units(g, 0, 3, 0);
             add_units(g, 1, 2, -5);
         },
         {0, 0}},
        {"mixed categories: 75 + 0 + 100 + 0", 2,
         [](Game& g) {
             // Seat 0 gets 3/4 of the army score plus the only node, 75 + 100. Seat 1 leads units,
             // upgrades and items, 300.
             add_units(g, 0, 3);
             add_units(g, 1, 4);
             add_building(g, 1, {0, 1, 0, 0, 0, 1});
             add_node(g, 1.0f, 0);
             add_items(g, 1, 1);
         },
         {175, 300}},
        {"leading every category scores 400", 2,
         [](Game& g) {
             add_units(g, 0, 2);
             add_building(g, 0, {1, 0, 0, 0, 0, 0});
             add_node(g, 0.5f, 0);
             add_items(g, 0, 1);
         },
         {400, 0}},
        {"halves round away from zero", 2,
         [](Game& g) {
             add_units(g, 0, 8);
             add_units(g, 1, 1);  // 12.5
         },
         {100, 13}},
        {"upgrades of dead buildings and uncontrolled nodes do not count", 2,
         [](Game& g) {
             // If the dead building counted, seat 0 would lead with 3 levels and seat 1 would get
             // 33 for upgrades instead of 100.
             add_building(g, 0, {3, 0, 0, 0, 0, 0}, 0);
             add_building(g, 1, {1, 0, 0, 0, 0, 0});
             add_node(g, 2.0f, std::nullopt);
             // Richness is 1.0 against 0.5, so the node scores are 100 and 50. Seat 1 adds 100 for
             // upgrades.
             add_node(g, 1.0f, 0);
             add_node(g, 0.5f, 1);
         },
         {100, 150}},
        {"upgrade levels are summed over all six kinds and buildings", 2,
         [](Game& g) {
             // Seat 0 totals 6 + 2 = 8 levels over two buildings, and seat 1's 2 levels give 25.
             add_building(g, 0, {1, 1, 1, 1, 1, 1});
             add_building(g, 0, {0, 0, 0, 0, 0, 2});
             add_building(g, 1, {0, 0, 2, 0, 0, 0});
         },
         {100, 25}},
        {"entities of seats beyond the seat count are ignored", 2,
         [](Game& g) {
             add_units(g, 0, 1);
             add_units(g, 1, 2);
             // Seat 5 must not set the maximum either: measured against 50 units, seats 0 and 1
             // would score 2 and 4.
             add_units(g, 5, 50);
             add_building(g, 6, {9, 9, 9, 9, 9, 9});
             add_node(g, 2.0f, 7);
             add_items(g, 4, 3);
         },
         {50, 100}},
        {"saturated upgrade levels stay defined", 2,
         [](Game& g) {
             // The levels add up far past 32 bits; against such a leader, seat 1's single level
             // rounds to 0.
             add_building(g, 0, {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX});
             add_building(g, 0, {UINT32_MAX, 0, 0, 0, 0, 0});
             add_building(g, 1, {1, 0, 0, 0, 0, 0});
         },
         {100, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game g = empty_flat_game(c.seats);
        c.setup(g);
        const auto scores = compute_scores(g);
        for (size_t s = 0; s < kMaxSeats; ++s) {
            // Every slot up to kMaxSeats is compared, so seats without an entry in the list must
            // score exactly 0.
            const uint32_t want = s < c.expected.size() ? c.expected[s] : 0;
            EXPECT_EQ(scores[s], want) << "seat " << s;
        }
    }
}

TEST(Scores, OwnerOfEightOrMoreIsAFault) {
    Game g = empty_flat_game(2);
    add_units(g, 8, 1);
    EXPECT_THROW(compute_scores(g), EngineFault);
    // The bad unit has to go first, or it would cause the second throw and the node's owner would
    // go untested.
    g.units.clear();
    add_node(g, 1.0f, 9);
    EXPECT_THROW(compute_scores(g), EngineFault);
}

TEST(SeatStrength, CountsUnitsLevelsAndRichness) {
    Game g = empty_flat_game(3);
    add_units(g, 1, 2);
    add_units(g, 1, 4, 0);                      // dead: ignored
    add_units(g, 0, 7);                         // another seat
    add_building(g, 1, {1, 0, 2, 0, 0, 0});     // 3 levels
    add_building(g, 1, {5, 5, 5, 5, 5, 5}, 0);  // dead: ignored
    add_node(g, 1.5f, 1);
    add_node(g, 2.0f, std::nullopt);
    // A unit weighs 1, an upgrade level 5 and richness 2: 2 + 3 * 5 + 1.5 * 2 = 20.
    EXPECT_FLOAT_EQ(seat_strength(g, 1), 2.0f + 3.0f * 5.0f + 3.0f);
    EXPECT_FLOAT_EQ(seat_strength(g, 0), 7.0f);
    // A seat at or past the seat count has strength 0 instead of raising a fault.
    EXPECT_EQ(seat_strength(g, 3), 0.0f);
    EXPECT_EQ(seat_strength(g, 300), 0.0f);
}

TEST(SeatStrength, OthersExcludeTheLeaderInSeatOrder) {
    // With a count of 4, the 7.0 entries lie past the last seat and must not appear in the result.
    const std::array<float, kMaxSeats> st{4.0f, 1.0f, 9.0f, 2.0f, 7.0f, 7.0f, 7.0f, 7.0f};
    const SeatValues others = other_seat_strengths(2, 4, st);
    EXPECT_EQ(std::vector<float>(others.begin(), others.end()), (std::vector<float>{4.0f, 1.0f, 2.0f}));
    EXPECT_EQ(other_seat_strengths(0, 1, st).size(), 0U);
}

namespace {

// Gives each seat exactly the strength in the list (as that many units).
void set_strengths(Game& g, const std::vector<int>& strengths) {
    // Only the units are replaced; the runaway flag and leader stay, which the multi-step test
    // relies on.
    g.units.clear();
    for (size_t s = 0; s < strengths.size(); ++s) add_units(g, static_cast<uint8_t>(s), strengths[s]);
}

struct RunawayCase {
    std::string name;
    std::vector<int> strengths;
    bool on;
    uint8_t leader;
};

}  // namespace

TEST(RunawayLeader, SingleUpdateFromOff) {
    // The flag goes on when the strongest seat has at least 1.5 times the median of the other
    // seats. For {10, 0, 4} the others are 0 and 4, the median is 2 and the ratio is 5.
    const std::vector<RunawayCase> cases = {
        {"no other seat above 0", {10, 0, 0}, false, 0},
        {"even median of 0 and 4 is 2", {10, 0, 4}, true, 0},
        {"first of equal leaders wins", {10, 10, 1}, true, 0},
        {"later seat leads", {1, 2, 9}, true, 2},
        {"nobody above 0", {0, 0, 0, 0}, false, 0},
        {"median 0 with a positive other gives infinite ratio", {10, 0, 0, 4}, true, 0},
        {"just below 1.5", {29, 20, 20, 20}, false, 0},
        {"exactly 1.5", {30, 20, 20, 20}, true, 0},
        {"two seats never flag", {100, 1}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game g = empty_flat_game(c.strengths.size());
        set_strengths(g, c.strengths);
        update_runaway_leader(g);
        EXPECT_EQ(g.runaway_active, c.on);
        if (c.on) {
            // The leader is compared only while the flag is on; with it off, the field's value is
            // left open.
            EXPECT_EQ(g.runaway_leader, c.leader);
        }
    }
}

TEST(RunawayLeader, HysteresisAcrossTicks) {
    struct Step {
        std::vector<int> strengths;
        bool on;
        uint8_t leader;
    };
    // Switching on takes 1.5, but a flagged leader keeps the flag down to 1.15, so a ratio
    // drifting between the two does not make it flicker.
    const std::vector<Step> steps = {
        {{30, 10, 10, 0}, true, 0},   // ratio 3: on
        {{30, 20, 20, 20}, true, 0},  // 1.5: stays
        {{23, 20, 20, 20}, true, 0},  // exactly 1.15: stays
        {{30, 27, 27, 27}, false, 0},  // 1.11: off
        {{29, 20, 20, 20}, false, 0},  // 1.45: needs 1.5 again
        {{30, 20, 20, 20}, true, 0},   // back on
        {{22, 20, 20, 20}, false, 0},  // 1.1: off
        {{30, 10, 10, 0}, true, 0},
        {{20, 25, 20, 20}, false, 0},  // lead passes at 1.25: the new leader needs 1.5
        {{10, 30, 10, 10}, true, 1},
        {{30, 0, 10, 10}, true, 0},    // passes straight to another runaway
    };
    // One game serves all steps, so each row starts from the flag and leader the row before it
    // left.
    Game g = empty_flat_game(4);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        set_strengths(g, steps[i].strengths);
        update_runaway_leader(g);
        EXPECT_EQ(g.runaway_active, steps[i].on);
        if (steps[i].on) {
            EXPECT_EQ(g.runaway_leader, steps[i].leader);
        }
    }
}

TEST(RunawayLeader, FewerThanThreeSeatsSwitchesAnExistingFlagOff) {
    Game g = empty_flat_game(2);
    // The flag is set by hand because two seats can never raise it through an update.
    g.runaway_active = true;
    set_strengths(g, {50, 1});
    update_runaway_leader(g);
    EXPECT_FALSE(g.runaway_active);
}
