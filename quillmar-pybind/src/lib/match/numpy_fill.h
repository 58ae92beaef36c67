// The array observation of one seat, written into zeroed float32 buffers
// that the caller owns (NumPy arrays in the module, plain vectors in tests).
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>

#include "action_rows.h"
#include "env_state.h"

namespace quillmar {

inline constexpr size_t kUnitCols = 7;
inline constexpr size_t kBuildingCols = 13;
inline constexpr size_t kGlobals = 11;
inline constexpr size_t kObsNodes = 32;
inline constexpr size_t kObsStars = 16;
inline constexpr size_t kObsItems = 32;
inline constexpr size_t kRowCols = 5;

// The eight arrays, C-ordered: own_units (m, 7), own_buildings (8, 13),
// enemy_units (8, m, 7), enemy_buildings (8, 8, 13), globals (11),
// resource_nodes (32, 5), stars (16, 5), dropped_items (32, 5).
struct ObsBuffers {
    float* own_units = nullptr;
    float* own_buildings = nullptr;
    float* enemy_units = nullptr;
    float* enemy_buildings = nullptr;
    float* globals = nullptr;
    float* resource_nodes = nullptr;
    float* stars = nullptr;
    float* dropped_items = nullptr;
};

// Element counts of the eight arrays for `max_units` rows, in the order above.
std::array<size_t, 8> obs_sizes(size_t max_units);

// Fills the buffers for `seat`, which must be below the seat count; they
// must be zero. Uses the env's scratch; allocates nothing once it has grown.
void fill_numpy_obs(const EnvState& env, size_t seat, const ObsBuffers& out);

}  // namespace quillmar
