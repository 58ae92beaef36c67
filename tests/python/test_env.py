import json
import math
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import quillmar_pybind as q

OBS_SHAPES = {
    "own_units": lambda m: (m, 7),
    "own_buildings": lambda m: (8, 13),
    "enemy_units": lambda m: (8, m, 7),
    "enemy_buildings": lambda m: (8, 8, 13),
    "globals": lambda m: (11,),
    "resource_nodes": lambda m: (32, 5),
    "stars": lambda m: (16, 5),
    "dropped_items": lambda m: (32, 5),
}


def units_env(n=5, **kw):
    """Seats with n starting units each, no fog, no AI: rows are easy to address."""
    kw.setdefault("no_fow", True)
    env = q.QuillmarEnv(1, win_condition="units", starting_units=n, **kw)
    env.reset(seed=1, return_obs=False)
    return env


def idle(env, ticks=1):
    for _ in range(ticks):
        env.step_direct([])


# --- construction --------------------------------------------------------------


def test_signature_and_doc():
    assert q.QuillmarEnv.__text_signature__.startswith("(num_games, flat_terrain=False")
    assert q.QuillmarEnv.__doc__.startswith("RL training environment")
    assert "0.8.0" in q.QuillmarEnv.__doc__


@pytest.mark.parametrize("given, rows", [(0, 16), (3, 16), (16, 16), (17, 17), (512, 512), (5000, 4096)])
def test_max_units_clamp(given, rows):
    env = q.QuillmarEnv(1, max_units=given)
    assert env.max_units() == rows
    obs, _ = env.reset()
    assert obs["own_units"].shape == (rows, 7)


@pytest.mark.parametrize("given, seats", [(0, 2), (1, 2), (3, 3), (8, 8), (100, 8)])
def test_seat_count_clamp(given, seats):
    env = q.QuillmarEnv(1, num_players=given)
    env.reset(return_obs=False)
    _, info = env.step_direct([])
    assert len(info["bankrolls"]) == seats


@pytest.mark.parametrize("kwargs, match", [
    (dict(win_condition="Units", starting_units=3), r"^starting_units > 0 clears all buildings"),
    (dict(starting_units=3), r"^starting_units > 0 clears all buildings, so win_condition='buildings' ends at tick ~1 with nobody owning a building; pair starting_units with win_condition='units'$"),
    (dict(win_condition="units"), r"^win_condition='units' requires starting_units > 0: no player owns a unit at tick 0, so the game would be an instant draw$"),
    (dict(resource_nodes=1001), r"^resource_nodes must be at most 1000$"),
    (dict(star_count=1001), r"^star_count must be at most 1000$"),
    (dict(win_condition="units", resource_nodes=5000), r"^win_condition='units' requires"),
])
def test_construction_value_errors(kwargs, match):
    with pytest.raises(ValueError, match=match):
        q.QuillmarEnv(1, **kwargs)


def test_construction_accepts():
    q.QuillmarEnv(1, win_condition="units", starting_units=4)
    q.QuillmarEnv(0, resource_nodes=1000, star_count=1000, base_income=-5, starting_resources=-3, ai_seats=(0, 9))
    q.QuillmarEnv(1, flat_terrain=np.bool_(True))


@pytest.mark.parametrize("kwargs, error, match", [
    (dict(flat_terrain=1), TypeError, "flat_terrain"),
    (dict(builtin_ai=None), TypeError, "builtin_ai"),
    (dict(win_condition=3), TypeError, "win_condition"),
    (dict(ai_seats="01"), TypeError, r"Can't extract `str` to `Vec`"),
    (dict(ai_seats=[0, -1]), OverflowError, ""),
    (dict(star_count=2**32), OverflowError, ""),
    (dict(starting_resources=2**31), OverflowError, ""),
    (dict(num_players=-1), OverflowError, ""),
])
def test_construction_conversion_errors(kwargs, error, match):
    with pytest.raises(error, match=match):
        q.QuillmarEnv(1, **kwargs)


def test_first_bad_parameter_is_reported():
    with pytest.raises(TypeError, match="flat_terrain"):
        q.QuillmarEnv(1, flat_terrain=1, no_fow=1)
    with pytest.raises(OverflowError):
        q.QuillmarEnv(-1, flat_terrain=1)


# --- before reset ----------------------------------------------------------------


