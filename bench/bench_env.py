"""QuillmarEnv speed: step with observations, get_obs, and series scaling.

Run by ./scripts/bench after the C++ benchmarks; needs quillmar_pybind on the
path. Prints one table; every figure is a ratio or rate from this run.
"""
import random
import sys
import time

import quillmar_pybind as q

TICKS = 2000
CAP_PER_GAME = 40000  # a match that has not ended by then is reported, not waited for


def drawn_rows(rng, count, rows=32):
    """Random valid unit and building rows, drawn before any timing."""
    out = []
    for _ in range(count):
        units = [(rng.randrange(5), rng.random(), rng.random(), 0) for _ in range(rows)]
        buildings = [(rng.choice((-1, 0, 1)), rng.randrange(7)) for _ in range(8)]
        out.append((units, buildings))
    return out


def bench_step(rows):
    env = q.QuillmarEnv(1, builtin_ai=True)
    env.reset(seed=11)
    start = time.perf_counter()
    steps = 0
    for t in range(TICKS):
        units, buildings = rows[t % len(rows)]
        _, _, done, _ = env.step(units, buildings, [], [])
        steps += 1
        if done:
            break
    return steps / (time.perf_counter() - start)


def bench_get_obs():
    """Per seat, a third into a match between two built-in AI seats (both have armies then)."""
    env = q.QuillmarEnv(1, ai_seats=[0, 1])
    env.reset(seed=11, return_obs=False)
    for _ in range(1500):
        env.step_direct([])
    n = 2000
    start = time.perf_counter()
    for _ in range(n):
        env.get_obs(0)
        env.get_obs(1)
    return (time.perf_counter() - start) / (2 * n) * 1e6


def play_series(env, seed, games, rows):
    env.reset(seed=seed, return_obs=False)
    tick = 0
    for _ in range(games * CAP_PER_GAME):
        units, buildings = rows[tick % len(rows)]
        env.submit_actions(0, units, buildings)
        done, info = env.step_submitted()
        tick = 0 if info["result"] != "in_progress" else tick + 1
        if done:
            return True
    return False


def bench_series(rows, games=16):
    start = time.perf_counter()
    if not play_series(q.QuillmarEnv(games, builtin_ai=True), 100, games, rows):
        return None
    series = (time.perf_counter() - start) / games
    start = time.perf_counter()
    for k in range(games):
        if not play_series(q.QuillmarEnv(1, builtin_ai=True), 100 + k, 1, rows):
            return None
    singles = (time.perf_counter() - start) / games
    return series, singles


def main():
    rows = drawn_rows(random.Random(5), 256)
    if "--step-only" in sys.argv:
        # For scripts/bench --compare: one step rate per line, nothing else.
        for _ in range(3):
            print(f"{bench_step(rows):.1f}")
        return
    # Best of three: on a shared machine the slowest runs measure the neighbours.
    steps = max(bench_step(rows) for _ in range(3))
    obs_us = min(bench_get_obs() for _ in range(3))
    print()
    print(f"{'env scenario':<40} {'figure':>14} {'goal':>14}")
    print(f"{'step + obs, 2 seats vs built-in AI':<40} {steps:>10.0f} st/s {'>= 10000 st/s':>14}")
    print(f"{'get_obs, one seat':<40} {obs_us:>11.1f} us {'<= 20 us':>14}")
    scaling = bench_series(rows) if "--no-series" not in sys.argv else None
    if scaling is None:
        print(f"{'16 games: series vs single series':<40} {'not finished':>14} {'<= 1.2x':>14}")
    else:
        series, singles = scaling
        print(f"{'16 games: series, s/game':<40} {series:>13.3f}s")
        print(f"{'16 games: single series, s/game':<40} {singles:>13.3f}s")
        print(f"{'16 games: ratio':<40} {series / singles:>13.2f}x {'<= 1.2x':>14}")


if __name__ == "__main__":
    main()
