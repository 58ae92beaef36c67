"""Stepping a finished match: nothing grows, and a recording match records as before."""
import hashlib
import json
import os

import pytest

import quillmar_pybind as q

CALLS = 10_000
HALTS = [{"type": "halt", "unit_id": 1}] * 50


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def finished_env(record=False):
    """Seed 1 against the built-in AI ends at tick 4264, a decision tick of the AI."""
    env = q.QuillmarEnv(1, builtin_ai=True)
    if record:
        env.start_recording()
    env.reset(1, return_obs=False)
    done = False
    while not done:
        done, info = env.step_direct([])
    assert info["result"] == "p1_wins" and env.get_state()["tick"] == 4264
    return env


def finished_local_game():
    """Seat 0 resigns at tick 3, so the counter stands on decision tick 4 with seat 1 still the AI's."""
    game = q.LocalGame(2, seed=5, ai_seats=[1])
    for _ in range(3):
        game.step()
    assert game.step(folded=[0]) == (True, 1) and game.current_tick() == 4
    return game


def env_step(env):
    env.step([(1, 0.5, 0.5, 0)] * 8, [(1, 1)] * 8, [], [])


def env_step_submitted(env):
    env.submit_actions(0, [(1, 0.5, 0.5, 0)] * 8, [(1, 1)] * 8)
    env.step_submitted()


def local_step(game):
    game.submit(0, HALTS)
    game.step()


@pytest.mark.parametrize("make, call", [
    (finished_env, lambda env: env.step_direct(HALTS)),
    (finished_env, env_step),
    (finished_env, env_step_submitted),
    (finished_local_game, local_step),
], ids=["step_direct", "step", "step_submitted", "LocalGame.step"])
def test_stepping_a_finished_match_keeps_no_batches(make, call):
    # Before the mend every call queued its batch (and the AI's) for good: 20 MB and more here.
    match = make()
    for _ in range(1000):  # warm-up: the allocator's first growth is not the fault
        call(match)
    before = resident_bytes()
    for _ in range(CALLS):
        call(match)
    assert resident_bytes() - before < 4 << 20


def test_a_recording_match_still_records_every_batch_after_the_end(tmp_path):
    env = finished_env(record=True)
    for i in range(30):
        env.step_direct([{"type": "halt", "unit_id": 1}] if i % 3 == 0 else [])
        env.step([], [(1, 0)], [], [])
        if i % 5 == 0:
            env.submit_actions(0, [], [(0, 1)])
        env.step_submitted()
    assert env.save_replay(str(tmp_path / "r.json"), "{}")
    replay = json.loads((tmp_path / "r.json").read_bytes())
    after = [f for f in replay["frames"] if f["tick"] == 4264]
    # Seat 0's 46 batches and the AI's decision on each of the 90 calls, as before the mend.
    assert len(replay["frames"]) == 390 and len(after) == 136
    assert sum(f["commands"][0]["player"] == 1 for f in after) == 90
    # The whole recording, pinned before the mend.
    canon = json.dumps([replay["frames"], replay["checksums"]], sort_keys=True, separators=(",", ":"))
    assert hashlib.sha256(canon.encode()).hexdigest() == \
        "c4250b1b721aaa8cc7e5ad7e52abfa5ea2cea4a0a13866dbab8471850fcf480d"
