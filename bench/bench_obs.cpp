// Observation and replay benchmarks: one seat's observation of two hundred
// charging units (built, written, and both), and the JSON writer against
// nlohmann::ordered_json::dump() of the same documents in the same run.
// Each can run alone: --benchmark_filter=BotObs or Replay.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../examples/scripted_bot.h"
#include "bot_obs.h"
#include "game.h"
#include "json.h"
#include "replay.h"

using namespace quillmar;

namespace {

constexpr uint32_t kUnitsPerSeat = 100;
constexpr uint32_t kChargeTicks = 120;
constexpr uint32_t kReplayFrames = 10000;

// Two seats of 100 units charging the map centre, seat 0's fog revealed.
const Game& charging_match() {
    // Built once, on the first call, and shared by the observation benchmarks. Their calls come
    // before the timed loops, so playing the match is never measured.
    static const Game game = [] {
        ScenarioConfig scenario;
        scenario.win_condition = WinCondition::Never;
        scenario.starting_units_per_player = kUnitsPerSeat;
        Game g = new_game(1, 2500.0f, 2500.0f, 2, TerrainConfig{}, scenario);
        // charge_orders gives orders only while the tick is 0, so the later steps queue nothing
        // and the units carry on with that first attack-move.
        for (uint32_t t = 0; t < kChargeTicks; ++t)
            example::step_with_fog(g, example::charge_orders<example::map_centre>(g));
        // Comes after the last step because step_with_fog refreshes every seat's fog on each tick.
        reveal_all_fog(g, 0);
        return g;
    }();
    return game;
}

// Sums all seven lists, so it must be called on a record that has already been filled; its result
// is the divisor behind per_entity.
double entities(const BotGameObs& obs) {
    return static_cast<double>(obs.my_units.size() + obs.my_buildings.size() + obs.enemy_units.size() +
                               obs.enemy_buildings.size() + obs.stars.size() + obs.dropped_items.size() +
                               obs.resource_nodes.size());
}

// Time per listed entity (or frame): shown as seconds with an SI prefix.
benchmark::Counter per_item(double items) {
    // The library multiplies the value by the iteration count, divides by the time and inverts the
    // result. With 200 items, 1000 iterations and 0.02 s, that is 0.02 / 200000 = 100 ns per item.
    // The item count must not be zero.
    return benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A recording of 10,000 frames shaped like a match's: mostly group
// attack-moves of a dozen units, with single orders, toggles and upgrades.
const ReplayRecord& long_replay() {
    static const ReplayRecord record = [] {
        // The fixed seed gives the same document on every run, which keeps timings comparable
        // between runs.
        GameRng rng = GameRng::from_seed(5);
        std::vector<ReplayFrame> frames;
        for (uint32_t i = 0; i < kReplayFrames; ++i) {
            // Frame ticks rise by 3, from 0 to 29997.
            ReplayFrame f{i * 3, {}};
            const auto seat = static_cast<uint8_t>(i % 2);
            // Drawn for every frame, even for the toggles and upgrades that ignore it. Moving it
            // into the cases that use it would shift every later draw and change the document. The
            // braces fix the order: x is drawn before y.
            const Vec2 target{rng.gen_range_f32(0.0f, 2500.0f), rng.gen_range_f32(0.0f, 2500.0f)};
            switch (i % 5) {
                case 0:
                case 1: {
                    AttackMoveGroup g;
                    for (uint32_t k = 0; k < 12; ++k) g.unit_ids.push_back(rng.gen_below(5000));
                    g.target = target;
                    f.commands.push_back({seat, std::move(g)});
                    break;
                }
                case 2:
                    f.commands.push_back({seat, MoveUnit{rng.gen_below(5000), target}});
                    f.commands.push_back({seat, SetStance{rng.gen_below(5000), Stance::Defensive}});
                    break;
                // Only frames 3, 8, 13, 18 and so on get here. Bit 3 of the index mixes the two
                // states: frames 3 and 18 switch off, 8 and 13 switch on.
                case 3: f.commands.push_back({seat, ToggleSpawn{rng.gen_below(20), (i & 8) != 0}}); break;
                default: f.commands.push_back({seat, Upgrade{rng.gen_below(20), UpgradeKind::MoveSpeed}}); break;
            }
            frames.push_back(std::move(f));
        }
        std::vector<std::pair<uint32_t, uint64_t>> checksums;
        // One entry every 24 ticks up to 30000, so 1250 in all. The values are random 64-bit
        // numbers, as no match is played for this record.
        for (uint32_t t = 24; t <= kReplayFrames * 3; t += 24)
            checksums.emplace_back(t, (uint64_t{rng.next_u32()} << 32) | rng.next_u32());
        return new_replay_record(1, TerrainConfig{}, ScenarioConfig{}, {0, 4}, {0, 100}, {}, 0, {},
                                 {{"agent", "bench"}}, std::move(frames), std::move(checksums));
    }();
    return record;
}

// Times nlohmann's dump of the reference document: our text parsed back
// before timing, so every float enters as the double of its shortest text
// and the key order is kept.
void dump_reference(benchmark::State& state, const std::string& text, const char* per, double items) {
    const nlohmann::ordered_json ref = nlohmann::ordered_json::parse(text);
    size_t bytes = 0;
    for (auto _ : state) {
        // dump() returns a new string each time, so its allocation is part of the time measured
        // here, while the benchmarks of our writer reuse one buffer.
        const std::string s = ref.dump();
        bytes = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    // Uses the length of nlohmann's own output, which need not equal that of the parsed text. The
    // document never changes, so the last size holds for every iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters[per] = per_item(items);
}

void BotObsBuild(benchmark::State& state) {
    const Game& g = charging_match();
    BotGameObs obs;
    for (auto _ : state) {
        build_bot_obs_into(g, 0, obs);
        benchmark::DoNotOptimize(obs.enemy_units.data());
    }
    // Read after the loop, since obs is empty until the first build.
    state.counters["entities"] = entities(obs);
    state.counters["per_entity"] = per_item(entities(obs));
}
BENCHMARK(BotObsBuild)->Unit(benchmark::kMicrosecond);

void BotObsBuildAndWrite(benchmark::State& state) {
    const Game& g = charging_match();
    BotGameObs obs;
    std::string out;
    for (auto _ : state) {
        build_bot_obs_into(g, 0, obs);
        // Clearing keeps the string's capacity, so later iterations write into memory that is
        // already there.
        out.clear();
        serialize_bot_game_obs(obs, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["entities"] = entities(obs);
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["per_entity"] = per_item(entities(obs));
}
BENCHMARK(BotObsBuildAndWrite)->Unit(benchmark::kMicrosecond);

void BotObsWrite(benchmark::State& state) {
    // Built before the loop, so only the writing is timed.
    const BotGameObs obs = build_bot_obs(charging_match(), 0);
    std::string out;
    for (auto _ : state) {
        out.clear();
        serialize_bot_game_obs(obs, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["per_entity"] = per_item(entities(obs));
}
BENCHMARK(BotObsWrite)->Unit(benchmark::kMicrosecond);

void BotObsWriteNlohmann(benchmark::State& state) {
    const BotGameObs obs = build_bot_obs(charging_match(), 0);
    // Passes the entity count of the same observation, so per_entity compares directly with
    // BotObsWrite.
    dump_reference(state, serialize_bot_game_obs(obs), "per_entity", entities(obs));
}
BENCHMARK(BotObsWriteNlohmann)->Unit(benchmark::kMicrosecond);

void ReplayWrite(benchmark::State& state) {
    const ReplayRecord& record = long_replay();
    std::string out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(serialize_replay_record(record, out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["frames"] = static_cast<double>(record.frames.size());
    state.counters["per_frame"] = per_item(static_cast<double>(record.frames.size()));
}
BENCHMARK(ReplayWrite)->Unit(benchmark::kMillisecond);

void ReplayWriteNlohmann(benchmark::State& state) {
    std::string text;
    // Writes the same shared record as ReplayWrite, once and outside the timing, to get the text
    // that is parsed back.
    serialize_replay_record(long_replay(), text);
    dump_reference(state, text, "per_frame", static_cast<double>(long_replay().frames.size()));
}
BENCHMARK(ReplayWriteNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
