"""Whole LocalGame matches played by the built-in AI on both seats."""
import json
import os
import subprocess
import sys
from pathlib import Path

import quillmar_pybind as q

SEED = 5
TICK_CAP = 40000
CHECK_EVERY = 500

# Plays one AI-versus-AI match and prints what two processes must agree on.
PLAY = f"""
import hashlib, json
import quillmar_pybind as q
game = q.LocalGame(2, seed={SEED}, ai_seats=[0, 1])
digests = []
over = False
while not over and game.current_tick() < {TICK_CAP}:
    over, winner = game.step()
    if game.current_tick() % {CHECK_EVERY} == 0 or over:
        text = game.observe(0) + game.observe(1)
        digests.append(hashlib.sha256(text.encode()).hexdigest())
print(json.dumps({{"over": over, "tick": game.current_tick(), "winner": game.winner_slot(),
                  "ranks": game.finishing_ranks(), "digests": digests}}))
"""


def play_in_a_process():
    env = dict(os.environ, PYTHONPATH=str(Path(q.__file__).parent))
    out = subprocess.run([sys.executable, "-c", PLAY], env=env, check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def test_an_ai_match_ends_and_replays_in_another_process():
    first, second = play_in_a_process(), play_in_a_process()
    assert first["over"], f"no result within {TICK_CAP} ticks"
    assert first == second
    assert first["winner"] in (0, 1)
    assert sorted(first["ranks"]) == [1, 2]
    assert first["ranks"][first["winner"]] == 1
    assert len(first["digests"]) == first["tick"] // CHECK_EVERY + (first["tick"] % CHECK_EVERY != 0)


def test_the_ai_plays_every_listed_seat():
    game = q.LocalGame(3, seed=SEED, ai_seats=[0, 2, 2, 9])
    for _ in range(400):
        game.step()
    units = [len(json.loads(game.observe(s))["my_units"]) for s in range(3)]
    assert units[0] > 0 and units[2] > 0
    assert units[1] == 0  # seat 1 is nobody's: its production was never switched on


def test_the_betting_decision_raises_for_the_leading_seat(capfd):
    game = q.LocalGame(2, seed=SEED, ai_seats=[0, 1])
    for _ in range(2000):
        game.step()
    scores = json.loads(game.observe(0))["scores"]
    leader = scores.index(max(scores))
    assert scores[leader] > scores[1 - leader]
    betting = q.PyBettingState([1000, 1000], seed=0)
    betting.process_action("call")  # the small blind completes: nothing left to call
    capfd.readouterr()
    assert betting.call_amount() == 0
    round2 = {q.ai_bet_action(game, betting, leader, 2, 2, 0, s) for s in range(40)}
    # Bankroll 900, 200 committed: 15 % of 900 and a quarter of 200 give way to the minimum raise.
    assert round2 == {"call", "raise:100"}
    assert {q.ai_bet_action(game, betting, leader, 2, 1, 0, s) for s in range(40)} == {"call"}
    # Bankroll 4000, 2000 committed: a quarter of the pot (500) is below 15 % of the stack (600).
    deep = q.PyBettingState([5000, 5000], seed=0)
    deep.process_action("call")
    deep.process_action("raise", 900)
    deep.process_action("call")
    capfd.readouterr()
    assert (deep.total_pot(), deep.call_amount(), deep.players()[leader]["bankroll"]) == (2000, 0, 4000)
    assert {q.ai_bet_action(game, deep, leader, 2, 2, 0, s) for s in range(40)} == {"call", "raise:500"}
