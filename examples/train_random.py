"""A training loop skeleton: seat 0 against the built-in AI over a series.

Seat 0 switches its production on at the start of every match and, every 20
ticks, sends all its units to one random point; its placement rewards are
summed over the series. Replace `policy` with a model that reads `obs`.

    PYTHONPATH=build/quillmar-pybind /usr/bin/python3 examples/train_random.py [games] [step cap]
    .venv/bin/python examples/train_random.py [games] [step cap]     # after a pip install (README)
"""
import random
import sys

import quillmar_pybind as q

DECIDE_EVERY = 20  # ticks between orders; units keep theirs meanwhile
PRODUCERS = 0.75   # own_buildings column 2 is kind x 0.25: the three producers lie below it


def policy(obs, rng, tick):
    """Unit rows for the rows that hold a unit, building rows that switch production on and leave it on."""
    in_use = obs["own_units"][:, 6] > 0
    units = []
    if tick % DECIDE_EVERY == 0 and in_use.any():
        # Attack-move rows sent to one point make one group order, which the
        # cap of 24 unit orders a tick counts once.
        tx, ty = rng.random(), rng.random()
        units = [(2, tx, ty, 0) if used else (0, 0.0, 0.0, 0) for used in in_use]
    # Production starts switched off; a toggle of 0 leaves it as it is.
    buildings = [(1 if row[6] > 0 and row[2] < PRODUCERS and row[4] == 0 else 0, 0) for row in obs["own_buildings"]]
    return units, buildings


def main(games=2, step_cap=200_000, seed=0):
    rng = random.Random(seed)
    # base_income=4 gives seat 0 the income of the AI's seat: without income its
    # three producers share the 200 starting resources and none finishes a unit.
    env = q.QuillmarEnv(games, builtin_ai=True, base_income=4, max_units=64)
    obs, _ = env.reset(seed=seed)
    summary = {"steps": 0, "most_units": 0, "unit_orders": 0, "rewards": [], "done": False, "bankrolls": []}
    tick = 0
    while not summary["done"] and summary["steps"] < step_cap:
        units, buildings = policy(obs, rng, tick)
        summary["most_units"] = max(summary["most_units"], int((obs["own_units"][:, 6] > 0).sum()))
        summary["unit_orders"] += sum(1 for action, *_ in units if action != 0)
        obs, _, summary["done"], info = env.step(units, buildings, [], [])
        summary["steps"] += 1
        summary["bankrolls"] = info["bankrolls"]
        tick += 1
        if info["result"] != "in_progress":  # settled: obs is already the next match's tick 0
            summary["rewards"].append(info["reward_p0"])
            print(f"match {info['game_num']}: {info['result']} after {tick} ticks, reward {info['reward_p0']:+.0f}")
            tick = 0
    print(f"{summary['steps']} steps: seat 0 had up to {summary['most_units']} units and gave "
          f"{summary['unit_orders']} unit orders; reward {sum(summary['rewards']):+.0f}, "
          f"bankrolls {summary['bankrolls']}")
    return summary


if __name__ == "__main__":
    main(*(int(a) for a in sys.argv[1:3]))
