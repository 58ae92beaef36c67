// Fog of war: what each seat sees this tick and what it has ever seen.
#pragma once

#include <cstdint>
#include <vector>

namespace quillmar {

struct Game;

// One byte per terrain cell, 1 where the seat sees.
struct VisibilityGrid {
    std::vector<uint8_t> cells;
};

// TODO(fow): the reusable unit buckets of the refresh.
struct FowBuckets {};

void update_fog_of_war(Game& game, uint8_t seat);
void reveal_all_fog(Game& game, uint8_t seat);

}  // namespace quillmar
