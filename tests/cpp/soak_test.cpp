// Random matches fed random and malformed order streams, with the match's
// invariants checked after every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checksum.h"
#include "game.h"
#include "simple_ai.h"

using namespace quillmar;

namespace {

// Base of both random streams: the index is added for a match's options and mixed in by XOR for
// its orders.
constexpr uint64_t kSoakSeed = 0x5eed50a4ULL;
// Sixteen covers the index pattern of win conditions, which repeats every 8, twice.
constexpr size_t kSoakMatches = 16;
// The latest mass resignation falls on tick 219, which leaves 20 more steps to watch a match that
// it ended.
constexpr uint32_t kTicksPerMatch = 240;
// The loop runs while the count of finished steps is at most this, so a finished match is stepped
// 13 times.
constexpr uint32_t kTicksAfterEnd = 12;
// Per seat and tick, the odds of a seat resigning.
constexpr uint64_t kResignOdds = 3000;

// All options of one match. Together with the order seed it determines a run, which is what lets
// the replay test play the same match twice.
struct SoakConfig {
    uint64_t seed = 0;
    uint64_t seats = 2;
    TerrainConfig terrain;
    ScenarioConfig scenario;
    // At this tick every seat but seat 0 resigns, or every seat when `all_resign`.
    std::optional<uint32_t> mass_resignation;
    bool all_resign = false;
    // Seats the built-in AI plays beside the garbage sent in their name; a
    // listed seat beyond the count is ignored, as the module does.
    std::vector<uint64_t> ai_seats;
};

// The text goes into every failure message. Most terrain numbers are left out, since soak_config
// rebuilds them from the match index in the trace.
std::string describe(const SoakConfig& c) {
    std::ostringstream out;
    out << "seed " << c.seed << ", seats " << c.seats << ", "
        << (c.scenario.win_condition == WinCondition::EliminateAllUnits ? "EliminateAllUnits"
                                                                         : "DestroyMilitaryBuildings")
        << ", starting units " << c.scenario.starting_units_per_player << ", resources "
        << (c.scenario.starting_resources ? std::to_string(*c.scenario.starting_resources) : "default")
        << (c.terrain.flat_terrain ? ", flat" : "") << (c.terrain.symmetric_two_player ? ", symmetric" : "");
    if (c.mass_resignation)
        out << ", " << (c.all_resign ? "all" : "all but seat 0") << " resign at tick " << *c.mass_resignation;
    if (!c.ai_seats.empty()) {
        out << ", AI seats";
        for (uint64_t s : c.ai_seats) out << " " << s;
    }
    return out.str();
}

// The test's own random stream: mt19937_64 is fully specified, and only its
// raw words are used, so the soak is the same with every standard library.
struct Dice {
    std::mt19937_64 gen;
    explicit Dice(uint64_t seed) : gen(seed) {}
    // A bound of 0 gives 0 without drawing a word, which avoids a modulo by zero. The slight bias
    // of the modulo does not matter here.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : gen() % n; }
    bool one_in(uint64_t n) { return below(n) == 0; }
    float real(float lo, float hi) {
        // The shift keeps 24 bits, which a float holds exactly; dividing by 2^24 gives a fraction
        // in [0, 1) to scale onto the range.
        return lo + static_cast<float>(gen() >> 40) * (1.0f / 16777216.0f) * (hi - lo);
    }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        // The list must not be empty: below(0) returns 0, which would index past its end. Callers
        // check first or pass the goals, which look_at has filled.
        return v[below(v.size())];
    }
};