@pytest.mark.parametrize("call", [
    lambda e: e.step([], [], [], []),
    lambda e: e.step_direct([]),
    lambda e: e.step_submitted(),
    lambda e: e.submit_actions(0, [], []),
    lambda e: e.get_obs(0),
    lambda e: e.get_state(),
    lambda e: e.map_info(),
    lambda e: e.terrain_at(1.0, 1.0),
    lambda e: e.fow(0),
])
def test_calls_before_reset(call):
    env = q.QuillmarEnv(1)
    with pytest.raises(RuntimeError, match=r"^call reset\(\) first$"):
        call(env)


def test_answers_before_reset():
    env = q.QuillmarEnv(1, max_units=20)
    assert env.max_units() == 20
    assert env.max_buildings() == 8 and q.QuillmarEnv.max_buildings() == 8
    assert env.start_recording() is None and env.stop_recording() is None
    with pytest.raises(ValueError, match=r"^unknown command type: 'bogus'$"):
        env.step_direct([{"type": "bogus"}])
    with pytest.raises(RuntimeError, match="reset"):
        env.step_direct([{"type": "halt", "unit_id": 1}])


# --- seats and handicap ------------------------------------------------------------


@pytest.mark.parametrize("kwargs, resources, income", [
    (dict(), [200, 200], [0, 0]),
    (dict(builtin_ai=True), [200, 300], [0, 4]),
    (dict(builtin_ai=True, builtin_ai_handicap=False), [200, 200], [0, 0]),
    (dict(builtin_ai=True, ai_seats=[0]), [300, 200], [4, 0]),
    (dict(builtin_ai=True, ai_seats=[0, 1]), [300, 300], [4, 4]),
    (dict(builtin_ai=True, num_players=3), [200, 200, 200], [0, 0]),
    (dict(base_income=7, builtin_ai=True, ai_seats=[0]), [300, 200], [4, 7]),
    (dict(base_income=7), [200, 200], [7, 7]),
])
def test_handicap(tmp_path, kwargs, resources, income):
    """Seats start with the handicap's resources, and the replay header states what seats 0 and 1 were given."""
    env = q.QuillmarEnv(1, **kwargs)
    env.reset(return_obs=False)
    assert [env.get_state(s)["resources"] for s in range(len(resources))] == resources
    assert env.save_replay(str(tmp_path / "r.json"), "{}")
    replay = json.loads((tmp_path / "r.json").read_bytes())
    assert replay["base_income"] == income
    assert replay["extra_starting_resources"] == [r - 200 for r in resources[:2]]


@pytest.mark.parametrize("kwargs, ai", [
    (dict(), []),
    (dict(builtin_ai=True), [1]),
    (dict(num_players=3), [1, 2]),
    (dict(num_players=3, ai_seats=[]), []),
    (dict(ai_seats=[0]), [0]),
    (dict(ai_seats=(0, 9)), [0]),
])
def test_seat_rule(kwargs, ai):
    env = q.QuillmarEnv(1, **kwargs)
    env.reset(return_obs=False)
    n = len(env.step_direct([])[1]["ranks"])
    for seat in range(n):
        if seat in ai:
            with pytest.raises(ValueError, match=rf"^seat {seat} is builtin-AI-driven; construct with ai_seats to control it$"):
                env.submit_actions(seat, [], [])
        else:
            env.submit_actions(seat, [], [])


def test_ai_seat_lists_are_not_read():
    env = q.QuillmarEnv(1, builtin_ai=True)
    env.reset(return_obs=False)
    env.step([], [], ["junk"], ["junk"])
    env.step_direct([], [{"type": "bogus"}])
    both = q.QuillmarEnv(1, ai_seats=[0, 1])
    both.reset(return_obs=False)
    both.step(["junk"], ["junk"], ["junk"], ["junk"])
    both.step_direct([{"type": "bogus"}], [{"type": "bogus"}])


def test_step_takes_lists_only():
    env = q.QuillmarEnv(1)
    env.reset(return_obs=False)
    with pytest.raises(TypeError, match="ba1"):
        env.step([], [], [], ())


# --- action rows -------------------------------------------------------------------


def own(env, seat=0):
    return env.get_state(seat)["my_units"]


