// Plays one match from a seed, a seat count and terrain options: prints the
// generated map, then lets the built-in AI play every seat until the match
// ends, with progress lines and the result. With --checksums it plays the
// same match recording from the start and prints only the recorded
// "tick checksum" lines, so two runs can be compared.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "game.h"
#include "step_with_ai.h"

using namespace quillmar;

namespace {

// Goes to stderr like the other diagnostics, so stdout carries only the match output.
void usage() {
    std::fprintf(stderr,
                 "usage: quillmar_example [--seed N] [--seats N] [--ticks N] [--flat] [--symmetric] [--resources N]\n"
                 "                        [--checksums]\n");
}

// Called before the first tick, so it shows the map as generated. The seed is passed in separately
// for the heading.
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
    // Indexed by idx(spot.tier), so the names must stay in the order of the tier values, and a new
    // tier needs a name here.
    static const char* kTierNames[] = {"Weak", "Medium", "Strong"};
    for (const StarSpot& spot : map.star_spots) {
        std::printf("  star spot %s at (%.1f, %.1f)\n", kTierNames[idx(spot.tier)], static_cast<double>(spot.x),
                    static_cast<double>(spot.y));
    }
    // The cell's numeric value is the index, so the four slots must match the order of the terrain
    // kinds in the line printed below.
    size_t counts[4] = {0, 0, 0, 0};
    for (TerrainCell c : map.terrain) ++counts[static_cast<size_t>(c)];
    std::printf("  terrain: ground %zu, hill %zu, mountain %zu, slope %zu\n", counts[0], counts[1], counts[2],
                counts[3]);
}

// Walks the full unit and building lists once per seat. That is affordable because the main loop
// calls it only every 1,000 ticks and once at the end.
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

// Reads the value of `flag` as a whole decimal number within [lo, hi], or
// says why not (with the usage) and exits with status 2.
template <typename T>
T parse_number(const char* flag, const char* text, T lo, T hi) {
    const std::string_view v(text);
    T value{};
    // from_chars accepts no leading space or plus sign, and no minus sign for an unsigned type. It
    // also reports where it stopped, which exposes trailing text.
    const auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), value);
    const char* why = nullptr;
    // A negative number given to an unsigned field is out of its range.
    const bool negative = std::is_unsigned_v<T> && v.size() > 1 && v[0] == '-' &&
                          v.find_first_not_of("0123456789", 1) == std::string_view::npos;
    // The order of the tests picks the message. For an unsigned field "-5" is out of range but
    // "-5x" is not a whole number. "12abc" stops early and is not a whole number, while
    // 99999999999 for a 32-bit field is read to its end and is out of range.
    if (negative) {
        why = "is out of range";
    } else if (v.empty() || err == std::errc::invalid_argument || end != v.data() + v.size()) {
        why = "is not a whole number";
    } else if (err == std::errc::result_out_of_range || value < lo || value > hi) {
        why = "is out of range";
    }
    if (why != nullptr) {
        std::fprintf(stderr, "quillmar_example: %s: '%s' %s (%s to %s)\n", flag, text, why, std::to_string(lo).c_str(),
                     std::to_string(hi).c_str());
        usage();
        std::exit(2);
    }
    // Reached only with a value inside the limits, because the failure branch exits the process.
    return value;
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
        // Steps the loop's own index past the value, so the next pass does not take it for an
        // option. Whatever follows is consumed: "--seed --flat" fails because "--flat" is not a
        // number.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quillmar_example: %s needs a value\n", arg.c_str());
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // Used for the seat count as well, so any unsigned value parses there and the seat limits
        // are dealt with after the loop.
        constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
        if (arg == "--seed") seed = parse_number<uint64_t>("--seed", value(), 0, kMax64);
        else if (arg == "--seats") seats = parse_number<uint64_t>("--seats", value(), 0, kMax64);
        else if (arg == "--ticks") ticks = parse_number<uint64_t>("--ticks", value(), 0, std::numeric_limits<uint32_t>::max());
        else if (arg == "--flat") terrain.flat_terrain = true;
        else if (arg == "--symmetric") terrain.symmetric_two_player = true;
        else if (arg == "--resources")
            scenario.starting_resources = parse_number<int32_t>("--resources", value(), 0, std::numeric_limits<int32_t>::max());
        else if (arg == "--checksums") checksums = true;
        else {
            std::fprintf(stderr, "quillmar_example: unknown option '%s'\n", arg.c_str());
            usage();
            return 2;
        }
    }
    // Only warns; the requested number is still what new_game receives. Later output takes its
    // seat count from game.num_players instead.
    if (clamp_seats(seats) != seats) {
        std::fprintf(stderr, "quillmar_example: --seats %llu is outside 2 to 8; playing %zu seats\n",
                     static_cast<unsigned long long>(seats), clamp_seats(seats));
    }
    // Tests the requested count, so the option is dropped for three seats or more and kept for a
    // request of 1, which clamps to 2.
    if (seats >= 3) terrain.symmetric_two_player = false;

    Game game = new_game(seed, 2500.0f, 2500.0f, seats, terrain, scenario);
    // Returns before the map, progress and result are printed, which leaves nothing but checksum
    // lines on stdout.
    if (checksums) {
        for (const auto& [tick, sum] : example::play_ai_match(game, ticks)) {
            std::printf("%u %llu\n", tick, static_cast<unsigned long long>(sum));
        }
        return 0;
    }
    print_map(game, seed);
    example::AiStates ai = example::ai_for_every_seat(game);
    // Kept outside the loop and passed to each step, so its storage can be reused from tick to
    // tick.
    std::vector<PlayerCommand> batch;
    // Stops at the tick limit or at the end of the match, whichever comes first. With --ticks 0 no
    // step is played and the result reads as still running.
    while (game.tick < ticks && game.is_running()) {
        example::step_with_ai(game, ai, {}, batch);
        if (game.tick % 1000 == 0) print_progress(game);
    }
    // Shows the final position, since a match seldom stops on a multiple of 1,000.
    print_progress(game);
    if (game.outcome == kOutcomeWon) {
        std::printf("result: seat %u wins at tick %u\n", game.winner, game.tick);
    } else if (game.outcome == kOutcomeDraw) {
        std::printf("result: draw at tick %u\n", game.tick);
    } else {
        std::printf("result: still running after %u ticks\n", game.tick);
    }
    for (size_t s = 0; s < game.num_players; ++s) {
        // Tests whether a tick was recorded, not its value, so seats that were never eliminated
        // print nothing.
        if (game.elimination_tick[s]) std::printf("  seat %zu eliminated at tick %u\n", s, *game.elimination_tick[s]);
    }
    return 0;
}
