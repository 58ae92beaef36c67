#include "item.h"

namespace quillmar {

std::pair<Item, Rarity> roll_loot(GameRng&, StarTier) { return {Item{}, Rarity::Common}; }
void pick_up_dropped_items(std::vector<DroppedItem>&, const std::vector<Unit>&, std::array<PlayerBuffs, kMaxSeats>&) {}

}  // namespace quillmar
