// Builds a match from a seed, a seat count and terrain options, prints a
// summary of its map and advances it a number of ticks. With --checksums it
// plays a fixed order stream instead, recording from the start, and prints
// only the recorded "tick checksum" lines, so two runs can be compared.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game.h"
#include "../tests/cpp/test_support.h"

using namespace quillmar;

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: quillmar_example [--seed N] [--seats N] [--ticks N] [--flat] [--symmetric] [--resources N]\n"
                 "                        [--checksums]\n");
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1;
    uint64_t seats = 2;
    uint64_t ticks = 600;
    bool checksums = false;
    ScenarioConfig scenario;
    TerrainConfig terrain;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> uint64_t {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return std::strtoull(argv[++i], nullptr, 10);
        };
        if (arg == "--seed") seed = next();
        else if (arg == "--seats") seats = next();
        else if (arg == "--ticks") ticks = next();
        else if (arg == "--flat") terrain.flat_terrain = true;
        else if (arg == "--symmetric") terrain.symmetric_two_player = true;
        else if (arg == "--resources") scenario.starting_resources = static_cast<int32_t>(next());
        else if (arg == "--checksums") checksums = true;
        else {
            usage();
            return 2;
        }
    }
    if (seats >= 3) terrain.symmetric_two_player = false;

    Game game = new_game(seed, 2500.0f, 2500.0f, seats, terrain, scenario);
    if (checksums) {
        for (const auto& [tick, sum] : quillmar::testing::play_scripted_match(game, ticks)) {
            std::printf("%u %llu\n", tick, static_cast<unsigned long long>(sum));
        }
        return 0;
    }
    const GameMap& map = game.map;
    std::printf("match seed %llu, %zu seats, %zux%zu cells\n", static_cast<unsigned long long>(seed),
                game.num_players, map.grid_width, map.grid_height);
    for (size_t s = 0; s < map.spawn_positions.size(); ++s) {
        std::printf("  spawn %zu at (%.1f, %.1f)\n", s, static_cast<double>(map.spawn_positions[s].x),
                    static_cast<double>(map.spawn_positions[s].y));
    }
    for (size_t i = 0; i < map.resource_nodes.size(); ++i) {
        const ResourceNode& n = map.resource_nodes[i];
        std::printf("  node %zu at (%.1f, %.1f) richness %.3f\n", i, static_cast<double>(n.x),
                    static_cast<double>(n.y), static_cast<double>(n.richness));
    }
    static const char* kTierNames[] = {"Weak", "Medium", "Strong"};
    for (const StarSpot& spot : map.star_spots) {
        std::printf("  star spot %s at (%.1f, %.1f)\n", kTierNames[idx(spot.tier)], static_cast<double>(spot.x),
                    static_cast<double>(spot.y));
    }
    size_t counts[4] = {0, 0, 0, 0};
    for (TerrainCell c : map.terrain) ++counts[static_cast<size_t>(c)];
    std::printf("  terrain: ground %zu, hill %zu, mountain %zu, slope %zu\n", counts[0], counts[1], counts[2],
                counts[3]);

    for (uint64_t t = 0; t < ticks && game.is_running(); ++t) {
        advance_tick(game);
        if (game.tick % 300 == 0) {
            std::printf("tick %u: units %zu, buildings %zu, resources", game.tick, game.units.size(),
                        game.buildings.size());
            for (size_t s = 0; s < game.num_players; ++s) std::printf(" %d", game.resources[s]);
            std::printf("\n");
        }
    }
    if (game.outcome == kOutcomeWon) std::printf("result: seat %u wins at tick %u\n", game.winner, game.tick);
    else if (game.outcome == kOutcomeDraw) std::printf("result: draw at tick %u\n", game.tick);
    else std::printf("result: still running after %u ticks\n", game.tick);
    return 0;
}
