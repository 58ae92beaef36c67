// Built-in AI benchmarks: the cost of one decision on grown matches, and the
// AI's share of whole AI-v-AI matches (the match against a replay of its own
// recorded orders with no AI). --benchmark_filter=AiDecision or AiMatch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "../examples/step_with_ai.h"
#include "checksum.h"
#include "fmath.h"
#include "game.h"

using namespace quillmar;

uint64_t bench_allocation_count();  // bench_tick.cpp counts every heap allocation

namespace {

// CPU time of this thread: other work on a shared machine does not count.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A match grown by the AI itself for `grow_ticks`, then topped up to about
// `units_per_seat` units per seat (copies of each seat's units spread around
// its home), then played on for 200 ticks so the armies meet and spread.
struct Scene {
    std::optional<Game> game;
    example::AiStates ai;
};

Scene make_scene(uint64_t seats, size_t units_per_seat) {
    Scene s;
    s.game.emplace(new_game(1, 2500.0f, 2500.0f, seats, TerrainConfig{}, ScenarioConfig{}));
    Game& g = *s.game;
    s.ai = example::ai_for_every_seat(g);
    std::vector<PlayerCommand> batch;
    while (g.tick < 1200 && g.is_running()) example::step_with_ai(g, s.ai, {}, batch);
    for (size_t seat = 0; seat < seats; ++seat) {
        size_t have = 0;
        for (const Unit& u : g.units) have += u.owner == seat;
        const Vec2 home = g.map.spawn_positions[seat];
        for (size_t k = have; k < units_per_seat; ++k) {
            Unit u;
            u.id = g.next_entity_id++;
            u.owner = static_cast<uint8_t>(seat);
            u.unit_type = static_cast<UnitType>(k % 3);
            const float ring = 60.0f + 12.0f * static_cast<float>(k / 24);
            const float angle = kTau * static_cast<float>(k % 24) / 24.0f;
            u.x = u.prev_x = home.x + ring * fcos(angle);
            u.y = u.prev_y = home.y + ring * fsin(angle);
            u.hp = kUnitBaseHp[idx(u.unit_type)];
            g.units.push_back(u);
        }
    }
    const uint32_t until = g.tick + 200;
    while (g.tick < until && g.is_running()) example::step_with_ai(g, s.ai, {}, batch);
    // Decisions are timed on a decision tick.
    while (g.tick % 4 != 0 && g.is_running()) example::step_with_ai(g, s.ai, {}, batch);
    return s;
}

// One decision per seat per iteration, on the same match; only the seats'
// fog and AI states change between them.
void AiDecision(benchmark::State& state) {
    const auto seats = static_cast<uint64_t>(state.range(0));
    const auto per_seat = static_cast<size_t>(state.range(1));
    Scene scene = make_scene(seats, per_seat);
    Game& g = *scene.game;
    std::vector<PlayerCommand> out;
    for (int warm = 0; warm < 3; ++warm) {
        for (size_t s = 0; s < seats; ++s) {
            out.clear();
            append_ai_commands(g, s, *scene.ai[s], out);
        }
    }
    uint64_t calls = 0;
    uint64_t commands = 0;
    const uint64_t allocs_before = bench_allocation_count();
    for (auto _ : state) {
        for (size_t s = 0; s < seats; ++s) {
            out.clear();
            append_ai_commands(g, s, *scene.ai[s], out);
            commands += out.size();
            ++calls;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double allocs = static_cast<double>(bench_allocation_count() - allocs_before);
    // What the fog refresh that opens each decision costs on its own.
    constexpr int kFogRounds = 50;
    const double fog_start = cpu_seconds();
    for (int round = 0; round < kFogRounds; ++round)
        for (size_t s = 0; s < seats; ++s) update_fog_of_war(g, static_cast<uint8_t>(s));
    state.counters["fog_us_per_call"] = 1e6 * (cpu_seconds() - fog_start) / (kFogRounds * static_cast<double>(seats));
    state.counters["us_per_call"] =
        benchmark::Counter(static_cast<double>(calls) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["units"] = static_cast<double>(g.units.size());
    state.counters["commands_per_call"] = static_cast<double>(commands) / static_cast<double>(calls);
    state.counters["allocs_per_call"] = allocs / static_cast<double>(calls);
}
BENCHMARK(AiDecision)
    ->ArgNames({"seats", "units_per_seat"})
    ->Args({2, 100})
    ->Args({2, 300})
    ->Args({8, 250})
    ->Unit(benchmark::kMicrosecond);

constexpr uint32_t kMatchTicks = 10000;

// The first 10,000 ticks of an AI-v-AI match, recorded, then the same ticks
// replayed from the recorded frames with no AI. Both refresh every seat's
// fog after each tick; the difference is the AI's decisions with their own
// fog refresh. The fastest of the iterations of each counts.
void AiMatch(benchmark::State& state) {
    const auto seats = static_cast<uint64_t>(state.range(0));
    double match_s = std::numeric_limits<double>::infinity();
    double replay_s = std::numeric_limits<double>::infinity();
    double ticks = 0.0;
    double decision_allocs = 0.0;
    double decisions = 0.0;
    double decide_s = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        Game g = new_game(1, 2500.0f, 2500.0f, seats, TerrainConfig{}, ScenarioConfig{});
        begin_replay_recording(g);
        example::AiStates ai = example::ai_for_every_seat(g);
        std::vector<PlayerCommand> batch;
        const double start = cpu_seconds();
        double deciding = 0.0;
        while (g.tick < kMatchTicks && g.is_running()) {
            const uint64_t before = bench_allocation_count();
            const double decide_start = cpu_seconds();
            example::decide_ai(g, ai, batch);
            deciding += cpu_seconds() - decide_start;
            if (g.tick >= 1000 && g.tick % 4 == 0) {
                decision_allocs += static_cast<double>(bench_allocation_count() - before);
                decisions += static_cast<double>(seats);
            }
            example::finish_step(g, {}, batch);
        }
        match_s = std::min(match_s, cpu_seconds() - start);
        decide_s = std::min(decide_s, deciding);
        const uint32_t played = g.tick;
        ticks = played;
        const std::vector<ReplayFrame> frames = *g.replay_frames;
        const std::vector<std::pair<uint32_t, uint64_t>> sums = take_checksums(g);

        Game r = new_game(1, 2500.0f, 2500.0f, seats, TerrainConfig{}, ScenarioConfig{});
        begin_replay_recording(r);
        size_t next = 0;
        const double replay_start = cpu_seconds();
        while (r.tick < played && r.is_running()) {
            for (; next < frames.size() && frames[next].tick == r.tick; ++next) queue_ai_commands(r, frames[next].commands);
            advance_tick(r);
            for (size_t s = 0; s < seats; ++s) update_fog_of_war(r, static_cast<uint8_t>(s));
        }
        replay_s = std::min(replay_s, cpu_seconds() - replay_start);
        if (take_checksums(r) != sums) state.SkipWithError("the replay does not match the match");
    }
    state.counters["ticks_per_s"] = ticks / match_s;
    state.counters["replay_ticks_per_s"] = ticks / replay_s;
    state.counters["ai_share_pct"] = 100.0 * (match_s - replay_s) / replay_s;
    // The same share from the time spent inside the decisions of the match.
    state.counters["ai_share_inside_pct"] = 100.0 * decide_s / (match_s - decide_s);
    state.counters["allocs_per_decision"] = decisions > 0 ? decision_allocs / decisions : 0.0;
}
BENCHMARK(AiMatch)->ArgName("seats")->Arg(2)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
