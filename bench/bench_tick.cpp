// Tick benchmarks. Each scenario runs what one stepping call runs: the
// queued orders, advance_tick, then fog of war for every seat. Each
// benchmark can run alone: --benchmark_filter=Battle, BattleOpening,
// MeleeOfEight, Economy, SetUp or Allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "../examples/scripted_bot.h"
#include "game.h"

using namespace quillmar;

// Every heap allocation of the process goes through these, so a scenario can
// count what a tick allocates.
namespace {

std::atomic<uint64_t> g_allocations{0};

void* counted_alloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

// Out of line, so the compiler does not pair an inlined free() with the
// operator new it came from and warn of a mismatch.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

void* or_throw(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return or_throw(counted_alloc(n)); }
void* operator new[](std::size_t n) { return or_throw(counted_alloc(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new(std::size_t n, std::align_val_t a) { return or_throw(counted_aligned_alloc(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return or_throw(counted_aligned_alloc(n, a)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

// Read by the other benchmark files of this binary.
uint64_t bench_allocation_count() { return g_allocations.load(std::memory_order_relaxed); }

namespace {

// Allocations are counted only after this many ticks, once the working lists
// have grown to their steady size.
constexpr uint32_t kWarmUpTicks = 100;

constexpr uint32_t kBattleTicks = 1500;
constexpr uint32_t kEconomyTicks = 3000;

using OrderFn = std::vector<PlayerCommand> (*)(const Game&);

struct Scenario {
    uint64_t seats = 2;
    uint32_t units_per_seat = 0;
    WinCondition win = WinCondition::EliminateAllUnits;
    std::optional<int32_t> resources;
    uint32_t ticks = kBattleTicks;
    OrderFn orders = nullptr;
};

Game make_match(const Scenario& s) {
    ScenarioConfig config;
    config.win_condition = s.win;
    config.starting_units_per_player = s.units_per_seat;
    config.starting_resources = s.resources;
    return new_game(1, 2500.0f, 2500.0f, s.seats, TerrainConfig{}, config);
}



// At tick 0 every producer is switched on.
std::vector<PlayerCommand> all_producers_on(const Game& g) {
    std::vector<PlayerCommand> out;
    if (g.tick != 0) return out;
    for (const Building& b : g.buildings)
        if (is_producer(b.kind)) out.push_back({b.owner, ToggleSpawn{b.id, true}});
    return out;
}

struct Totals {
    double ticks = 0;
    double unit_ticks = 0;
    double counted_ticks = 0;  // after the warm-up
    double allocations = 0;    // during the counted ticks
};

// One stepping call per tick, for up to `s.ticks` ticks or until the match ends.
void play(Game& g, const Scenario& s, Totals& totals) {
    std::optional<uint64_t> allocations_at_warm_up;
    for (uint32_t t = 0; t < s.ticks && g.is_running(); ++t) {
        if (t == kWarmUpTicks) allocations_at_warm_up = g_allocations.load();
        totals.unit_ticks += static_cast<double>(g.units.size());
        std::vector<PlayerCommand> orders = s.orders(g);
        if (!orders.empty()) queue_player_commands(g, std::move(orders));
        advance_tick(g);
        for (size_t seat = 0; seat < g.num_players; ++seat) update_fog_of_war(g, static_cast<uint8_t>(seat));
        totals.ticks += 1;
        if (t >= kWarmUpTicks) totals.counted_ticks += 1;
    }
    if (allocations_at_warm_up)
        totals.allocations += static_cast<double>(g_allocations.load() - *allocations_at_warm_up);
}

// Times whole runs; the match is built and destroyed outside the timing.
void run_scenario(benchmark::State& state, const Scenario& s) {
    Totals totals;
    std::optional<Game> game;
    for (auto _ : state) {
        state.PauseTiming();
        game.reset();
        game.emplace(make_match(s));
        state.ResumeTiming();
        play(*game, s, totals);
    }
    game.reset();
    state.counters["ticks_per_s"] = benchmark::Counter(totals.ticks, benchmark::Counter::kIsRate);
    state.counters["unit_tick"] =
        benchmark::Counter(totals.unit_ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (totals.counted_ticks > 0) state.counters["allocs_per_tick"] = totals.allocations / totals.counted_ticks;
}

Scenario battle(uint32_t units_per_seat) {
    Scenario s;
    s.units_per_seat = units_per_seat;
    s.orders = example::charge_orders<example::next_spawn>;
    return s;
}

// Two seats of Squares attack-moving to each other's spawn; 500 per seat is
// the battle, 125 and 2000 show how the tick scales.
void Battle(benchmark::State& state) { run_scenario(state, battle(static_cast<uint32_t>(state.range(0)))); }
BENCHMARK(Battle)->ArgName("units")->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// The first 300 ticks of the 500-unit battle, while every unit is alive and
// the formation's flow fields are being built.
void BattleOpening(benchmark::State& state) {
    Scenario s = battle(500);
    s.ticks = 300;
    run_scenario(state, s);
}
BENCHMARK(BattleOpening)->Unit(benchmark::kMillisecond);

// Eight seats of 250 Squares attack-moving to the map centre.
void MeleeOfEight(benchmark::State& state) {
    Scenario s;
    s.seats = 8;
    s.units_per_seat = 250;
    s.orders = example::charge_orders<example::map_centre>;
    run_scenario(state, s);
}
BENCHMARK(MeleeOfEight)->Unit(benchmark::kMillisecond);

// Two seats with their buildings and ample resources, every producer on.
void Economy(benchmark::State& state) {
    Scenario s;
    s.win = WinCondition::DestroyMilitaryBuildings;
    s.resources = 1000000;
    s.ticks = kEconomyTicks;
    s.orders = all_producers_on;
    run_scenario(state, s);
}
BENCHMARK(Economy)->Unit(benchmark::kMillisecond);

// Heap allocations per tick of the 500-unit battle once warmed up; a steady
// tick should allocate nothing.
void Allocations(benchmark::State& state) { run_scenario(state, battle(500)); }
BENCHMARK(Allocations)->Iterations(1)->Unit(benchmark::kMillisecond);

// Match set-up with the default terrain, over a few seeds.
void SetUp(benchmark::State& state) {
    const auto seats = static_cast<uint64_t>(state.range(0));
    uint64_t seed = 0;
    std::optional<Game> game;
    for (auto _ : state) {
        game.emplace(new_game(1 + seed++ % 16, 2500.0f, 2500.0f, seats, TerrainConfig{}, ScenarioConfig{}));
        benchmark::DoNotOptimize(game->map.terrain.data());
        state.PauseTiming();
        game.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(SetUp)->ArgName("seats")->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
