#include "bot_obs.h"

#include "game.h"

namespace quillmar {

// Not built yet: only the scalar fields are filled.
void build_bot_obs_into(const Game& game, uint64_t seat, BotGameObs& out) {
    if (seat >= kMaxSeats) fault("seat index out of range");
    out = BotGameObs{};
    out.tick = game.tick;
    out.player_slot = static_cast<uint8_t>(seat);
    out.elapsed_ticks = game.tick;
}

BotGameObs build_bot_obs(const Game& game, uint64_t seat) {
    BotGameObs obs;
    build_bot_obs_into(game, seat, obs);
    return obs;
}

void serialize_bot_game_obs(const BotGameObs&, std::string& out) { out += "{}"; }

std::string serialize_bot_game_obs(const BotGameObs& obs) {
    std::string out;
    serialize_bot_game_obs(obs, out);
    return out;
}

}  // namespace quillmar