@pytest.mark.parametrize("row, dest", [
    ((1, 0.5, 0.25, 0), (1250.0, 625.0)),
    ((1, 1.7, -3.0, 0), (2500.0, 0.0)),
    ((1, math.nan, 0.5, 0), (0.0, 1250.0)),
    ((1, math.inf, -math.inf, 0), (2500.0, 0.0)),
])
def test_move_rows(row, dest):
    # The same order given in world units, for the engine's own handling of targets.
    by_dict = units_env()
    by_dict.step_direct([{"type": "move", "unit_id": own(by_dict)[0].id, "x": dest[0], "y": dest[1]}])
    env = units_env()
    env.step([row], [], [], [])
    u = own(env)[0]
    assert (u.dest_x, u.dest_y) == (own(by_dict)[0].dest_x, own(by_dict)[0].dest_y)
    assert all(v.dest_x == -1.0 for v in own(env)[1:])


def test_rows_that_do_nothing():
    env = units_env()
    before = [(u.dest_x, u.target_id, u.attack_moving) for u in own(env)]
    env.step([(4, 0, 0, 0), (4, 0, 0, -5), (5, 0.1, 0.1, 0), (0, 0.1, 0.1, 0), (-1, 0.3, 0.3, 0)], [], [], [])
    assert [(u.dest_x, u.target_id, u.attack_moving) for u in own(env)] == before


def test_attack_unit_and_halt_rows():
    env = units_env()
    enemy = env.get_state()["enemy_units"][0].id
    env.step([(4, 0, 0, enemy), (1, 0.5, 0.5, 0)], [], [], [])
    units = own(env)
    assert units[0].target_id == enemy
    assert units[1].has_target
    env.step([(0, 0, 0, 0), (3, 0, 0, 0)], [], [], [])
    assert not own(env)[1].has_target


def test_attack_move_rows_group_by_point():
    env = units_env()
    env.start_recording()
    env.reset(seed=1, return_obs=False)
    rows = [(2, 0.5, 0.5, 0), (2, 0.5, 0.25, 0), (2, 0.5, 0.5, 0), (1, 0.1, 0.1, 0)]
    env.step(rows, [], [], [])
    assert [u.attack_moving for u in own(env)[:4]] == [True, True, True, False]


def test_row_errors_and_free_rows():
    env = units_env(3)
    # Rows past the seat's three units are free and never read.
    env.step([(0, 0, 0, 0)] * 3 + ["junk", object()], [], [], [])
    with pytest.raises(TypeError):
        env.step(["junk"], [], [], [])
    with pytest.raises(ValueError, match=r"^expected tuple of length 4, but got tuple of length 3$"):
        env.step([(1, 0.5, 0.5)], [], [], [])
    with pytest.raises(TypeError):
        env.step([(1.0, 0.5, 0.5, 0)], [], [], [])
    with pytest.raises(OverflowError):
        env.step([(1, 0.5, 0.5, 2**31)], [], [], [])
    # An error leaves nothing queued: the valid first row was not applied.
    tick = env.get_state()["tick"]
    with pytest.raises(ValueError):
        env.step([(1, 0.5, 0.5, 0), (1, 0.5, 0.5)], [], [], [])
    assert env.get_state()["tick"] == tick
    assert own(env)[0].dest_x == -1.0


def test_rows_beyond_max_units_are_ignored():
    env = units_env(20, max_units=16)
    env.step([(0, 0, 0, 0)] * 16 + [(1, 0.5, 0.5, 0)] * 4, [], [], [])
    assert all(u.dest_x == -1.0 for u in own(env))


def test_building_rows():
    env = q.QuillmarEnv(1)
    env.reset(return_obs=False)
    buildings = env.get_state()["my_buildings"]
    assert len(buildings) == 8
    env.step([], [(1, 0), (0, 7), (-1, 0)] + [(0, 0)] * 5 + ["junk", "more"], [], [])
    toggles = [b.spawn_toggle for b in env.get_state()["my_buildings"]]
    assert toggles == [True] + [False] * 7
    with pytest.raises(ValueError, match=r"^expected tuple of length 2, but got tuple of length 3$"):
        env.step([], [(1, 0, 0)], [], [])
    with pytest.raises(TypeError):
        env.step([], [[1, 0]], [], [])


