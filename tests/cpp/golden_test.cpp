// Whole matches pinned to recorded results: the checksum stream, a hash of
// every entity field after every tick, the fog grids at the end and the final
// outcome must stay exactly as recorded. Any change to what a tick computes,
// however small, shows here; speed work must leave these untouched.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../../examples/scripted_bot.h"
#include "checksum.h"
#include "fow.h"
#include "game.h"
#include "pathfinding.h"
#include "test_support.h"

using namespace quillmar;

namespace {

using quillmar::testing::Hash;

// Every field of every entity, in list order, plus the seat arrays and the
// match stream: far more than the checksum covers.
uint64_t state_hash(const Game& g) {
    // The order of the feeds is part of the recorded value: moving, adding or dropping one changes
    // the states number of every row in kGolden even though no match plays differently.
    Hash h;
    h.feed(g.tick);
    h.feed(g.next_entity_id);
    h.feed(g.outcome);
    h.feed(g.winner);
    for (size_t s = 0; s < g.num_players; ++s) {
        h.feed(g.resources[s]);
        h.feed(g.scores[s]);
        h.feed(g.elimination_tick[s]);
    }
    for (const Unit& u : g.units) {
        h.feed(u.id);
        h.feed(u.owner);
        h.feed(static_cast<uint8_t>(u.unit_type));
        h.feed(u.x);
        h.feed(u.y);
        h.feed(u.prev_x);
        h.feed(u.prev_y);
        h.feed(u.facing);
        h.feed(u.hp);
        h.feed(u.destination);
        h.feed(u.target);
        h.feed(u.return_point);
        h.feed(u.patrol_origin);
        h.feed(u.formation_offset);
        h.feed(u.attack_cooldown);
        h.feed(u.attack_timer);
        h.feed(u.attack_moving);
        h.feed(static_cast<uint8_t>(u.stance));
        h.feed(static_cast<uint8_t>(u.spacing));
    }
    for (const Building& b : g.buildings) {
        h.feed(b.id);
        h.feed(b.x);
        h.feed(b.y);
        h.feed(b.hp);
        for (uint32_t l : b.upgrades) h.feed(l);
        h.feed(b.spawn_toggle);
        h.feed(b.spawn_progress);
        h.feed(b.tower_cooldown);
    }
    for (const Star& s : g.stars) {
        h.feed(s.id);
        h.feed(s.x);
        h.feed(s.y);
        h.feed(s.hp);
        h.feed(s.melee_cooldown);
        h.feed(s.volley_cooldown);
        h.feed(s.pulse_charge);
        h.feed(s.pulse_cooldown);
        h.feed(s.is_aggroed);
        h.feed(s.aggro_seat);
    }
    for (const Projectile& p : g.projectiles) {
        h.feed(p.position);
        h.feed(p.velocity);
        h.feed(p.damage);
        h.feed(p.ticks_left);
        h.feed(p.source_seat);
    }
    // A node adds only who controls it, and a dropped item only its id. A change to a drop's
    // position or content shows in this hash only once it alters something that is fed.
    for (const ResourceNode& n : g.map.resource_nodes) h.feed(n.controlled_by);
    for (const DroppedItem& d : g.dropped_items) h.feed(d.id);
    // The generator's position goes in as well, so one random draw more or less in a tick shows at
    // once, even while all entities still agree.
    for (uint32_t k : g.rng.key) h.feed(k);
    h.feed(g.rng.block_counter);
    h.feed(g.rng.index);
    return h.h;
}

// The length comes first and each sum is paired with its tick, so a missing entry, or the right
// sum at the wrong tick, gives another result.
uint64_t checksums_hash(const std::vector<std::pair<uint32_t, uint64_t>>& sums) {
    Hash h;
    h.feed(uint64_t{sums.size()});
    for (const auto& [tick, sum] : sums) {
        h.feed(tick);
        h.feed(sum);
    }
    return h.h;
}

// The cell count ahead of the cells marks where one grid ends and the next begins. play() calls
// this once, after the last tick, so only the final grids are compared.
uint64_t fog_hash(const Game& g) {
    Hash h;
    for (size_t s = 0; s < g.num_players; ++s) {
        for (const VisibilityGrid* grid : {&g.visible[s], &g.explored[s]}) {
            h.feed(uint64_t{grid->cells.size()});
            for (uint8_t c : grid->cells) h.feed(c);
        }
    }
    return h.h;
}

// A small deterministic generator for the order streams of the tests.
struct Mix {
    uint64_t s;
    // The state steps by a fixed odd constant and the output is a scrambled copy of it, as in
    // splitmix64. Unsigned arithmetic wraps by definition, so the stream is the same on each
    // platform.
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Yields 0 to n - 1. For n == 0 it returns 0 without calling next(), which avoids a division
    // by zero and leaves the stream where it was.
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    // Keeps the top 24 bits and divides by 2^24. A float holds each 24-bit integer exactly, so the
    // result runs from 0 to 16777215/16777216 and never reaches 1.
    float unit() { return static_cast<float>(next() >> 40) / 16777216.0f; }
};

// A point for an order: mostly on the map, sometimes off it or not a number.
Vec2 any_point(Mix& m) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Five values of sixteen give odd points: NaN, infinities, huge numbers, or a place beside the
    // map, as in case 3 with x from -50 to about -10 on a map that starts at 0. The braces of Vec2
    // evaluate left to right, so x is drawn before y.
    switch (m.below(16)) {
        case 0: return Vec2{kNan, m.unit() * 2500.0f};
        case 1: return Vec2{m.unit() * 2500.0f, kInf};
        case 2: return Vec2{-kInf, -1.0e30f};
        case 3: return Vec2{-50.0f + m.unit() * 40.0f, 2600.0f + m.unit() * 1000.0f};
        case 4: return Vec2{1.0e9f, -3.0f};
        default: return Vec2{m.unit() * 2500.0f, m.unit() * 2500.0f};
    }
}

