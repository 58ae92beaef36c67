/*
 * Measures how well the seats are doing, in two separate ways. compute_scores rates a seat
 * relative to the best one in four categories, while seat_strength gives an absolute weighted sum.
 * update_runaway_leader compares the greatest strength with the median of the others and stores
 * the outcome in game.runaway_active and game.runaway_leader, which also serve as its memory from
 * one call to the next.
 */
#include "score.h"

#include <limits>

#include "convert.h"
#include "game.h"

namespace quillmar {

namespace {

size_t checked_seat_count(const Game& game) {
    // The per-seat tables have kMaxSeats slots, so the loops up to the seat count depend on this
    // check.
    if (game.num_players > kMaxSeats) fault("seat count out of range");
    return game.num_players;
}

// Owner of an entity as an index into the per-seat tables; a seat of 8 or more
// is a broken invariant.
size_t checked_owner(uint8_t owner) {
    if (owner >= kMaxSeats) fault("seat index out of range");
    return owner;
}

// Sum of a building's six upgrade levels, saturating.
uint32_t upgrade_sum(const Building& b) {
    uint32_t sum = 0;
    for (uint32_t level : b.upgrades) sum = sat_add(sum, level);
    return sum;
}

using SeatFloats = std::array<float, kMaxSeats>;

// Each seat's share of the best value, times 100; all 0 when the best is not
// above 0. NaN entries never become the best.
SeatFloats scaled(const SeatFloats& x) {
    float best = 0.0f;
    for (float v : x) {
        if (v > best) best = v;
    }
    SeatFloats out{};
    if (best <= 0.0f) return out;
    for (size_t s = 0; s < kMaxSeats; ++s) out[s] = x[s] / best * 100.0f;
    return out;
}

}  // namespace

std::array<uint32_t, kMaxSeats> compute_scores(const Game& game) {
    const size_t n = checked_seat_count(game);
    SeatFloats army{};
    SeatFloats upgrades{};
    SeatFloats territory{};
    SeatFloats items{};

    for (const Unit& u : game.units) {
        const size_t s = checked_owner(u.owner);
        // Units and buildings without hit points left add nothing, here and in seat_strength.
        if (s < n && u.hp > 0) army[s] += 1.0f;
    }
    for (const Building& b : game.buildings) {
        const size_t s = checked_owner(b.owner);
        if (s < n && b.hp > 0) upgrades[s] += static_cast<float>(upgrade_sum(b));
    }
    for (const ResourceNode& node : game.map.resource_nodes) {
        if (!node.controlled_by) continue;
        const size_t s = checked_owner(*node.controlled_by);
        if (s < n) territory[s] += node.richness;
    }
    for (size_t s = 0; s < n; ++s) items[s] = static_cast<float>(game.buffs[s].collected_items.size());

    // Scaling comes before adding, so the four categories weigh the same whatever their units.
    // Armies of 20 and 10 become 100 and 50; with 100 for upgrades, 0 for territory and 25 for
    // items, the second seat scores 175.
    const SeatFloats a = scaled(army);
    const SeatFloats g = scaled(upgrades);
    const SeatFloats t = scaled(territory);
    const SeatFloats i = scaled(items);
    std::array<uint32_t, kMaxSeats> scores{};
    for (size_t s = 0; s < n; ++s) {
        const float total = a[s] + g[s] + t[s] + i[s];
        scores[s] = round_cast<uint32_t>(total);  // negative and NaN give 0
    }
    return scores;
}

float seat_strength(const Game& game, size_t seat) {
    if (seat >= checked_seat_count(game)) return 0.0f;
    float units = 0.0f;
    for (const Unit& u : game.units) {
        if (u.owner == seat && u.hp > 0) units += 1.0f;
    }
    uint32_t levels = 0;
    for (const Building& b : game.buildings) {
        if (b.owner == seat && b.hp > 0) levels = sat_add(levels, upgrade_sum(b));
    }
    float richness = 0.0f;
    for (const ResourceNode& node : game.map.resource_nodes) {
        if (node.controlled_by && *node.controlled_by == seat) richness += node.richness;
    }
    // A unit counts 1, an upgrade level 5 and a point of richness 2: 30 units, 8 levels and
    // richness 6 give 30 + 40 + 12 = 82.
    return (units + static_cast<float>(levels) * 5.0f) + (richness + richness);
}

SeatValues other_seat_strengths(size_t leader, size_t num_players, const std::array<float, kMaxSeats>& strengths) {
    if (num_players > kMaxSeats) fault("seat count out of range");
    SeatValues out;
    for (size_t s = 0; s < num_players; ++s) {
        // A leader at or beyond the seat count excludes no seat; the result still fits, as
        // SeatValues has a slot per seat.
        if (s != leader) out.push_back(strengths[s]);
    }
    return out;
}

namespace {

// Insertion sort: at most seven values, and defined for any floats.
void sort_ascending(SeatValues& values) {
    for (size_t i = 1; i < values.count; ++i) {
        const float x = values.v[i];
        size_t j = i;
        while (j > 0 && x < values.v[j - 1]) {
            values.v[j] = values.v[j - 1];
            --j;
        }
        values.v[j] = x;
    }
}

}  // namespace

void update_runaway_leader(Game& game) {
    const size_t n = checked_seat_count(game);
    if (n < 3) {
        // Only the flag is cleared, here and below. runaway_leader keeps its old value, so it
        // means something only while the flag is set.
        game.runaway_active = false;
        return;
    }
    std::array<float, kMaxSeats> strengths{};
    for (size_t s = 0; s < n; ++s) strengths[s] = seat_strength(game, s);

    // The lowest-numbered seat of greatest strength leads.
    float best = 0.0f;
    size_t leader = 0;
    for (size_t s = 0; s < n; ++s) {
        if (strengths[s] > best) {
            best = strengths[s];
            leader = s;
        }
    }
    if (best <= 0.0f) {
        game.runaway_active = false;
        return;
    }

    SeatValues others = other_seat_strengths(leader, n, strengths);
    bool any_positive = false;
    for (float v : others) any_positive = any_positive || v > 0.0f;
    if (!any_positive) {
        game.runaway_active = false;
        return;
    }
    sort_ascending(others);
    const size_t mid = others.size() / 2;
    // At least three seats leave at least two others, so mid - 1 is valid. Strengths 90, 50 and 70
    // give a median of 60 and a ratio of 1.5, just enough to set the flag.
    const float median = others.size() % 2 == 1 ? others[mid] : (others[mid - 1] + others[mid]) * 0.5f;
    // The median can be 0 although one of the others is positive, as with 0, 0 and 40; the
    // infinite ratio then passes both thresholds.
    const float ratio = median > 0.0f ? best / median : std::numeric_limits<float>::infinity();

    const auto seat = static_cast<uint8_t>(leader);
    // The lower threshold applies only to the seat already flagged, which keeps the flag from
    // flickering. A ratio of 1.3 leaves that seat flagged, but clears the flag when a different
    // seat has taken the lead.
    if (game.runaway_active && game.runaway_leader == seat) {
        game.runaway_active = ratio >= 1.15f;
    } else if (ratio >= 1.5f) {
        game.runaway_active = true;
        game.runaway_leader = seat;
    } else {
        game.runaway_active = false;
    }
}

}  // namespace quillmar
