// Plays one match from a seed, a seat count and terrain options: prints the
// generated map, then lets a small scripted opponent drive every seat until
// the match ends, with progress lines and the result. With --checksums it
// plays a fixed order stream instead, recording from the start, and prints
// only the recorded "tick checksum" lines, so two runs can be compared.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game.h"
#include "scripted_bot.h"

using namespace quillmar;

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: quillmar_example [--seed N] [--seats N] [--ticks N] [--flat] [--symmetric] [--resources N]\n"
                 "                        [--checksums]\n");
}

void print_map(const Game& game, uint64_t seed) {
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
}

void print_progress(const Game& game) {
    std::printf("tick %5u:", game.tick);
    for (size_t s = 0; s < game.num_players; ++s) {
        size_t units = 0;
        size_t buildings = 0;
        for (const Unit& u : game.units) units += u.owner == s;
        for (const Building& b : game.buildings) buildings += b.owner == s;
        std::printf("  seat %zu: %3zu units %zu bldg %4d res %5u pts", s, units, buildings, game.resources[s],
                    game.scores[s]);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1;
    uint64_t seats = 2;
    uint64_t ticks = 60000;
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
        for (const auto& [tick, sum] : example::play_scripted_match(game, ticks)) {
            std::printf("%u %llu\n", tick, static_cast<unsigned long long>(sum));
        }
        return 0;
    }
    print_map(game, seed);
    while (game.tick < ticks && game.is_running()) {
        example::drive_scripted_bots(game);
        advance_tick(game);
        for (size_t s = 0; s < game.num_players; ++s) update_fog_of_war(game, static_cast<uint8_t>(s));
        if (game.tick % 1000 == 0) print_progress(game);
    }
    print_progress(game);
    if (game.outcome == kOutcomeWon) {
        std::printf("result: seat %u wins at tick %u\n", game.winner, game.tick);
    } else if (game.outcome == kOutcomeDraw) {
        std::printf("result: draw at tick %u\n", game.tick);
    } else {
        std::printf("result: still running after %u ticks\n", game.tick);
    }
    for (size_t s = 0; s < game.num_players; ++s) {
        if (game.elimination_tick[s]) std::printf("  seat %zu eliminated at tick %u\n", s, *game.elimination_tick[s]);
    }
    return 0;
}