// Match options of soak match `index`. Most matches pair EliminateAllUnits
// with starting units or DestroyMilitaryBuildings with buildings; two in eight
// take the other pairings, which leave no seat in at once (a draw at tick 0).
SoakConfig soak_config(size_t index) {
    // Each index has its own stream, so changing one match's draws leaves the others alone. Within
    // a match, an added draw shifts every option drawn after it.
    Dice d(kSoakSeed + index);
    SoakConfig c;
    c.seed = d.gen();
    c.seats = 2 + d.below(7);
    const bool by_units = index % 2 == 0;
    // Index 3 has no starting units set yet plays EliminateAllUnits; index 6 sets starting units
    // yet plays DestroyMilitaryBuildings.
    const bool crossed = index % 8 == 3 || index % 8 == 6;
    c.scenario.win_condition =
        by_units != crossed ? WinCondition::EliminateAllUnits : WinCondition::DestroyMilitaryBuildings;
    if (by_units) c.scenario.starting_units_per_player = static_cast<uint32_t>(1 + d.below(24));
    // Values 4 and 5 both reach the default branch, so ordinary amounts come up a third of the
    // time. Case 0 leaves the option unset.
    switch (d.below(6)) {
        case 0: break;
        case 1: c.scenario.starting_resources = 0; break;
        case 2: c.scenario.starting_resources = -static_cast<int32_t>(d.below(1000)); break;
        case 3:
            // At most 49 below the int32 maximum, so that even small gains meet the upper limit.
            c.scenario.starting_resources = std::numeric_limits<int32_t>::max() - static_cast<int32_t>(d.below(50));
            break;
        default: c.scenario.starting_resources = static_cast<int32_t>(d.below(20000)); break;
    }
    TerrainConfig& t = c.terrain;
    t.flat_terrain = d.one_in(4);
    // Drawn whatever the seat count, so the two-player option also meets matches with more seats.
    t.symmetric_two_player = d.one_in(3);
    // The other half of the matches keep the default terrain settings.
    if (d.one_in(2)) {
        t.hill_scatter = static_cast<uint32_t>(d.below(70));
        t.hill_passes = static_cast<uint32_t>(d.below(8));
        t.mountain_scatter = static_cast<uint32_t>(d.below(70));
        t.mountain_passes = static_cast<uint32_t>(d.below(8));
        t.hill_born_frac = d.real(0.2f, 0.8f);
        t.hill_survive_frac = d.real(0.2f, 0.8f);
        t.mountain_born_frac = d.real(0.2f, 0.8f);
        t.mountain_survive_frac = d.real(0.2f, 0.8f);
        t.hill_min_blob = d.below(40);
        t.mountain_min_blob = d.below(40);
        t.kernel_radius = static_cast<uint32_t>(1 + d.below(3));
        // The percentage is drawn only when the option is set, so the number of words used varies
        // here.
        t.hill_coverage_pct = d.one_in(4) ? std::nullopt : std::optional<uint32_t>(d.below(60));
        t.mountain_coverage_pct = d.one_in(4) ? std::nullopt : std::optional<uint32_t>(d.below(40));
    }
    if (d.one_in(3)) t.resource_node_count = d.below(33);
    // Of every three indexes, the first has no mass resignation, the second keeps seat 0 and the
    // third resigns every seat. Ticks 120 to 219 leave room for play before and after.
    if (index % 3 != 0) {
        c.mass_resignation = static_cast<uint32_t>(120 + d.below(100));
        c.all_resign = index % 3 == 2;
    }
    if (d.one_in(3)) {
        std::vector<std::pair<StarTier, uint32_t>> stars;
        // Up to three entries with independent tiers, so a tier can repeat, a count can be 0 and
        // the whole list can be empty.
        for (size_t k = d.below(4); k > 0; --k)
            stars.emplace_back(static_cast<StarTier>(d.below(3)), static_cast<uint32_t>(d.below(6)));
        t.star_count_config = stars;
    }
    // Drawn last, so the other options stay what they were before AI seats joined.
    for (uint64_t s = 0; s < kMaxSeats; ++s)
        if (d.one_in(2)) c.ai_seats.push_back(s);
    return c;
}

// The map size must agree with the 2500 used in OrderMaker, whose points are meant to fall inside,
// on or just beyond the edges.
Game make_match(const SoakConfig& c) {
    return new_game(c.seed, 2500.0f, 2500.0f, c.seats, c.terrain, c.scenario);
}