// Random orders of every kind, garbage included, a few each tick.
std::vector<PlayerCommand> random_orders(const Game& g, Mix& m) {
    std::vector<PlayerCommand> out;
    if (g.units.empty() && g.buildings.empty()) return out;
    const uint32_t count = m.below(4);
    for (uint32_t k = 0; k < count; ++k) {
        // The seat is drawn apart from the unit, so an order may well name a unit of another seat.
        const auto seat = static_cast<uint8_t>(m.below(static_cast<uint32_t>(g.num_players)));
        // One pick in ten takes any number up to next_entity_id + 4, which may belong to a
        // building, to something already gone or to nothing yet created. The empty() test comes
        // first: it keeps the index draw off an empty list, and swapping the two sides would shift
        // the stream.
        const auto unit_id = [&]() -> EntityId {
            if (g.units.empty() || m.below(10) == 0) return static_cast<EntityId>(m.below(g.next_entity_id + 5));
            return g.units[m.below(static_cast<uint32_t>(g.units.size()))].id;
        };
        const auto some_units = [&]() {
            std::vector<EntityId> ids;
            const uint32_t n = 1 + m.below(40);
            for (uint32_t i = 0; i < n; ++i) ids.push_back(unit_id());
            return ids;
        };
        const auto building_id = [&]() -> EntityId {
            if (g.buildings.empty() || m.below(8) == 0) return static_cast<EntityId>(m.below(g.next_entity_id + 5));
            return g.buildings[m.below(static_cast<uint32_t>(g.buildings.size()))].id;
        };
        // The arguments sit in braced lists, which the language evaluates left to right, so the
        // draws come in the same order on each compiler. A parenthesised call would leave that
        // order open and could change the recorded matches.
        switch (m.below(12)) {
            case 0: out.push_back({seat, MoveUnit{unit_id(), any_point(m)}}); break;
            case 1: out.push_back({seat, AttackMove{unit_id(), any_point(m)}}); break;
            case 2: out.push_back({seat, AttackUnit{unit_id(), m.below(2) ? unit_id() : building_id()}}); break;
            case 3: out.push_back({seat, HaltUnit{unit_id()}}); break;
            case 4: out.push_back({seat, ToggleSpawn{building_id(), m.below(3) != 0}}); break;
            case 5:
                out.push_back({seat, Upgrade{building_id(), static_cast<UpgradeKind>(m.below(kUpgradeKindCount))}});
                break;
            case 6: out.push_back({seat, Patrol{unit_id(), any_point(m)}}); break;
            case 7: out.push_back({seat, AttackMoveGroup{some_units(), any_point(m)}}); break;
            case 8: out.push_back({seat, MoveGroup{some_units(), any_point(m)}}); break;
            case 9: out.push_back({seat, HaltGroup{some_units()}}); break;
            case 10: out.push_back({seat, SetStance{unit_id(), m.below(2) ? Stance::Attack : Stance::Defensive}}); break;
            default: out.push_back({seat, SetSpacing{unit_id(), m.below(2) ? Spacing::Normal : Spacing::Tactical}});
        }
    }
    return out;
}

