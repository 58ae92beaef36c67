// The ticks of a two-seat AI-versus-AI local match, run as LocalGame.step runs
// them: the built-in AI's commands, then the shared tick driver (queues, one
// engine tick, fog and slot tables). bench/bench_local_game.py times the same
// ticks through Python and subtracts this. Run alone with
// --benchmark_filter=LocalMatchDriver.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bot_obs.h"
#include "driver.h"
#include "game.h"
#include "simple_ai.h"
#include "slot_table.h"

using namespace quillmar;

namespace {

// Shared with bench/bench_local_game.py: LocalGame(2, seed=kSeed, ai_seats=[0, 1]).
constexpr uint64_t kSeed = 1;
constexpr uint32_t kTicks = 3000;
constexpr size_t kSeats = 2;
constexpr size_t kSlotRows = 512;

struct LocalMatch {
    Game game;
    std::vector<UnitSlotTable> tables;
    std::vector<std::optional<AiState>> ai;
};

LocalMatch local_match() {
    ScenarioConfig scenario;
    scenario.win_condition = WinCondition::DestroyMilitaryBuildings;
    LocalMatch m{new_game(kSeed, 2500.0f, 2500.0f, kSeats, TerrainConfig{}, scenario),
                 new_unit_slot_tables(kSeats, kSlotRows), {}};
    const uint64_t ai_seats[] = {0, 1};
    m.ai = new_ai_states(ai_seats, kSeats);
    refresh_fog(m.game, kSeats, false);
    return m;
}

void play_ticks(LocalMatch& m, uint32_t ticks) {
    for (uint32_t t = 0; t < ticks && m.game.is_running(); ++t) {
        std::vector<PlayerCommand> ai;
        collect_ai_commands(m.game, m.ai, kSeats, {}, ai);
        drive_tick(m.game, m.tables, kSeats, false, {}, std::move(ai));
    }
}

void LocalMatchDriver(benchmark::State& state) {
    double ticks = 0;
    double units = 0;
    std::optional<LocalMatch> match;
    for (auto _ : state) {
        state.PauseTiming();
        match.reset();
        match.emplace(local_match());
        state.ResumeTiming();
        for (uint32_t t = 0; t < kTicks; ++t) {
            std::vector<PlayerCommand> ai;
            collect_ai_commands(match->game, match->ai, kSeats, {}, ai);
            drive_tick(match->game, match->tables, kSeats, false, {}, std::move(ai));
            units += static_cast<double>(match->game.units.size());
        }
        ticks += kTicks;
    }
    match.reset();
    state.counters["ticks"] = kTicks;
    state.counters["ticks_per_s"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate);
    state.counters["us_per_tick"] =
        benchmark::Counter(ticks * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mean_units"] = units / ticks;
}
BENCHMARK(LocalMatchDriver)->Unit(benchmark::kMillisecond);

// What LocalGame.observe(0) does without Python, at a tick of the same match:
// the seat's observation record and its JSON text, into reused buffers.
void LocalMatchObserve(benchmark::State& state) {
    LocalMatch m = local_match();
    play_ticks(m, static_cast<uint32_t>(state.range(0)));
    BotGameObs obs;
    std::string json;
    for (auto _ : state) {
        build_bot_obs_into(m.game, 0, obs);
        json.clear();
        serialize_bot_game_obs(obs, json);
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["entities"] = static_cast<double>(obs.my_units.size() + obs.my_buildings.size() +
                                                     obs.enemy_units.size() + obs.enemy_buildings.size() +
                                                     obs.resource_nodes.size() + obs.stars.size() +
                                                     obs.dropped_items.size());
    state.counters["json_bytes"] = static_cast<double>(json.size());
}
BENCHMARK(LocalMatchObserve)->ArgName("tick")->Arg(3000)->Arg(7500)->Arg(11300)->Unit(benchmark::kMicrosecond);

}  // namespace