// Builds each tick's orders: mostly plausible ones, mixed with every kind of
// garbage a caller can send.
struct OrderMaker {
    // Separate from the stream that drew the match options, so the same match can be played with
    // other orders.
    Dice d;
    // Borrowed, not owned. It is null until look_at runs, and the game must outlive its use here.
    const Game* g = nullptr;
    std::vector<std::vector<EntityId>> own_units;  // per seat
    std::vector<EntityId> all_units;
    std::vector<EntityId> buildings;
    std::vector<EntityId> stars;
    std::vector<EntityId> items;
    std::vector<Vec2> goals;  // the spawns and a few points drawn once

    explicit OrderMaker(uint64_t seed) : d(seed) {}

    // Has to run before each tick's orders: the lists are copies of ids, and old ones would miss
    // new entities and keep removed ones.
    void look_at(const Game& game) {
        g = &game;
        // Filled on the first call only. Redrawing each tick would make nearly every goal a fresh
        // one.
        if (goals.empty()) {
            goals = game.map.spawn_positions;
            for (int k = 0; k < 4; ++k) goals.push_back(Vec2{d.real(0.0f, 2500.0f), d.real(0.0f, 2500.0f)});
        }
        // One slot for every possible seat, even one without units, so that indexing by seat stays
        // in range.
        own_units.assign(kMaxSeats, {});
        all_units.clear();
        buildings.clear();
        stars.clear();
        items.clear();
        for (const Unit& u : game.units) {
            if (u.owner < kMaxSeats) own_units[u.owner].push_back(u.id);
            all_units.push_back(u.id);
        }
        for (const Building& b : game.buildings) buildings.push_back(b.id);
        for (const Star& s : game.stars) stars.push_back(s.id);
        for (const DroppedItem& i : game.dropped_items) items.push_back(i.id);
    }

    // Ids that should match nothing: the two highest values, a random one, and ones at or just
    // past the next id to be given out, which may come into use later.
    EntityId unknown_id() {
        switch (d.below(4)) {
            case 0: return std::numeric_limits<EntityId>::max();
            case 1: return std::numeric_limits<EntityId>::max() - 1;
            case 2: return static_cast<EntityId>(d.gen());
            default: return g->next_entity_id + static_cast<EntityId>(d.below(100));
        }
    }

    // An id from any list; own units of the seat most often.
    EntityId some_id(uint8_t seat) {
        // The seat's own list stands three times among seven, and one extra draw value means an
        // unknown id: 3 in 8 own units, 1 in 8 unknown. An empty list also falls back to an
        // unknown id.
        const std::vector<EntityId>* lists[] = {&own_units[seat], &own_units[seat], &own_units[seat],
                                                &all_units,       &buildings,       &stars,
                                                &items};
        const uint64_t which = d.below(std::size(lists) + 1);
        // The bound is tested first because the extra value is no index into the array.
        if (which == std::size(lists) || lists[which]->empty()) return unknown_id();
        return d.pick(*lists[which]);
    }

    EntityId building_id(uint8_t seat) {
        if (d.one_in(5)) return some_id(seat);
        std::vector<EntityId> own;
        // Scans the game itself, since the buildings list holds ids without owners.
        for (const Building& b : g->buildings)
            if (b.owner == seat) own.push_back(b.id);
        return own.empty() ? unknown_id() : d.pick(own);
    }

