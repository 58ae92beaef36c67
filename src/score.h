// Per-seat scores and the runaway-leader test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "types.h"

namespace quillmar {

struct Game;

// A list of at most one value per seat, kept inline so the per-tick test
// allocates nothing.
struct SeatValues {
    std::array<float, kMaxSeats> v{};
    size_t count = 0;

    void push_back(float x) { v[count++] = x; }
    size_t size() const { return count; }
    const float* begin() const { return v.data(); }
    const float* end() const { return v.data() + count; }
    float operator[](size_t i) const { return v[i]; }
};

// Match score of every seat, at most 400 each: army, upgrades, territory and
// items, each scaled so that the best seat gets 100. Seats at or beyond the
// seat count get 0.
std::array<uint32_t, kMaxSeats> compute_scores(const Game& game);

// Runaway measure of one seat; 0 at or beyond the seat count.
float seat_strength(const Game& game, size_t seat);

// Strengths of every seat below the seat count except the leader, in seat order.
SeatValues other_seat_strengths(size_t leader, size_t num_players, const std::array<float, kMaxSeats>& strengths);

// Flags a seat far ahead of the median of the others (on at 1.5 times, off
// below 1.15 times), in matches of three or more seats.
void update_runaway_leader(Game& game);

}  // namespace quillmar
