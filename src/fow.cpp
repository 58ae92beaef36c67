#include "fow.h"

#include "game.h"

namespace quillmar {

void update_fog_of_war(Game&, uint8_t) {}
void reveal_all_fog(Game&, uint8_t) {}

}  // namespace quillmar