    float coordinate() {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        // Nine of the sixteen values are special; the other seven give an ordinary coordinate
        // inside the map.
        switch (d.below(16)) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return kInf;
            case 2: return -kInf;
            case 3: return d.one_in(2) ? 1e30f : -1e30f;
            case 4: return d.one_in(2) ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
            // Finite, but beyond the int32 range, which ends near 2.147e9.
            case 5: return d.one_in(2) ? 3e9f : -3e9f;
            case 6: return d.real(-60.0f, 0.0f);
            case 7: return d.real(2500.0f, 2560.0f);
            case 8: return d.one_in(2) ? -0.0f : std::numeric_limits<float>::denorm_min();
            default: return d.real(0.0f, 2500.0f);
        }
    }

    // Mostly one of a few goals, as players send: every fresh goal costs the
    // movement phase new flow fields.
    Vec2 point() {
        // The axes are drawn separately, so one can be NaN while the other is ordinary.
        if (d.one_in(12)) return Vec2{coordinate(), coordinate()};
        return d.pick(goals);
    }

    // Group lists: the seat's own army most often (so its formation's goal
    // cells repeat), else empty, everyone's, a few picks, or thousands of ids.
    std::vector<EntityId> group(uint8_t seat) {
        std::vector<EntityId> ids;
        // Values 4 to 7 share the default branch, so half of all groups are the seat's own army.
        switch (d.below(8)) {
            case 0: break;
            case 1: ids = all_units; break;
            case 2:  // repeats, strangers and garbage
                for (size_t n = 2000 + d.below(3000); n > 0; --n) ids.push_back(some_id(seat));
                break;
            case 3:
                for (size_t n = d.below(40); n > 0; --n) ids.push_back(some_id(seat));
                break;
            default: ids = own_units[seat]; break;
        }
        return ids;
    }

    Command command(uint8_t seat) {
        // The limits are cumulative percentages: 12 for MoveUnit, 26 - 12 = 14 for AttackMove, and
        // so on, with 6 left for the resignation at the end. Changing one limit also changes the
        // share of the next kind.
        const uint64_t kind = d.below(100);
        if (kind < 12) return MoveUnit{some_id(seat), point()};
        if (kind < 26) return AttackMove{some_id(seat), point()};
        if (kind < 34) return AttackUnit{some_id(seat), some_id(seat)};
        if (kind < 40) return HaltUnit{some_id(seat)};
        if (kind < 52) return ToggleSpawn{building_id(seat), !d.one_in(4)};
        if (kind < 62) return Upgrade{building_id(seat), static_cast<UpgradeKind>(d.below(kUpgradeKindCount))};
        if (kind < 68) return Patrol{some_id(seat), point()};
        if (kind < 71) return AttackMoveGroup{group(seat), point()};
        if (kind < 73) return MoveGroup{group(seat), point()};
        if (kind < 82) return HaltGroup{group(seat)};  // cheap: no goals, so more of them
        if (kind < 88) return SetStance{some_id(seat), d.one_in(2) ? Stance::Attack : Stance::Defensive};
        if (kind < 94) return SetSpacing{some_id(seat), d.one_in(2) ? Spacing::Normal : Spacing::Tactical};
        // Resignation in another seat's name, which is refused.
        const auto other = static_cast<uint8_t>(d.below(d.one_in(4) ? 256 : kMaxSeats));
        // A draw of the seat itself moves on to the next number; otherwise this would be a real
        // resignation and matches would end early.
        return EliminatePlayer{other == seat ? static_cast<uint8_t>(seat + 1) : other};
    }

    // Repeats of one building order: upgrades until refused, toggles back and forth.
    void building_burst(uint8_t seat, std::vector<PlayerCommand>& out) {
        // Building and upgrade kind are drawn once, so the whole burst hits the same target.
        const EntityId b = building_id(seat);
        const auto up = static_cast<UpgradeKind>(d.below(kUpgradeKindCount));
        const bool toggles = d.one_in(2);
        for (size_t n = 10 + d.below(40); n > 0; --n) {
            // Even counts switch on and odd ones off; as the count runs down to 1, the last order
            // is always off.
            if (toggles) out.push_back({seat, ToggleSpawn{b, n % 2 == 0}});
            else out.push_back({seat, Upgrade{b, up}});
        }
    }

    // One tick's orders for the player queue and the AI queue.
    void orders(const SoakConfig& config, std::vector<PlayerCommand>& player, std::vector<PlayerCommand>& ai) {
        const size_t seats = g->num_players;
        // An unset option equals no tick. The counter stands still after the end, so a match that
        // finished on this very tick gets the orders again each step.
        if (config.mass_resignation == g->tick) {
            for (size_t s = config.all_resign ? 0 : 1; s < seats; ++s)
                player.push_back({static_cast<uint8_t>(s), EliminatePlayer{static_cast<uint8_t>(s)}});
        }
        // About one order a tick in all, whatever the seat count, for seats
        // drawn at random; now and then a burst past one seat's caps.
        auto random_seat = [&] { return static_cast<uint8_t>(d.below(seats)); };
        // Half the ticks send nothing and the rest send 1 to 3 orders, two on average, which makes
        // one a tick.
        const size_t n = d.one_in(2) ? 0 : 1 + d.below(3);
        for (size_t k = 0; k < n; ++k) {
            const uint8_t seat = random_seat();
            (d.one_in(3) ? ai : player).push_back({seat, command(seat)});
        }
        // 30 to 99 orders for a single seat in one queue, about twice in 240 ticks.
        if (d.one_in(120)) {
            const uint8_t seat = random_seat();
            std::vector<PlayerCommand>& q = d.one_in(3) ? ai : player;
            for (size_t k = 30 + d.below(70); k > 0; --k) q.push_back({seat, command(seat)});
        }
        if (d.one_in(40)) {
            const uint8_t seat = random_seat();
            building_burst(seat, d.one_in(2) ? player : ai);
        }
        for (size_t s = 0; s < seats; ++s) {
            const auto seat = static_cast<uint8_t>(s);
            // With eight seats over 240 ticks this averages 240 * 8 / 3000 = 0.64 resignations a
            // match.
            if (d.one_in(kResignOdds)) (d.one_in(2) ? player : ai).push_back({seat, EliminatePlayer{seat}});
        }
        // Orders of seats that do not exist.
        if (d.one_in(8)) {
            // Any number from the seat count to 255. The order itself is built for an existing
            // seat, because own_units has no slot for most strangers.
            const auto stranger = static_cast<uint8_t>(seats + d.below(256 - seats));
            (d.one_in(2) ? player : ai).push_back({stranger, command(static_cast<uint8_t>(d.below(seats)))});
        }
    }
};

bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// The first broken invariant of the state after a tick, or an empty text.
std::string broken_invariant(const Game& g, std::vector<EntityId>& ids) {
    // Gathers every broken rule into one text instead of returning at once. The caller owns ids,
    // which is scratch space emptied here and reused from tick to tick.
    std::ostringstream why;
    ids.clear();
    for (const Unit& u : g.units) {
        ids.push_back(u.id);
        // A unit at 0 hp or less must have been removed by the end of the tick that killed it.
        if (u.hp <= 0) why << "unit " << u.id << " kept with hp " << u.hp << "; ";
        if (!finite(u.x, u.y)) why << "unit " << u.id << " at (" << u.x << ", " << u.y << "); ";
        // Braced to int because a uint8_t would print as a character.
        if (u.owner >= g.num_players) why << "unit " << u.id << " of seat " << int{u.owner} << "; ";
    }
    for (const Building& b : g.buildings) {
        ids.push_back(b.id);
        if (b.hp <= 0) why << "building " << b.id << " kept with hp " << b.hp << "; ";
        if (!finite(b.x, b.y)) why << "building " << b.id << " at (" << b.x << ", " << b.y << "); ";
        if (b.owner >= g.num_players) why << "building " << b.id << " of seat " << int{b.owner} << "; ";
    }
    for (const Star& s : g.stars) {
        ids.push_back(s.id);
        if (!finite(s.x, s.y)) why << "star " << s.id << " at (" << s.x << ", " << s.y << "); ";
    }
    for (const DroppedItem& i : g.dropped_items) {
        ids.push_back(i.id);
        if (!finite(i.x, i.y)) why << "dropped item " << i.id << " at (" << i.x << ", " << i.y << "); ";
    }
    for (const Projectile& p : g.projectiles) {
        // Projectiles are checked for position only and take no part in the id check.
        if (!finite(p.position.x, p.position.y))
            why << "projectile at (" << p.position.x << ", " << p.position.y << "); ";
    }
    // Units, buildings, stars and dropped items share one id space. Sorting puts equal ids side by
    // side, so one pass finds a repeat; only the first is named.
    std::sort(ids.begin(), ids.end());
    const auto dup = std::adjacent_find(ids.begin(), ids.end());
    if (dup != ids.end()) why << "id " << *dup << " used twice; ";
    return why.str();
}

