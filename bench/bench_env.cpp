// Environment benchmarks: the array observation fill and one step with the
// observations of seats 0 and 1, as QuillmarEnv.step runs them, minus Python.
// The buffers stand in for the NumPy arrays (zeroed for each fill, as new
// arrays are); allocations are counted after a warm-up.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "env_state.h"
#include "numpy_fill.h"

using namespace quillmar;

uint64_t bench_allocation_count();  // bench_tick.cpp

namespace {

constexpr int kWarmUpSteps = 100;

struct Buffers {
    std::array<std::vector<float>, 8> arrays;
    explicit Buffers(size_t max_units) {
        const auto sizes = obs_sizes(max_units);
        for (size_t i = 0; i < arrays.size(); ++i) arrays[i].assign(sizes[i], 0.0f);
    }
    ObsBuffers zeroed() {
        for (auto& a : arrays) std::memset(a.data(), 0, a.size() * sizeof(float));
        return {arrays[0].data(), arrays[1].data(), arrays[2].data(), arrays[3].data(),
                arrays[4].data(), arrays[5].data(), arrays[6].data(), arrays[7].data()};
    }
};

// Two seats of `units` starting units each, partway into the match.
EnvState warm_env(uint32_t units) {
    EnvOptions o;
    o.win_condition = "units";
    o.starting_units = units;
    EnvState env = new_env_state(o);
    reset_series(env, 7);
    for (int t = 0; t < kWarmUpSteps; ++t) play_tick(env, {});
    return env;
}

// A warm env whose observation scratch has grown too.
EnvState warm_observed_env(uint32_t units, Buffers& buffers) {
    EnvState env = warm_env(units);
    for (size_t seat = 0; seat < 2; ++seat) fill_numpy_obs(env, seat, buffers.zeroed());
    return env;
}

void report_allocations(benchmark::State& state, uint64_t before, double calls) {
    state.counters["allocs_per_call"] = static_cast<double>(bench_allocation_count() - before) / calls;
}

void ObsFill(benchmark::State& state) {
    Buffers buffers(512);
    EnvState env = warm_observed_env(static_cast<uint32_t>(state.range(0)), buffers);
    const uint64_t before = bench_allocation_count();
    double calls = 0;
    for (auto _ : state) {
        fill_numpy_obs(env, 0, buffers.zeroed());
        benchmark::DoNotOptimize(buffers.arrays[0].data());
        calls += 1;
    }
    report_allocations(state, before, calls);
}
BENCHMARK(ObsFill)->ArgName("units")->Arg(5)->Arg(200)->Unit(benchmark::kMicrosecond);

void StepWithObs(benchmark::State& state) {
    const auto units = static_cast<uint32_t>(state.range(0));
    Buffers buffers(512);
    EnvState env = warm_observed_env(units, buffers);
    uint64_t fill_allocations = 0;
    double calls = 0;
    for (auto _ : state) {
        if (!env.game->is_running()) {
            state.PauseTiming();
            env = warm_observed_env(units, buffers);
            state.ResumeTiming();
        }
        play_tick(env, {});
        const uint64_t before = bench_allocation_count();
        for (size_t seat = 0; seat < 2; ++seat) fill_numpy_obs(env, seat, buffers.zeroed());
        fill_allocations += bench_allocation_count() - before;
        calls += 1;
    }
    state.counters["steps_per_s"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
    state.counters["obs_allocs_per_step"] = static_cast<double>(fill_allocations) / calls;
}
BENCHMARK(StepWithObs)->ArgName("units")->Arg(5)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
