"""Per-call times of LocalGame.step() and observe() in a fixed-seed two-seat
AI-versus-AI match, beside the C++ scenario LocalMatchDriver, which runs the
same ticks through the tick driver without Python.

    PYTHONPATH=build/quillmar-pybind python3 bench/bench_local_game.py [--bench build/quillmar_bench]
        [--base OTHER_BUILD/quillmar-pybind]

Goals: step() at most 5 us above the engine's tick; observe() at most 50 us
with about 200 listed entities. With --base, observe() is also timed in the
module built in OTHER_BUILD (say an older commit), the two in alternating
child processes, and the ratio is printed.
"""
import argparse
import json
import os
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


BASE_ROUNDS = 5  # child processes per side with --base, alternating


def observe_in(module_dir):
    """sample_observe() in a child process importing the module from module_dir."""
    env = dict(os.environ, PYTHONPATH=module_dir)
    out = subprocess.run([sys.executable, __file__, "--samples-only"], env=env, check=True,
                         capture_output=True, text=True).stdout
    return [tuple(s) for s in json.loads(out)]


def compare_with_base(base_dir):
    """observe() here against the module in base_dir: per sampled tick the
    fastest of BASE_ROUNDS child runs per side, the sides alternating."""
    here_dir = os.path.dirname(os.path.abspath(q.__file__))
    here, base = [], []
    for _ in range(BASE_ROUNDS):
        here.append(observe_in(here_dir))
        base.append(observe_in(base_dir))
    fastest = lambda runs: {t: (n, min(r[i][2] for r in runs)) for i, (t, n, _) in enumerate(runs[0])}
    h, b = fastest(here), fastest(base)
    ticks = sorted(set(h) & set(b))
    if any(h[t][0] != b[t][0] for t in ticks):
        sys.exit("the two modules list different entities: not the same match")
    near = min(ticks, key=lambda t: (abs(h[t][0] - 200), t))
    n = h[near][0]
    print(f"observe() against {base_dir}, fastest of {BASE_ROUNDS} alternating runs per side:")
    print(f"  at tick {near} with {n} entities: {h[near][1]:.2f} us here ({h[near][1] / n:.3f} us per entity), "
          f"{b[near][1]:.2f} us base ({b[near][1] / n:.3f} us per entity): {b[near][1] / h[near][1]:.2f}x faster")
    ratios = [b[t][1] / h[t][1] for t in ticks]
    print(f"  over {len(ticks)} sampled ticks: {statistics.fmean(ratios):.2f}x mean, "
          f"{min(ratios):.2f}x to {max(ratios):.2f}x")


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
    parser.add_argument("--base", help="a quillmar-pybind build folder to compare observe() with")
    parser.add_argument("--samples-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.samples_only:
        print(json.dumps(sample_observe()))
        return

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
    if args.base:
        compare_with_base(args.base)


if __name__ == "__main__":
    main()
