"""docs/python-reference.md stays true: its tables of array shapes, info keys, result values and JSON keys
are read and compared with what the module returns."""
import json
import re
from pathlib import Path

import numpy as np
import pytest

import quillmar_pybind as q

DOC = (Path(__file__).resolve().parents[2] / "docs" / "python-reference.md").read_text()


def table(heading):
    """The body rows of the first table after the line `heading`, as lists of cell texts."""
    lines = DOC.splitlines()
    rows = []
    for line in lines[lines.index(heading) + 1:]:
        if line.startswith("|"):
            rows.append([cell.strip() for cell in re.split(r"(?<!\\)\|", line)[1:-1]])
        elif rows:
            break
    assert len(rows) > 2, f"no table after {heading!r}"
    return rows[2:]  # past the header and its rule


def names(cell):
    return re.findall(r"`([^`]+)`", cell)


def documented_shapes(m):
    return {names(key)[0]: tuple(m if d == "m" else int(d) for d in re.findall(r"\w+", shape))
            for key, shape, *_ in table("## Observation arrays")}


@pytest.mark.parametrize("max_units", [16, 100, 512])
def test_array_keys_shapes_and_types(max_units):
    env = q.QuillmarEnv(1, builtin_ai=True, max_units=max_units)
    obs, _ = env.reset(seed=2)
    shapes = documented_shapes(max_units)
    assert list(obs) == list(shapes)
    for key, array in obs.items():
        assert array.shape == shapes[key] and array.dtype == np.float32 and array.flags["C_CONTIGUOUS"], key


@pytest.mark.parametrize("heading", [
    "### Unit rows: `own_units`, `enemy_units`",
    "### Building rows: `own_buildings`, `enemy_buildings`",
    "### `globals`",
    "### `resource_nodes`",
    "### `stars`",
    "### `dropped_items`",
])
def test_every_column_is_described(heading):
    """Each block's column table numbers the columns 0 .. width - 1, once each."""
    numbered = []
    for first, *_ in table(heading):
        ends = [int(n) for n in re.findall(r"\d+", first)]
        numbered += list(range(ends[0], ends[-1] + 1))
    widths = {documented_shapes(512)[key][-1] for key in names(heading)}
    assert numbered == list(range(len(numbered))) and widths == {len(numbered)}


def test_own_units_rows_flag_their_units():
    """The in-use column: column 6 of own_units is 1 exactly at the rows holding one of the seat's units."""
    env = q.QuillmarEnv(1, win_condition="units", starting_units=5, no_fow=True)
    obs, _ = env.reset(seed=3)
    assert obs["own_units"][:, 6].tolist() == [1.0] * 5 + [0.0] * 507
    assert (obs["stars"][:, 4] > 0).sum() == len(env.get_state(0)["visible_stars"])


TYPES = {"int": int, "float": float, "str": str, "list": list}


def check_info(info):
    rows = table("## The `info` dictionary")
    assert list(info) == [names(key)[0] for key, *_ in rows]
    for key, kind, _ in rows:
        value = info[names(key)[0]]
        assert type(value) is TYPES[kind], key


def played_results(**options):
    """Every result a mirrored duel of `starting_units` per seat reports, both seats attack-moving to the centre."""
    env = q.QuillmarEnv(1, win_condition="units", symmetric_map=True, flat_terrain=True, no_fow=True, ai_seats=[],
                        star_count=0, **options)
    env.reset(seed=0, return_obs=False)
    results, done = [], False
    rows = [(2, 0.5, 0.5, 0)] * options["starting_units"]
    while not done:
        env.submit_actions(0, rows, [])
        env.submit_actions(1, rows, [])
        done, info = env.step_submitted()
        check_info(info)
        results.append(info["result"])
    return results


def test_info_keys_and_every_result_value():
    patterns = [re.escape(names(value)[0]).replace("<N>", r"\d+") for value, _ in table("### `result` values")]
    # A single unit each: both fall in the same tick; three each: one seat is left.
    seen = set(played_results(starting_units=1)) | set(played_results(starting_units=3))
    assert seen == {"in_progress", "draw", "p0_wins"}
    for pattern in patterns:
        assert any(re.fullmatch(pattern, result) for result in seen), pattern
    for result in seen:
        assert sum(bool(re.fullmatch(p, result)) for p in patterns) == 1, result


def test_json_observation_keys():
    game = q.LocalGame(2, seed=7, ai_seats=[0, 1], no_fow=True)
    for _ in range(1801):
        game.step()
    obs = json.loads(game.observe(0))
    lists = {"unit": obs["my_units"] + obs["enemy_units"], "building": obs["my_buildings"] + obs["enemy_buildings"],
             "resource node": obs["resource_nodes"], "star": obs["stars"], "dropped item": obs["dropped_items"]}
    for record, keys in table("## LocalGame: the JSON observation"):
        documented = names(keys)
        if record == "observation":
            assert list(obs) == documented
            continue
        assert lists[record], record
        for item in lists[record]:
            assert list(item) == documented, record


def test_command_types():
    """Every documented command type decodes with its documented keys, and no other type does."""
    rows = table("## Command dictionaries")
    game = q.LocalGame(2)
    for type_cell, keys, _ in rows:
        command = {"type": names(type_cell)[0]}
        for key in re.findall(r"`(\w+)` \(|`([xy])`", keys):
            key = key[0] or key[1]
            command[key] = {"unit_ids": [1], "on": True, "upgrade": "Armor", "x": 1.0, "y": 1.0}.get(key, 1)
        game.submit(0, [command])
        for key in list(command)[1:]:
            with pytest.raises(ValueError, match=f"command missing '{key}'"):
                game.submit(0, [{k: v for k, v in command.items() if k != key}])
    with pytest.raises(ValueError, match="unknown command type"):
        game.submit(0, [{"type": "patrol"}])


def test_the_reference_is_named_where_users_look():
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    assert "(docs/python-reference.md)" in readme
    for cls in (q.QuillmarEnv, q.LocalGame):
        assert "docs/python-reference.md" in cls.__doc__, cls
