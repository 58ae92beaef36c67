"""The LocalGame example that ./scripts/play runs: a short match, and flags it must refuse."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import quillmar_pybind

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "local_game.py"


def run(*flags):
    env = dict(os.environ, PYTHONPATH=str(Path(quillmar_pybind.__file__).parent))
    return subprocess.run([sys.executable, str(EXAMPLE), *flags], capture_output=True, text=True, env=env,
                          timeout=120)


def test_a_match_cut_by_the_cap_prints_standings_not_places():
    out = run("--seed", "3", "--ticks", "1000", "--flat", "--seats", "3")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith("seed 3, 3 seats")
    assert any(line.startswith("tick   1000:") for line in lines)
    # Places of a running match would read as a three-way tie.
    assert "places:" not in out.stdout
    assert lines[-4] == "not over at tick 1000 (the --ticks cap): no places yet; standings by score:"
    standings = lines[-3:]
    assert sorted(line.split(":")[0] for line in standings) == ["  seat 0", "  seat 1", "  seat 2"]
    scores = [int(line.split("score ")[1].split(",")[0]) for line in standings]
    assert scores == sorted(scores, reverse=True)


@pytest.mark.parametrize("flag, value, why", [
    ("--seed", "abc", "is not a whole number"),
    ("--seed", "-1", "is out of range"),
    ("--seats", "4x", "is not a whole number"),
    ("--ticks", "-5", "is out of range"),
    ("--resources", "-1", "is out of range"),
    ("--resources", "10000000000", "is out of range"),
])
def test_bad_numbers_stop_with_status_2(flag, value, why):
    out = run(flag, value)
    assert out.returncode == 2
    assert f"argument {flag}: '{value}' {why}" in out.stderr


def test_seat_count_outside_the_range_is_clamped_with_a_note():
    out = run("--seats", "12", "--ticks", "4")
    assert out.returncode == 0, out.stderr
    assert "note: --seats 12 is clamped to 8" in out.stdout
    assert "8 seats" in out.stdout