def test_four_external_seats_use_their_own_rows():
    env = units_env(2, num_players=4, ai_seats=[])
    env.step([], [], [(1, 0.1, 0.2, 0)], [])
    for seat in (1, 2, 3):
        units = own(env, seat)
        assert (units[0].dest_x, units[0].dest_y) == (250.0, 500.0)
        assert units[1].dest_x == -1.0
    assert own(env, 0)[0].dest_x == -1.0


# --- submit_actions ---------------------------------------------------------------------


def test_submit_actions_errors():
    env = q.QuillmarEnv(1, builtin_ai=True)
    with pytest.raises(RuntimeError, match="reset"):
        env.submit_actions(5, [], [])
    env.reset(return_obs=False)
    with pytest.raises(ValueError, match=r"^player_idx 2 out of range \(num_players=2\)$"):
        env.submit_actions(2, [], [])
    with pytest.raises(ValueError, match=r"^seat 1 is builtin-AI-driven; construct with ai_seats to control it$"):
        env.submit_actions(1, [], [])
    with pytest.raises(OverflowError):
        env.submit_actions(-1, [], [])
    with pytest.raises(TypeError, match="unit_actions"):
        env.submit_actions(0, (), [])


def test_submitted_rows_order_keep_and_drop():
    env = units_env()
    env.submit_actions(0, [(1, 0.1, 0.1, 0)], [])
    env.submit_actions(0, [(1, 0.2, 0.2, 0)], [])
    with pytest.raises(ValueError):
        env.submit_actions(0, [(1, 0.9, 0.9, 0), (1, 0.5)], [])  # leaves the queue as it was
    env.step([], [], [], [])  # does not touch the submissions
    assert own(env)[0].dest_x == -1.0
    env.step_submitted()
    assert own(env)[0].dest_x == 500.0
    env.submit_actions(1, [(1, 0.3, 0.3, 0)], [])
    env.reset(seed=1, return_obs=False)
    env.step_submitted()
    assert own(env, 1)[0].dest_x == -1.0


# --- observation -----------------------------------------------------------------------


def test_observation_layout_and_fresh_arrays():
    env = q.QuillmarEnv(2, max_units=16)
    obs0, obs1 = env.reset()
    for obs in (obs0, obs1, env.get_obs(0)):
        assert list(obs) == list(OBS_SHAPES)
        for key, shape in OBS_SHAPES.items():
            a = obs[key]
            assert a.dtype == np.float32 and a.shape == shape(16) and a.flags.c_contiguous, key
    again = env.get_obs(0)
    for key in OBS_SHAPES:
        assert not np.shares_memory(obs0[key], again[key])
        np.testing.assert_array_equal(obs0[key], again[key])
    obs0["globals"][:] = 99
    assert env.get_obs(0)["globals"][2] == 1.0
    with pytest.raises(ValueError, match=r"^player_idx 8 out of range \(num_players=2\)$"):
        env.get_obs(8)


def test_observation_values_after_reset():
    env = q.QuillmarEnv(3, num_players=3)
    obs, _ = env.reset(seed=4)
    assert not obs["own_units"].any()
    b = obs["own_buildings"]
    assert (b[:, 6] == 1).all() and (b[:, 3] == 1).all()
    np.testing.assert_allclose(obs["globals"], [0.1, 0, 1, 1, 0, 0, 0, 0, 3 * 0.125, 0, 0], rtol=1e-6)
    assert env.get_obs(2)["globals"][7] == np.float32(2 / 7)
    assert not obs["enemy_buildings"][0].any()
    nodes = obs["resource_nodes"]
    n = len(env.map_info()["resource_nodes"])
    assert (nodes[:n, 4] == -1).all() and (nodes[n:] == [0, 0, 0, 0, -1]).all()
    stars = obs["stars"]
    assert (stars[: len(env.get_state()["visible_stars"]), 4] == 1).all()


def test_starting_units_rows():
    env = units_env(5)
    obs = env.get_obs(0)
    units = own(env)
    assert (obs["own_units"][:5, 6] == 1).all() and not obs["own_units"][5:].any()
    np.testing.assert_allclose(obs["own_units"][0, :2], [units[0].x / 2500, units[0].y / 2500], rtol=1e-6)
    assert not obs["own_buildings"].any()
    assert (obs["enemy_units"][1, :5, 6] == 1).all() and not obs["enemy_units"][[0, 2, 3, 4, 5, 6, 7]].any()


