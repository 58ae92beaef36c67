"""A training loop skeleton: random valid actions for seat 0 over a series.

Seat 0 plays against the built-in AI; its placement rewards are summed over
the series. Replace `policy` with a model that reads `obs`.

    PYTHONPATH=build/quillmar-pybind /usr/bin/python3 examples/train_random.py [games] [step cap]
    .venv/bin/python examples/train_random.py [games] [step cap]     # after a pip install (README)
"""
import random
import sys

import quillmar_pybind as q


def policy(obs, rng, rows):
    """Random rows: one per own unit row in use, one per own building row."""
    in_use = obs["own_units"][:, 6] > 0
    units = [(rng.randrange(5), rng.random(), rng.random(), 0) if used else (0, 0.0, 0.0, 0)
             for used in in_use[:rows]]
    buildings = [(rng.choice((-1, 0, 1)), rng.randrange(7)) for _ in range(q.MAX_BUILDINGS)]
    return units, buildings


def main(games=2, step_cap=200_000, seed=0):
    rng = random.Random(seed)
    env = q.QuillmarEnv(games, builtin_ai=True, max_units=64)
    obs, _ = env.reset(seed=seed)
    total, done, steps, info = 0.0, False, 0, {}
    while not done and steps < step_cap:
        units, buildings = policy(obs, rng, env.max_units())
        obs, _, done, info = env.step(units, buildings, [], [])
        total += info["reward_p0"]
        steps += 1
    print(f"steps={steps} done={done} reward_p0={total:+.1f} bankrolls={info['bankrolls']}")
    return total, done, info


if __name__ == "__main__":
    main(*(int(a) for a in sys.argv[1:3]))