enum class Orders : uint8_t { Scripted, Bots, ChargeSpawn, ChargeCentre, Random };

// One recorded match: what to play, then what came out. The rows of kGolden fill it by position,
// so a field added or moved here must be moved in every row and, if it is a result, in the line
// the test prints.
struct GoldenCase {
    const char* name;
    uint64_t seed;
    uint64_t seats;
    bool flat;
    uint32_t units_per_seat;  // 0: the usual buildings
    Orders orders;
    uint32_t ticks;
    // Recorded results.
    uint64_t checksums;
    uint64_t states;
    uint64_t fog;
    uint32_t final_tick;
    uint8_t outcome;
    uint8_t winner;
};

// Failures name the match rather than dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

struct Result {
    uint64_t checksums = 0;
    uint64_t states = 0;
    uint64_t fog = 0;
    uint32_t final_tick = 0;
    uint8_t outcome = 0;
    uint8_t winner = 0;
};

Result play(const GoldenCase& c) {
    TerrainConfig terrain;
    terrain.flat_terrain = c.flat;
    ScenarioConfig scenario;
    // Cases with units give each seat units_per_seat of them and set the win condition to losing
    // all units. With 0 the scenario keeps its defaults.
    if (c.units_per_seat > 0) {
        scenario.win_condition = WinCondition::EliminateAllUnits;
        scenario.starting_units_per_player = c.units_per_seat;
    }
    if (c.orders == Orders::Random) scenario.starting_resources = 5000;
    Game g = new_game(c.seed, 2500.0f, 2500.0f, c.seats, terrain, scenario);
    // Comes before the first step so that the recording covers the whole match; take_checksums()
    // reads the stream back after the loop.
    begin_replay_recording(g);
    // Only random_orders() draws from this. Seed and seat count both enter, so seed 6 with 3 seats
    // starts from 6 * 7919 + 3 = 47517.
    Mix mix{c.seed * 7919 + c.seats};
    Hash states;
    for (uint32_t t = 0; t < c.ticks && g.is_running(); ++t) {
        std::vector<PlayerCommand> orders;
        switch (c.orders) {
            case Orders::Scripted: orders = quillmar::testing::scripted_orders(g); break;
            case Orders::Bots: example::drive_scripted_bots(g); break;
            case Orders::ChargeSpawn: orders = example::charge_orders<example::next_spawn>(g); break;
            case Orders::ChargeCentre: orders = example::charge_orders<example::map_centre>(g); break;
            case Orders::Random: orders = random_orders(g, mix); break;
        }
        quillmar::testing::step_with_fog(g, std::move(orders));
        states.feed(state_hash(g));
    }
    return Result{checksums_hash(take_checksums(g)), states.h, fog_hash(g), g.tick, g.outcome, g.winner};
}

