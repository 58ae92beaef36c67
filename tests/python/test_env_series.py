import hashlib
import json
import random
import runpy
import subprocess
import sys
from pathlib import Path

import quillmar_pybind as q

ROOT = Path(__file__).resolve().parents[2]


def test_train_random_example_runs():
    example = runpy.run_path(str(ROOT / "examples" / "train_random.py"))
    total, done, info = example["main"](games=1, step_cap=300, seed=3)
    assert info["game_num"] in (0, 1) and len(info["bankrolls"]) == 2
    assert done or total == 0.0


def test_series_rewards_and_bankrolls_over_short_games():
    """Two games won by seat 0 fighting halted units: rewards paid once each, then repeated unpaid."""
    env = q.QuillmarEnv(2, win_condition="units", starting_units=2, no_fow=True)
    env.reset(seed=1, return_obs=False)
    paid, games = [], 0
    for _ in range(20000):
        state = env.get_state(1)
        if state["my_units"]:
            target = state["my_units"][0]
            env.submit_actions(0, [(2, target.x / 2500, target.y / 2500, 0)] * 2, [])
        env.submit_actions(1, [(3, 0, 0, 0)] * 2, [])
        done, info = env.step_submitted()
        if info["result"] != "in_progress":
            paid.append(info["rewards"])
            assert info["game_num"] == len(paid)
        if done:
            break
    assert done and len(paid) == 2
    totals = [sum(r[i] for r in paid) for i in range(2)]
    assert info["bankrolls"] == [1000 + int(totals[0]), 1000 + int(totals[1])]
    done, again = env.step_submitted()
    assert done and again == info
    assert env.get_obs(0)["globals"][3] == 0.0
