import subprocess
import sys
import textwrap

import pytest

import quillmar_pybind as q

STATE_KEYS = [
    "tick", "player_slot", "resources", "game_over", "winner_slot", "finishing_ranks", "my_placement", "fow_grid",
    "explored_grid", "my_units", "my_buildings", "enemy_units", "enemy_buildings", "visible_stars",
    "resource_nodes", "visible_items", "items_collected", "world_width", "world_height",
]
VIEW_ATTRIBUTES = {
    q.PyUnit: ["id", "x", "y", "unit_type", "hp", "max_hp", "has_target", "attack_moving", "attack_cooldown", "stance",
               "owner", "facing", "target_id", "dest_x", "dest_y"],
    q.PyBuilding: ["id", "x", "y", "kind", "hp", "max_hp", "spawn_toggle", "spawn_progress", "upgrades", "is_own",
                   "owner"],
    q.PyStar: ["id", "x", "y", "hp", "max_hp", "tier", "is_aggroed"],
    q.PyResourceNode: ["x", "y", "richness", "control", "owner_player_id", "contested"],
    q.PyDroppedItem: ["id", "x", "y", "description"],
}


def pack(cells):
    out = [0] * ((len(cells) + 7) // 8)
    for i, c in enumerate(cells):
        if c:
            out[i // 8] |= 1 << (i % 8)
    return out


def fought_to_a_win():
    """Seat 0 attack-moves its three units onto seat 1's, which are halted every tick."""
    env = q.QuillmarEnv(1, win_condition="units", starting_units=3, no_fow=True)
    env.reset(seed=1, return_obs=False)
    target = env.get_state(1)["my_units"][0]
    env.submit_actions(0, [(2, target.x / 2500, target.y / 2500, 0)] * 3, [])
    for _ in range(5000):
        env.submit_actions(1, [(3, 0, 0, 0)] * 3, [])
        done, info = env.step_submitted()
        if done:
            return env, info
    raise AssertionError("no winner")


def test_state_keys_and_defaults():
    env = q.QuillmarEnv(1)
    env.reset(seed=3, return_obs=False)
    state = env.get_state()
    assert list(state) == STATE_KEYS
    assert state == {**env.get_state(0), "my_units": state["my_units"], "my_buildings": state["my_buildings"],
                     "enemy_units": state["enemy_units"], "enemy_buildings": state["enemy_buildings"],
                     "visible_stars": state["visible_stars"], "resource_nodes": state["resource_nodes"],
                     "visible_items": state["visible_items"]}
    assert state["finishing_ranks"] == [] and state["my_placement"] == -1 and state["winner_slot"] == -1
    assert state["world_width"] == 2500.0 and state["world_height"] == 2500.0
    assert state["fow_grid"] == pack(env.fow(0)) and len(state["fow_grid"]) == 1954
    assert all(b.is_own and b.owner == 0 and b.max_hp in (800, 1500) for b in state["my_buildings"])


def test_enemy_fields_are_hidden():
    env = q.QuillmarEnv(1, win_condition="units", starting_units=2, no_fow=True, ai_seats=[])
    env.reset(return_obs=False)
    env.step([], [], [(1, 0.5, 0.5, 0), (3, 0, 0, 0)], [])
    mine = env.get_state(1)["my_units"][0]
    assert mine.dest_x == 1250.0 and mine.has_target and mine.owner == 1
    seen = env.get_state(0)["enemy_units"]
    assert len(seen) == 2
    u = next(v for v in seen if v.id == mine.id)
    assert (u.target_id, u.dest_x, u.dest_y, u.stance, u.attack_cooldown, u.has_target) == (-1, -1.0, -1.0, 0, 0, False)
    assert u.owner == 1 and u.facing == mine.facing and u.max_hp in (60, 100)

    buildings = q.QuillmarEnv(1, no_fow=True)
    buildings.reset(return_obs=False)
    buildings.step([], [(1, 1), (1, 1)], [], [])
    enemy = buildings.get_state(1)["enemy_buildings"]
    assert enemy and all(b.upgrades == [0] * 6 and not b.is_own and not b.spawn_toggle for b in enemy)
    assert buildings.get_state(0)["my_buildings"][0].spawn_toggle


def test_fog_hides_enemies():
    env = q.QuillmarEnv(1)
    env.reset(seed=2, return_obs=False)
    state = env.get_state(0)
    assert state["enemy_buildings"] == [] and len(state["resource_nodes"]) == len(env.map_info()["resource_nodes"])


@pytest.mark.parametrize("seat", [8, 300])
def test_seats_beyond_the_tables_are_faults(seat):
    env = q.QuillmarEnv(1)
    env.reset(return_obs=False)
    with pytest.raises(BaseException) as err:
        env.get_state(seat)
    assert not isinstance(err.value, Exception)
    env.get_state(0)  # still usable


def test_seat_not_in_play():
    env = q.QuillmarEnv(1)
    env.reset(return_obs=False)
    state = env.get_state(5)
    assert state["my_units"] == [] and state["my_buildings"] == [] and state["player_slot"] == 5
    assert state["fow_grid"] == [] and len(state["enemy_buildings"]) == 16


def test_views_are_read_only_records():
    env = q.QuillmarEnv(1, win_condition="units", starting_units=1, no_fow=True)
    env.reset(return_obs=False)
    state = env.get_state()
    samples = {q.PyUnit: state["my_units"][0], q.PyResourceNode: state["resource_nodes"][0],
               q.PyStar: state["visible_stars"][0]}
    for cls, attrs in VIEW_ATTRIBUTES.items():
        assert cls.__module__ == "builtins"
        assert getattr(cls, "__text_signature__", None) is None
        with pytest.raises(TypeError):
            cls()
        assert [a for a in vars(cls) if not a.startswith("__")] == attrs
        if cls in samples:
            with pytest.raises(AttributeError):
                setattr(samples[cls], attrs[0], 1)
    assert q.PyUnit.owner.__doc__.startswith("Owning player slot (0-based). Real owner even for enemy units, so\n")
    assert q.PyResourceNode.__doc__ == "A resource node. Always visible (nodes appear on everyone's minimap)."
    assert env.get_state()["my_units"][0] is not state["my_units"][0]


def test_outcome_after_a_win_and_repeat_after_done():
    env, info = fought_to_a_win()
    assert info["result"] == "p0_wins" and info["game_num"] == 1
    assert info["rewards"] == [100.0, -100.0] and info["bankrolls"] == [1100, 900]
    for seat, place in ((0, 1), (1, 2)):
        state = env.get_state(seat)
        assert state["game_over"] and state["winner_slot"] == 0
        assert state["finishing_ranks"] == [1, 2] and state["my_placement"] == place
    done, again = env.step_direct([])
    assert done and again == info
    obs = env.get_obs(0)["globals"]
    assert abs(obs[2] - 1.1) < 1e-6 and (obs[3], obs[4], obs[5]) == (0.0, 1.0, 0.0)


class Reenter:
    """A number whose conversion calls back into the environment."""

    def __init__(self, env, call):
        self.env, self.call, self.error = env, call, None

    def _reenter(self):
        try:
            self.call(self.env)
        except RuntimeError as e:
            self.error = str(e)

    def __float__(self):
        self._reenter()
        return 0.5

    def __index__(self):
        self._reenter()
        return 1


@pytest.mark.parametrize("call, text", [
    (lambda e: e.step_direct([]), "Already borrowed"),
    (lambda e: e.get_obs(0), "Already mutably borrowed"),
    (lambda e: e.get_state(0), "Already mutably borrowed"),
])
@pytest.mark.parametrize("as_index", [False, True])
def test_reentry_from_a_row(call, text, as_index):
    env = q.QuillmarEnv(1, win_condition="units", starting_units=1, no_fow=True)
    env.reset(return_obs=False)
    number = Reenter(env, call)
    env.step([(number, 0.5, 0.5, 0) if as_index else (1, number, 0.5, 0)], [], [], [])
    assert number.error == text
    assert env.get_state()["my_units"][0].dest_x == 1250.0
    env.step([], [], [], [])


def test_without_numpy():
    code = textwrap.dedent("""
        import sys
        sys.modules["numpy"] = None
        import quillmar_pybind as q
        env = q.QuillmarEnv(1, builtin_ai=True)
        assert env.reset(return_obs=False) is None
        done, info = env.step_direct([])
        env.submit_actions(0, [], [])
        env.step_submitted()
        assert env.get_state()["tick"] == 2
        try:
            env.get_obs(0)
        except ImportError:
            print("ok")
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={**__import__("os").environ})
    assert out.stdout.strip() == "ok"