// clang-format off
const GoldenCase kGolden[] = {
    {"two_seats_scripted", 3, 2, false, 0, Orders::Scripted, 3000,
     0x9d5f597f2540e7e6ULL, 0x82cb9d497d4eb427ULL, 0xc4b79fc3e5650ae5ULL, 3000, 0, 0},
    {"three_seats_bots", 9, 3, false, 0, Orders::Bots, 3000,
     0x08de38a19ec24b8aULL, 0x4bcc16ee46b66011ULL, 0x1d087e7ea537663cULL, 3000, 0, 0},
    {"four_seats_flat_scripted", 5, 4, true, 0, Orders::Scripted, 2500,
     0x6b89707314a883f7ULL, 0x41930cfec1a16720ULL, 0xdb566dae1fb8b965ULL, 2500, 0, 0},
    {"eight_seats_bots", 11, 8, false, 0, Orders::Bots, 2000,
     0x3230755eb71e48a3ULL, 0x62266a4bd3eafa22ULL, 0xf5846a7826b30580ULL, 2000, 0, 0},
    {"two_seats_units_charge", 1, 2, false, 300, Orders::ChargeSpawn, 2000,
     0x944588e672a0a24eULL, 0x47c699da94520634ULL, 0x6dfd12bf6b26c6bcULL, 2000, 0, 0},
    {"two_seats_flat_units_charge", 4, 2, true, 150, Orders::ChargeSpawn, 1500,
     0x2ade397a514d5b98ULL, 0xc1d98a1bc6eb684eULL, 0x099619ffc18ccf05ULL, 1500, 0, 0},
    {"eight_seats_units_centre", 2, 8, false, 60, Orders::ChargeCentre, 1500,
     0x51ff7321db92bd5bULL, 0xfa9c3b69ef086ccfULL, 0x6cefeaa9f55fab49ULL, 1500, 0, 0},
    {"three_seats_random_orders", 6, 3, false, 0, Orders::Random, 2500,
     0xb8f0690cd7843132ULL, 0xc8e72a84bc4f8adaULL, 0xcbc1a14fdd54441dULL, 2500, 0, 0},
    {"four_seats_flat_units_random", 8, 4, true, 40, Orders::Random, 2000,
     0x1c6c7d5b8a961ee0ULL, 0x88124623a5da6fa0ULL, 0xd72b41f0c28f2ed5ULL, 2000, 0, 0},
};
// clang-format on

}  // namespace

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchReplaysTheRecordedResults) {
    const GoldenCase& c = GetParam();
    const Result r = play(c);
    EXPECT_EQ(r.checksums, c.checksums);
    EXPECT_EQ(r.states, c.states);
    EXPECT_EQ(r.fog, c.fog);
    EXPECT_EQ(r.final_tick, c.final_tick);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.winner, c.winner);
    const bool same = r.checksums == c.checksums && r.states == c.states && r.fog == c.fog &&
                      r.final_tick == c.final_tick && r.outcome == c.outcome && r.winner == c.winner;
    // The line to record, should a deliberate rule change ever need new values.
    if (!same) {
        // Laid out like the second line of a kGolden row, closing brace and comma included, so it
        // can replace that line as it is. The casts fit %llx, because uint64_t is unsigned long on
        // some platforms.
        std::printf("     0x%016llxULL, 0x%016llxULL, 0x%016llxULL, %u, %u, %u},\n",
                    static_cast<unsigned long long>(r.checksums), static_cast<unsigned long long>(r.states),
                    static_cast<unsigned long long>(r.fog), r.final_tick, unsigned{r.outcome}, unsigned{r.winner});
    }
}

// The case name becomes the suffix of the test name, so it must be unique and use only letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Matches, Golden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

namespace {

// Default terrain with extra random mountains and buildings, so searches and
// sight lines meet many obstacles.
Game rough_game(uint64_t seed, Mix& m) {
    Game g = new_game(seed, 2500.0f, 2500.0f, 2, TerrainConfig{}, ScenarioConfig{});
    for (TerrainCell& t : g.map.terrain) {
        if (m.below(4) == 0) t = TerrainCell::Mountain;
    }
    for (int k = 0; k < 30; ++k) {
        quillmar::testing::add_building(g, 0, BuildingKind::Squarracks, m.unit() * 2500.0f, m.unit() * 2500.0f);
    }
    // The blocked grid is derived from terrain and buildings, both just edited by hand. Without
    // this step the searches would still run on the obstacles of the untouched map.
    rebuild_blocked_grid(g.map, g.buildings);
    return g;
}

}  // namespace