// What the replay test compares between two runs. ticks_stepped also counts steps of a finished
// match, but not a step that threw.
struct SoakRun {
    std::vector<std::pair<uint32_t, uint64_t>> checksums;
    uint64_t final_checksum = 0;
    uint32_t final_tick = 0;
    uint8_t outcome = kOutcomeRunning;
    uint32_t ticks_stepped = 0;
};

// Plays one soak match and reports every broken invariant as a test failure,
// stopping at the first.
SoakRun run_soak(const SoakConfig& config, uint64_t order_seed, uint32_t ticks) {
    SoakRun run;
    Game g = make_match(config);
    begin_replay_recording(g);
    OrderMaker maker(order_seed);
    // One entry per seat, empty where no AI plays, so the loop below can index it by seat.
    std::vector<std::optional<AiState>> ai_states = new_ai_states(config.ai_seats, g.num_players);
    std::vector<PlayerCommand> player;
    std::vector<PlayerCommand> ai;
    std::vector<EntityId> ids;
    uint32_t after_end = 0;
    for (uint32_t step = 0; step < ticks && after_end <= kTicksAfterEnd; ++step) {
        // State from before the step, against which the result is judged. The checksum is needed
        // only for a finished match, which must not change.
        const uint32_t tick = g.tick;
        const uint8_t outcome = g.outcome;
        const uint8_t winner = g.winner;
        const uint64_t frozen_sum = outcome == kOutcomeRunning ? 0 : compute_checksum(g);
        const std::string where = describe(config) + ", step " + std::to_string(step) + ", tick " +
                                  std::to_string(tick) + ": ";

        maker.look_at(g);
        player.clear();
        ai.clear();
        maker.orders(config, player, ai);
        try {
            // The AI sees the same state as the random orders, before either is applied. Its own
            // try block lets the message tell an AI failure from a tick failure.
            for (size_t s = 0; s < g.num_players; ++s)
                if (ai_states[s]) append_ai_commands(g, s, *ai_states[s], ai);
        } catch (const std::exception& e) {
            ADD_FAILURE() << where << "AI threw: " << e.what();
            break;
        }
        // Counts what is already waiting plus the new orders, which is what a finished match must
        // still hold afterwards.
        const size_t queued = g.player_command_queue.size() + g.ai_command_queue.size() + player.size() + ai.size();
        try {
            queue_player_commands(g, player);
            queue_ai_commands(g, ai);
            advance_tick(g);
            // Run after the tick so that fog follows the new positions. It also runs on finished
            // matches, so it must leave their checksum alone.
            for (size_t s = 0; s < g.num_players; ++s) update_fog_of_war(g, static_cast<uint8_t>(s));
        } catch (const std::exception& e) {
            ADD_FAILURE() << where << "tick threw: " << e.what();
            break;
        }
        ++run.ticks_stepped;

        // Tests the outcome from before the step: the tick that ends the match still has to
        // advance the counter by one.
        if (outcome == kOutcomeRunning) {
            if (g.tick != tick + 1) {
                ADD_FAILURE() << where << "tick counter went to " << g.tick;
                break;
            }
        } else {
            ++after_end;
            if (g.outcome != outcome || g.winner != winner) {
                ADD_FAILURE() << where << "finished outcome " << int{outcome} << " (winner " << int{winner}
                              << ") became " << int{g.outcome} << " (winner " << int{g.winner} << ")";
                break;
            }
            if (g.tick != tick || compute_checksum(g) != frozen_sum) {
                ADD_FAILURE() << where << "finished match changed (tick now " << g.tick << ")";
                break;
            }
            // A finished match still accepts orders but consumes none, so the queues keep growing
            // by exactly what was sent.
            if (g.player_command_queue.size() + g.ai_command_queue.size() != queued) {
                ADD_FAILURE() << where << "finished match drained its queues";
                break;
            }
        }
        const std::string broken = broken_invariant(g, ids);
        if (!broken.empty()) {
            ADD_FAILURE() << where << broken;
            break;
        }
    }
    // Also reached after a failure breaks the loop, so the caller then gets the results up to that
    // point.
    run.checksums = take_checksums(g);
    run.final_checksum = compute_checksum(g);
    run.final_tick = g.tick;
    run.outcome = g.outcome;
    return run;
}

