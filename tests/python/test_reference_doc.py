"""docs/python-reference.md stays true: its tables of array shapes, info keys, result values, JSON keys and
order points are read and compared with what the module returns, and the rules it states (the order cap,
folded seats' places, the errors) are played against the module."""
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


def skirmish(starting_units):
    """A flat two-seat match with no stars: every point is open ground and nothing fights in the first ticks."""
    env = q.QuillmarEnv(1, win_condition="units", starting_units=starting_units, ai_seats=[], flat_terrain=True,
                        star_count=0, no_fow=True)
    env.reset(seed=0, return_obs=False)
    return env


def destinations(env):
    return [(u.dest_x, u.dest_y) for u in env.get_state(0)["my_units"]]


def documented_points():
    def point(cell):
        return tuple(float(v) for v in re.findall(r"-?[\d.]+", cell.replace("−", "-")))
    return [(point(given), point(landed)) for given, landed in table("### Where a point lands")]


@pytest.mark.parametrize("encoding", ["row", "dict"])
@pytest.mark.parametrize("order", ["move", "attack_move"])
def test_where_a_point_lands(encoding, order):
    """Rows (the point as map fractions) and dictionaries (world units) place the destination alike."""
    env = skirmish(starting_units=1)
    unit = env.get_state(0)["my_units"][0].id
    points = documented_points()
    assert len(points) >= 4
    for (x, y), landed in points:
        if encoding == "row":
            action = {"move": 1, "attack_move": 2}[order]
            env.step([(action, x / q.WORLD_WIDTH, y / q.WORLD_HEIGHT, 0)], [], [], [])
        elif order == "move":
            env.step_direct([{"type": "move", "unit_id": unit, "x": x, "y": y}])
        else:
            env.step_direct([{"type": "attack_move", "unit_ids": [unit], "x": x, "y": y}])
        # A fraction times 2500 in 32-bit floats can miss a point inside the map by a few thousandths.
        assert destinations(env) == [pytest.approx(landed, abs=1e-3)], (x, y)


CAP = int(re.search(r"at most (\d+) of its unit orders applied", DOC)[1])


@pytest.mark.parametrize("encoding, group_first, group_applied", [
    ("rows", True, False),  # the groups follow every single order, wherever their rows stand
    ("rows", False, False),
    ("dicts", True, True),  # dictionaries count in list order
    ("dicts", False, False),
])
def test_attack_move_groups_under_the_cap(encoding, group_first, group_applied):
    """One call with CAP single moves and an attack_move group of two units."""
    env = skirmish(starting_units=CAP + 2)
    moved, grouped = (500.0, 500.0), (2000.0, 500.0)
    if encoding == "rows":
        singles = [(1, 0.2, 0.2, 0)] * CAP
        group = [(2, 0.8, 0.2, 0)] * 2
        env.step(group + singles if group_first else singles + group, [], [], [])
    else:
        ids = [u.id for u in env.get_state(0)["my_units"]]
        singles = [{"type": "move", "unit_id": i, "x": moved[0], "y": moved[1]} for i in ids[2:]]
        group = [{"type": "attack_move", "unit_ids": ids[:2], "x": grouped[0], "y": grouped[1]}]
        env.step_direct(group + singles if group_first else singles + group)
    landed = destinations(env)
    assert landed.count(grouped) == (2 if group_applied else 0)
    assert landed.count(moved) == (CAP - 1 if group_applied else CAP)


@pytest.mark.parametrize("resigned, folded, ranks", [
    ([], [], [1, 1, 1]),
    ([], [1], [1, 3, 1]),
    ([], [0, 1, 2], [1, 1, 1]),
    ([], [3, 7], [1, 1, 1]),
    ([2], [], [1, 1, 3]),
    ([2], [1], [1, 3, 2]),  # never eliminated: behind the seat that was
    ([2], [1, 2], [1, 3, 2]),  # folded and eliminated: still placed by its elimination tick
])
def test_finishing_ranks_of_folded_seats(resigned, folded, ranks):
    game = q.LocalGame(3)
    game.step(folded=resigned)
    assert game.finishing_ranks(folded=folded) == ranks


class Overstated:
    """A sequence whose __len__ claims one item more than __getitem__ gives."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items) + 1

    def __getitem__(self, i):
        return self.items[i]


class OverstatedList(list):
    def __len__(self):
        return super().__len__() + 1


def dealt_game():
    game = q.LocalGame(2)
    game.mulligan_deal()
    return game


def attack_move(unit_ids):
    return [{"type": "attack_move", "unit_ids": unit_ids, "x": 1.0, "y": 1.0}]


OVERSTATED = {
    "LocalGame ai_seats": lambda: q.LocalGame(2, ai_seats=Overstated(1)),
    "step folded": lambda: q.LocalGame(2).step(folded=Overstated(1)),
    "finishing_ranks folded": lambda: q.LocalGame(2).finishing_ranks(folded=Overstated(1)),
    "mulligan_reroll indices": lambda: dealt_game().mulligan_reroll(0, Overstated(0)),
    "QuillmarEnv ai_seats": lambda: q.QuillmarEnv(2, ai_seats=Overstated(1)),
    "bankrolls": lambda: q.PyBettingState(Overstated(1000, 1000)),
    "finish_order": lambda: q.PyBettingState([1000, 1000]).distribute_winnings(Overstated(0, 1)),
    "bounties": lambda: q.PyBettingState([1000, 1000]).distribute_pot([0, 1], bounties=Overstated(0, 0)),
    "submit unit_ids": lambda: q.LocalGame(2).submit(0, attack_move(Overstated(1))),
    "step_direct unit_ids": lambda: skirmish(starting_units=1).step_direct(attack_move(OverstatedList([1]))),
}


@pytest.mark.parametrize("call", OVERSTATED.values(), ids=OVERSTATED.keys())
def test_overstated_sequence_raises_its_index_error(call):
    with pytest.raises(IndexError, match="index out of range"):
        call()


def test_list_arguments_are_read_by_their_true_length():
    env = skirmish(starting_units=1)
    unit = env.get_state(0)["my_units"][0].id
    env.step(OverstatedList([(1, 0.2, 0.2, 0)]), OverstatedList(), OverstatedList(), OverstatedList())
    assert destinations(env) == [(500.0, 500.0)]
    env.step_direct(OverstatedList([{"type": "move", "unit_id": unit, "x": 900.0, "y": 900.0}]))
    assert destinations(env) == [(900.0, 900.0)]


@pytest.mark.parametrize("producers, base_income, finished", [
    ((0, 1, 2), 0, False),  # 200 resources shared three ways: each stalls 4 steps short
    ((0,), 0, True),
    ((0, 1, 2), 4, True),
])
def test_production_stalls_without_income(producers, base_income, finished):
    env = q.QuillmarEnv(1, base_income=base_income, flat_terrain=True)
    obs, _ = env.reset(seed=1)
    obs, *_ = env.step([], [(1 if r in producers else 0, 0) for r in range(3)], [], [])
    for _ in range(199):
        obs, *_ = env.step([], [], [], [])
    assert (obs["own_units"][:, 6].sum() > 0) == finished
    if not finished:
        assert [round(p * 120) for p in obs["own_buildings"][:3, 5]] == [44, 44, 44]
        assert round(obs["globals"][0] * 2000) == 2