// A field read cell by cell, in any order, gives the directions of the
// field searched in full.
TEST(SameResults, LazyFlowFieldMatchesTheFullSearch) {
    Mix m{77};
    for (uint64_t seed : {1, 2}) {
        Game g = rough_game(seed, m);
        const auto w = static_cast<int32_t>(g.map.grid_width);
        const auto h = static_cast<int32_t>(g.map.grid_height);
        for (int k = 0; k < 12; ++k) {
            const bool diagonals = k % 3 != 0;
            // Each coordinate runs from -2 to two past the last valid cell, so some goals lie
            // outside the grid.
            const Cell goal{static_cast<int32_t>(m.below(static_cast<uint32_t>(w + 4))) - 2,
                            static_cast<int32_t>(m.below(static_cast<uint32_t>(h + 4))) - 2};
            const FlowField full = compute_flow_field(goal, g.map, diagonals, g.flow_scratch);
            FlowField lazy;
            start_flow_field(lazy, goal, g.map, diagonals);
            std::vector<uint8_t> read(full.dirs.size(), 0);
            // Three random reads per cell on average: many cells are read repeatedly and must
            // answer the same, while roughly one in twenty is still unread when the loop ends.
            for (size_t q = 0; q < 3 * read.size(); ++q) {
                const int32_t col = static_cast<int32_t>(m.below(static_cast<uint32_t>(w)));
                const int32_t row = static_cast<int32_t>(m.below(static_cast<uint32_t>(h)));
                const size_t i = static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col);
                ASSERT_EQ(flow_direction(lazy, g.map, col, row), full.dirs[i]) << col << "," << row;
            }
            // Both columns lie outside row 0. In the row-by-row layout a bare index for column w
            // would land on the first cell of row 1, so the bounds have to be checked before
            // indexing.
            EXPECT_EQ(flow_direction(lazy, g.map, -1, 0), kFlowUnreached);
            EXPECT_EQ(flow_direction(lazy, g.map, w, 0), kFlowUnreached);
            // This sweep reads the cells that chance left out. Only then must the lazy field count
            // as complete and its whole array equal the full one.
            for (int32_t row = 0; row < h; ++row) {
                for (int32_t col = 0; col < w; ++col) flow_direction(lazy, g.map, col, row);
            }
            EXPECT_TRUE(flow_field_complete(lazy));
            EXPECT_EQ(lazy.dirs, full.dirs);
        }
    }
}

// What a seat sees equals the union of every source's circle as
// reveal_circle marks it, on rough terrain and with sources off the map.
TEST(SameResults, VisibilityMatchesTheCirclesOfItsSources) {
    Mix m{91};
    Game g = rough_game(3, m);
    std::vector<Unit> units;
    // Walks 23 by 23 squares of 40 units and keeps about one in three. On a map of 2500 the outer
    // rows fall outside on all sides: index -2 gives positions from -78 to -42, index 64 from 2562
    // to 2598.
    for (int32_t by = -2; by < 66; by += 3) {
        for (int32_t bx = -2; bx < 66; bx += 3) {
            if (m.below(3) != 0) continue;
            Unit u;
            u.owner = 0;
            u.unit_type = static_cast<UnitType>(m.below(3));
            u.x = 40.0f * static_cast<float>(bx) + 2.0f + m.unit() * 36.0f;
            u.y = 40.0f * static_cast<float>(by) + 2.0f + m.unit() * 36.0f;
            units.push_back(u);
        }
    }
    FowBuckets buckets;
    VisibilityGrid out;
    compute_visibility(units, {}, g.map, 0, 1.0f, buckets, out);
    // One grid shared by all units: each reveal_circle() call adds its cells to those already
    // marked, which makes the union.
    std::vector<uint8_t> expected(g.map.terrain.size(), 0);
    for (const Unit& u : units) {
        reveal_circle(expected, g.map.terrain, u.x, u.y, kUnitVision[idx(u.unit_type)], g.map.grid_width,
                      g.map.grid_height, g.map.cell_size);
    }
    EXPECT_EQ(out.cells, expected);
    // A changed terrain is noticed by the next refresh.
    for (TerrainCell& t : g.map.terrain) t = t == TerrainCell::Mountain ? TerrainCell::Ground : TerrainCell::Mountain;
    // The same buckets and out go in again, so nothing they keep from the first terrain may leak
    // into this answer.
    compute_visibility(units, {}, g.map, 0, 1.0f, buckets, out);
    std::fill(expected.begin(), expected.end(), 0);
    for (const Unit& u : units) {
        reveal_circle(expected, g.map.terrain, u.x, u.y, kUnitVision[idx(u.unit_type)], g.map.grid_width,
                      g.map.grid_height, g.map.cell_size);
    }
    EXPECT_EQ(out.cells, expected);
}