def test_enemy_bank_truncation():
    env = units_env(20, max_units=16)
    obs = env.get_obs(0)
    assert (obs["enemy_units"][1, :, 6] == 1).all()
    assert obs["globals"][9] == 4 and obs["globals"][10] == 0
    enemies = env.get_state()["enemy_units"]
    np.testing.assert_allclose(obs["enemy_units"][1, 15, 0], enemies[15].x / 2500, rtol=1e-6)


def test_stars_shown_unseen_items_absent():
    env = q.QuillmarEnv(1)
    obs, _ = env.reset(seed=2)
    assert len(env.get_state()["visible_stars"]) < (obs["stars"][:, 4] == 1).sum()
    assert not obs["dropped_items"].any()


def test_node_control_for_both_seats():
    env = units_env(5)
    node = env.map_info()["resource_nodes"][0]
    target = (1, node["x"] / 2500, node["y"] / 2500, 0)
    for _ in range(600):
        env.step([target] * 5, [], [], [])
        if env.get_state()["resource_nodes"][0].owner_player_id == 0:
            break
    r0, r1 = env.get_obs(0)["resource_nodes"][0], env.get_obs(1)["resource_nodes"][0]
    assert (r0[3], r0[4]) == (1, 0) and (r1[3], r1[4]) == (-1, 0)
    s0, s1 = env.get_state(0)["resource_nodes"][0], env.get_state(1)["resource_nodes"][0]
    assert (s0.control, s0.owner_player_id, s1.control, s1.owner_player_id) == (1, 0, -1, 0)


def test_games_remaining_global():
    assert q.QuillmarEnv(0).reset()[0]["globals"][3] == 0
    assert q.QuillmarEnv(4).reset()[0]["globals"][3] == 1


# --- map queries -----------------------------------------------------------------------


def test_map_queries():
    env = q.QuillmarEnv(1, num_players=3)
    env.reset(seed=5, return_obs=False)
    info = env.map_info()
    assert list(info) == ["world_width", "world_height", "cell_size", "grid_width", "grid_height", "terrain",
                          "spawn_positions", "resource_nodes"]
    w, h = info["grid_width"], info["grid_height"]
    assert (w, h) == (125, 125) and len(info["terrain"]) == w * h and len(info["spawn_positions"]) == 3
    names = ["ground", "hill", "mountain", "slope"]
    t = info["terrain"]
    assert env.terrain_at(-5, -5) == names[t[0]]
    assert env.terrain_at(2499.9, 2499.9) == names[t[124 * w + 124]]
    assert env.terrain_at(x=30.0, y=50.0) == names[t[2 * w + 1]]
    for x, y in [(-25, 10), (2500, 10), (10, 2500), (1e30, 5)]:
        assert env.terrain_at(x, y) == "ground"
    assert env.terrain_at(math.nan, math.nan) == names[t[0]]
    with pytest.raises(TypeError, match="x"):
        env.terrain_at("a", 1)
    fog = env.fow(0)
    assert len(fog) == w * h and set(fog) == {0, 1}
    assert env.fow(5) == [1] * (w * h)
    for seat in (8, 256):
        with pytest.raises(BaseException) as err:
            env.fow(seat)
        assert not isinstance(err.value, Exception)


def test_no_fow_sees_everything():
    env = q.QuillmarEnv(1, no_fow=True)
    env.reset(return_obs=False)
    assert set(env.fow(0)) == {1}
    env.step_direct([])
    assert set(env.fow(1)) == {1}


def test_method_signatures():
    expected = {
        "reset": "($self, seed=None, return_obs=True)", "step": "($self, ua0, ba0, ua1, ba1)",
        "step_direct": "($self, p0_cmds, p1_cmds=None)",
        "submit_actions": "($self, player_idx, unit_actions, building_actions)", "step_submitted": "($self)",
        "get_obs": "($self, player_idx)", "get_state": "($self, player_idx=0)", "map_info": "($self)",
        "terrain_at": "($self, x, y)", "fow": "($self, player_idx)", "max_units": "($self)", "max_buildings": "()",
        "start_recording": "($self)", "stop_recording": "($self)",
    }
    for name, sig in expected.items():
        assert getattr(q.QuillmarEnv, name).__text_signature__ == sig, name
    assert isinstance(vars(q.QuillmarEnv)["max_buildings"], staticmethod)