class Soak : public ::testing::TestWithParam<size_t> {};

TEST_P(Soak, RandomOrdersKeepTheMatchSound) {
    const SoakConfig config = soak_config(GetParam());
    SCOPED_TRACE("soak match " + std::to_string(GetParam()) + ": " + describe(config));
    // The multiplier is odd, so each index gets a different order seed; index 0 uses kSoakSeed
    // unchanged.
    const SoakRun run = run_soak(config, kSoakSeed ^ (GetParam() * 0x9E3779B97F4A7C15ULL), kTicksPerMatch);
    // Catches a run that failed before completing a single tick.
    EXPECT_GT(run.ticks_stepped, 0U);
}

// The range is half-open: indexes 0 to 15.
INSTANTIATE_TEST_SUITE_P(Matches, Soak, ::testing::Range<size_t>(0, kSoakMatches));

TEST(SoakReplay, SameConfigurationAndOrdersGiveTheSameRun) {
    // Index 4 plays EliminateAllUnits with starting units, and since 4 % 3 is 1, every seat but
    // seat 0 resigns late in the match.
    const SoakConfig config = soak_config(4);
    SCOPED_TRACE(describe(config));
    // Each call builds its own game, AI states and order maker, so the runs share nothing but the
    // configuration and seed.
    const SoakRun a = run_soak(config, 77, kTicksPerMatch);
    const SoakRun b = run_soak(config, 77, kTicksPerMatch);
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(a.checksums.empty());
    EXPECT_EQ(a.checksums, b.checksums);
    EXPECT_EQ(a.final_checksum, b.final_checksum);
    EXPECT_EQ(a.final_tick, b.final_tick);
    EXPECT_EQ(a.outcome, b.outcome);
}

// The soak's checks must see what they look for.
TEST(SoakChecks, BrokenStatesAreReported) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(Game&);
    };
    const Case cases[] = {
        {"unit with no hp", [](Game& g) { g.units[0].hp = 0; }},
        {"building with negative hp", [](Game& g) { g.buildings[0].hp = -5; }},
        {"unit at NaN", [](Game& g) { g.units[1].y = std::numeric_limits<float>::quiet_NaN(); }},
        {"building at infinity", [](Game& g) { g.buildings[1].x = std::numeric_limits<float>::infinity(); }},
        {"star at -infinity", [](Game& g) { g.stars.at(0).x = -std::numeric_limits<float>::infinity(); }},
        {"unit id shared with a star", [](Game& g) { g.units[0].id = g.stars.at(0).id; }},
        {"dropped item id shared with a building",
         [](Game& g) {
             // The position is finite, so the repeated id is the only rule this item breaks.
             g.dropped_items.push_back(DroppedItem{g.buildings[3].id, 10.0f, 10.0f, Item{}, Rarity::Common});
         }},
        {"unit of a seat beyond the count", [](Game& g) { g.units[0].owner = static_cast<uint8_t>(g.num_players); }},
    };
    for (const Case& c : cases) {
        TerrainConfig terrain;
        terrain.flat_terrain = true;
        Game g = new_game(3, 2500.0f, 2500.0f, 2, terrain, ScenarioConfig{});
        // One living unit per seat, because the cases change units 0 and 1. Ids come from the
        // game's counter so the starting state has no repeats.
        for (uint8_t s = 0; s < 2; ++s) {
            Unit u;
            u.id = g.next_entity_id++;
            u.owner = s;
            u.hp = 100;
            u.x = u.y = 300.0f + 100.0f * s;
            g.units.push_back(u);
        }
        std::vector<EntityId> ids;
        // The state must pass before it is spoiled; otherwise the second check could succeed for
        // an unrelated reason.
        ASSERT_EQ(broken_invariant(g, ids), "") << c.name;
        c.spoil(g);
        EXPECT_NE(broken_invariant(g, ids), "") << c.name;
    }
}

}  // namespace
