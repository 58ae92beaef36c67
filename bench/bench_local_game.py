"""Per-call times of LocalGame.step() and observe() in a fixed-seed two-seat
AI-versus-AI match, beside the C++ scenario LocalMatchDriver, which runs the
same ticks through the tick driver without Python.

    PYTHONPATH=build/quillmar-pybind python3 bench/bench_local_game.py [--bench build/quillmar_bench]

Goals: step() at most 5 us above the engine's tick; observe() at most 50 us
with about 200 listed entities.
"""
import argparse
import json
import statistics
import subprocess
import sys
import time

import quillmar_pybind as q

SEED = 1  # as LocalMatchDriver in bench/bench_driver.cpp
TICKS = 3000
RUNS = 7  # the machine may be shared: each side reports its fastest run
OBSERVE_TICKS = 12000  # observe() is sampled over a longer match, to reach larger armies
OBSERVE_EVERY = 100
OBSERVE_REPEATS = 15


def listed_entities(text):
    o = json.loads(text)
    return sum(len(o[k]) for k in ("my_units", "my_buildings", "enemy_units", "enemy_buildings",
                                   "resource_nodes", "stars", "dropped_items"))


def play():
    """Microseconds of CPU time per step() over one match of TICKS ticks.
    CPU time, as the C++ scenario reports it: on a shared machine wall time
    also counts the moments the process waits for a core."""
    game = q.LocalGame(2, seed=SEED, ai_seats=[0, 1])
    start = time.thread_time_ns()
    for _ in range(TICKS):
        game.step()
    return (time.thread_time_ns() - start) / TICKS / 1e3, game


def sample_observe():
    """(tick, listed entities, median microseconds of observe(0)) every
    OBSERVE_EVERY ticks of a longer match."""
    game = q.LocalGame(2, seed=SEED, ai_seats=[0, 1])
    clock = time.perf_counter_ns
    samples = []
    for t in range(OBSERVE_TICKS):
        over, _ = game.step()
        if over:
            break
        if t % OBSERVE_EVERY == 0:
            times = []
            for _ in range(OBSERVE_REPEATS):
                start = clock()
                text = game.observe(0)
                times.append(clock() - start)
            samples.append((t, listed_entities(text), statistics.median(times) / 1e3))
    return samples


def driver_us_per_tick(bench):
    """One run of the C++ scenario: its mean microseconds per tick."""
    out = subprocess.run([bench, "--benchmark_filter=^LocalMatchDriver$", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    row = next(r for r in json.loads(out)["benchmarks"] if r["name"] == "LocalMatchDriver")
    if int(row["ticks"]) != TICKS:
        sys.exit(f"LocalMatchDriver plays {row['ticks']} ticks, this script {TICKS}")
    return row["us_per_tick"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", help="the quillmar_bench binary, for the C++ figure of the same ticks")
    args = parser.parse_args()

    # Python and C++ runs alternate, so a change in the machine's load reaches both.
    runs, engine_runs = [], []
    for _ in range(RUNS):
        runs.append(play())
        if args.bench:
            engine_runs.append(driver_us_per_tick(args.bench))
    step_us = min(us for us, _ in runs)
    game = runs[0][1]
    samples = sample_observe()
    print(f"LocalGame two-seat AI match, seed {SEED}, {TICKS} ticks, final tick {game.current_tick()}, "
          f"over {game.is_over()}, winner {game.winner_slot()}")
    print(f"step():    {step_us:8.2f} us CPU per call (fastest of {RUNS} matches)")
    if args.bench:
        engine_us = min(engine_runs)
        over = step_us - engine_us
        print(f"driver:    {engine_us:8.2f} us CPU per tick in C++ (LocalMatchDriver, fastest of {RUNS})")
        print(f"overhead:  {over:8.2f} us per step()  [goal <= 5: {'met' if over <= 5 else 'MISSED'}]")

    most = max(samples, key=lambda s: (s[1], -s[2]))
    near = min(samples, key=lambda s: (abs(s[1] - 200), s[0]))
    mean_us = statistics.fmean(s[2] for s in samples)
    mean_n = statistics.fmean(s[1] for s in samples)
    print(f"observe(): {mean_us:8.2f} us mean over {len(samples)} ticks ({mean_n:.0f} entities on average)")
    print(f"observe(): {near[2]:8.2f} us at tick {near[0]} with {near[1]} entities (nearest to 200)  "
          f"[goal <= 50: {'met' if near[2] <= 50 else 'MISSED'}]")
    print(f"observe(): {most[2]:8.2f} us at tick {most[0]} with {most[1]} entities (most listed)")
    xs, ys = [s[1] for s in samples], [s[2] for s in samples]
    if len(set(xs)) > 1:
        mx, my = statistics.fmean(xs), statistics.fmean(ys)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
        print(f"observe(): {slope:8.3f} us per listed entity, {my - slope * mx:.2f} us fixed (least squares); "
              f"{my + slope * (200 - mx):.1f} us at 200 entities")


if __name__ == "__main__":
    main()
