import hashlib
import json
import random
import runpy
import subprocess
import sys
from pathlib import Path

import quillmar_pybind as q

ROOT = Path(__file__).resolve().parents[2]


def test_train_random_example_commands_units():
    example = runpy.run_path(str(ROOT / "examples" / "train_random.py"))
    summary = example["main"](games=1, step_cap=1500, seed=3)
    assert summary["steps"] == 1500 and not summary["done"] and summary["rewards"] == []
    assert summary["most_units"] > 0 and summary["unit_orders"] > 0
    assert summary["bankrolls"] == [1000, 1000]


def test_series_rewards_and_bankrolls_over_short_games():
    """Two games won by seat 0 fighting halted units: rewards paid once each, then repeated unpaid."""
    env = q.QuillmarEnv(2, win_condition="units", starting_units=2, no_fow=True)
    env.reset(seed=1, return_obs=False)
    assert env.get_obs(1)["globals"][3] == 1.0
    paid = []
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
            assert env.get_obs(0)["globals"][3] == 1.0 - 0.5 * len(paid)
        if done:
            break
    assert done and len(paid) == 2
    totals = [sum(r[i] for r in paid) for i in range(2)]
    assert info["bankrolls"] == [1000 + int(totals[0]), 1000 + int(totals[1])]
    done, again = env.step_submitted()
    assert done and again == info
    assert env.get_obs(0)["globals"][3] == 0.0


SERIES_SCRIPT = r"""
import hashlib, json, random, sys
import quillmar_pybind as q

rng = random.Random(9)
env = q.QuillmarEnv(2, builtin_ai=True, max_units=32)
env.start_recording()
obs, _ = env.reset(seed=21)
digest = hashlib.sha256()
settled = []
done, steps = False, 0
while not done and steps < 60000:
    units = [(rng.randrange(5), rng.random(), rng.random(), 0) for _ in range(32)]
    buildings = [(rng.choice((-1, 0, 1)), rng.randrange(7)) for _ in range(8)]
    obs, _, done, info = env.step(units, buildings, [], [])
    for key in obs:
        digest.update(obs[key].tobytes())
    if info["result"] != "in_progress":
        settled.append(info)
    steps += 1
saved = env.save_replay(sys.argv[1], '{"run": "series"}')
print(json.dumps({"done": done, "steps": steps, "settled": settled, "digest": digest.hexdigest(), "saved": saved}))
"""


def run_series(replay_path):
    out = subprocess.run([sys.executable, "-c", SERIES_SCRIPT, str(replay_path)], capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout)


def test_whole_series_is_identical_across_processes(tmp_path):
    first = run_series(tmp_path / "a" / "first.json")
    second = run_series(tmp_path / "b" / "second.json")
    assert first == second
    assert first["done"] and first["saved"] and len(first["settled"]) == 2
    assert [s["game_num"] for s in first["settled"]] == [1, 2]
    for s in first["settled"]:
        assert s["result"] in ("p0_wins", "p1_wins", "draw")
    rewards = [sum(int(s["rewards"][i]) for s in first["settled"]) for i in range(2)]
    assert first["settled"][-1]["bankrolls"] == [1000 + rewards[0], 1000 + rewards[1]]

    text = (tmp_path / "a" / "first.json").read_bytes()
    assert text == (tmp_path / "b" / "second.json").read_bytes()
    replay = json.loads(text)
    assert list(replay) == ["seed", "terrain_cfg", "scenario_cfg", "base_income", "extra_starting_resources",
                            "starting_buffs", "num_map_players", "player_session_indices", "metadata", "frames",
                            "checksums"]
    assert replay["seed"] == 22  # the last match of the series
    assert replay["base_income"] == [0, 4] and replay["extra_starting_resources"] == [0, 100]
    assert replay["metadata"] == {"run": "series"}
    ticks = [t for t, _ in replay["checksums"]]
    assert ticks == list(range(24, 24 * len(ticks) + 1, 24)) and len(ticks) > 10
    assert replay["frames"] and all(f["tick"] <= ticks[-1] + 24 for f in replay["frames"])
