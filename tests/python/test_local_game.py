"""LocalGame: construction, observation, commands, folds, queries, finishing
places, the mulligan, ai_bet_action and the re-entry guard."""
import json
import math
import re

import pytest

import quillmar_pybind as q
from quillmar_pybind import LocalGame

UNITS_TEXT = (
    "LocalGame does not support win_condition='units' (it cannot pre-place units, so the game is an "
    "instant draw); use QuillmarEnv(win_condition='units', starting_units=N) for skirmishes"
)


def internal_fault(call):
    """Runs `call`, which must raise the module's internal fault: derived from
    BaseException alone, so `except Exception` lets it through."""
    try:
        call()
    except Exception:  # noqa: BLE001 - the point is that this does not catch it
        pytest.fail("an internal fault was caught by except Exception")
    except BaseException as e:  # noqa: BLE001
        assert type(e).__name__ == "InternalFault" and type(e).__bases__ == (BaseException,)
        return e
    pytest.fail("no internal fault")


def obs(game, seat=0):
    return json.loads(game.observe(seat))


def own_unit(game, seat=0):
    return obs(game, seat)["my_units"][0]


@pytest.fixture
def with_unit():
    """A flat two-seat match in which seat 0 has produced its first Square."""
    game = LocalGame(2, seed=3, flat_terrain=True, starting_resources=5000)
    producer = obs(game)["my_buildings"][0]
    game.submit(0, [{"type": "toggle_spawn", "building_id": producer["id"], "on": True}])
    for _ in range(200):
        game.step()
        if obs(game)["my_units"]:
            break
    assert obs(game)["my_units"], "no unit produced"
    # Production off again, so the unit stays the only one.
    game.submit(0, [{"type": "toggle_spawn", "building_id": producer["id"], "on": False}])
    game.step()
    return game


# --- construction ------------------------------------------------------------


@pytest.mark.parametrize("raw, seats", [(0, 2), (1, 2), (2, 2), (5, 5), (8, 8), (12, 8)])
def test_seat_count_clamps(raw, seats):
    game = LocalGame(raw)
    assert game.num_players == seats
    assert len(game.mulligan_hands()) == seats
    assert len(game.finishing_ranks()) == seats


def test_num_players_is_read_only():
    game = LocalGame(2)
    with pytest.raises(AttributeError):
        game.num_players = 3


def test_units_win_condition_is_refused_exactly():
    with pytest.raises(ValueError) as e:
        LocalGame(2, win_condition="units")
    assert str(e.value) == UNITS_TEXT
    for other in ["Units", "buildings", "anything", ""]:
        assert LocalGame(2, win_condition=other).is_over() is False


@pytest.mark.parametrize(
    "kwargs, error, name",
    [
        ({"flat_terrain": 1}, TypeError, "flat_terrain"),
        ({"no_fow": 0}, TypeError, "no_fow"),
        ({"ai_seats": "01"}, TypeError, "ai_seats"),
        ({"win_condition": 3}, TypeError, "win_condition"),
        ({"seed": 1.5}, TypeError, "seed"),
        ({"seed": -1}, OverflowError, None),
        ({"seed": 2**64}, OverflowError, None),
        ({"star_count": 2**32}, OverflowError, None),
        ({"starting_resources": 2**31}, OverflowError, None),
        ({"ai_seats": [0, -1]}, OverflowError, None),
    ],
)
def test_construction_argument_errors(kwargs, error, name):
    with pytest.raises(error) as e:
        LocalGame(2, **kwargs)
    if name is not None:
        assert str(e.value).startswith(f"argument '{name}': ")


def test_every_argument_converted_before_the_units_check():
    # A bad later argument is reported before the win condition is looked at.
    with pytest.raises(TypeError, match="no_fow"):
        LocalGame(2, win_condition="units", no_fow=1)
    # The units check comes before the bounds of the counts.
    with pytest.raises(ValueError, match="win_condition='units'"):
        LocalGame(2, win_condition="units", resource_nodes=5000)


@pytest.mark.parametrize("key", ["resource_nodes", "star_count"])
def test_generated_counts_are_bounded(key):
    LocalGame(2, **{key: 1000})
    with pytest.raises(ValueError) as e:
        LocalGame(2, **{key: 1001})
    assert str(e.value) == f"{key} must be at most 1000"


def test_resource_nodes_and_stars_reach_the_map():
    game = LocalGame(2, resource_nodes=3, star_count=2, no_fow=True)
    assert len(game.map_info()["resource_nodes"]) == 3
    assert len(obs(game)["resource_nodes"]) == 3
    # star_count asks for that many Weak spots and none of the other tiers.
    assert [s["tier"] for s in obs(game)["stars"]] == [0, 0]
    assert obs(LocalGame(2, star_count=0, no_fow=True))["stars"] == []


def test_starting_resources_reach_the_observation():
    assert obs(LocalGame(2, starting_resources=777))["resources"] == 777
    assert obs(LocalGame(2, starting_resources=None))["resources"] == 200


def test_every_parameter_by_position_and_keyword():
    by_position = LocalGame(3, 9, [1], True, False, 4, 2, "buildings", 300, True)
    by_keyword = LocalGame(num_players=3, seed=9, ai_seats=[1], flat_terrain=True, symmetric_map=False,
                           resource_nodes=4, star_count=2, win_condition="buildings", starting_resources=300,
                           no_fow=True)
    assert by_position.observe(0) == by_keyword.observe(0)
    assert by_position.map_info() == by_keyword.map_info()


def test_symmetric_map_only_for_two_seats():
    def spawns(n, sym):
        return LocalGame(n, seed=11, symmetric_map=sym).map_info()["spawn_positions"]

    (ax, ay), (bx, by) = spawns(2, True)
    assert (ax + bx, ay + by) == pytest.approx((2500.0, 2500.0))
    assert spawns(3, True) == spawns(3, False)


SIGNATURES = {
    "step": "($self, folded=...)",
    "submit": "($self, player_idx, commands)",
    "observe": "($self, player_idx)",
    "fow": "($self, player_idx)",
    "map_info": "($self)",
    "is_over": "($self)",
    "is_defeated": "($self, player_idx)",
    "winner_slot": "($self)",
    "current_tick": "($self)",
    "finishing_ranks": "($self, folded=...)",
    "mulligan_deal": "($self)",
    "mulligan_hands": "($self)",
    "mulligan_reroll": "($self, seat, indices)",
    "mulligan_apply": "($self)",
}


def test_signatures_and_docs():
    assert LocalGame.__text_signature__ == (
        '(num_players, seed=0, ai_seats=..., flat_terrain=False, symmetric_map=False, resource_nodes=None, '
        'star_count=None, win_condition="buildings", starting_resources=None, no_fow=False)'
    )
    assert LocalGame.__doc__.startswith("Offline 2-to-8-seat match for bots")
    assert "`ai_seats` defaults to an empty list" in LocalGame.__doc__
    assert LocalGame.__module__ == "builtins"
    for name, signature in SIGNATURES.items():
        assert getattr(LocalGame, name).__text_signature__ == signature, name
    assert LocalGame.winner_slot.__doc__ == "Winning seat (0-based) or -1 (in progress, or mutual-KO draw)."
    assert q.ai_bet_action.__text_signature__ == (
        "(game, betting, actor, num_players, betting_round_num, action_seq_in_round, map_seed)"
    )


def test_registration_places():
    names = q.__all__
    assert names.index("LocalGame") < names.index("PyBettingState")
    assert names.index("ai_bet_action") == names.index("game_specs") + 1


# --- observe -----------------------------------------------------------------


def test_first_observation():
    game = LocalGame(2, seed=5)
    text = game.observe(0)
    assert ": " not in text and ", " not in text and "\n" not in text
    o = json.loads(text)
    assert o["tick"] == 0 and o["player_slot"] == 0
    assert [b["kind"] for b in o["my_buildings"]] == [0, 1, 2, 3, 4, 4, 4, 4]
    assert all(b["owner"] == 0 for b in o["my_buildings"])
    assert o["my_units"] == []
    assert o["resources"] == 200
    assert o["game_over"] is False
    assert o["winner_slot"] == -1
    assert json.loads(game.observe(1))["player_slot"] == 1


def test_same_arguments_same_observations():
    a, b = LocalGame(2, seed=77), LocalGame(2, seed=77)
    for _ in range(30):
        a.step()
        b.step()
    assert a.observe(0) == b.observe(0) and a.observe(1) == b.observe(1)


# --- submit ------------------------------------------------------------------


def test_move_clamps_to_the_world_and_nan_to_zero(with_unit):
    game = with_unit
    uid = own_unit(game)["id"]

    def dest_after(x, y):
        game.submit(0, [{"type": "move", "unit_id": uid, "x": x, "y": y}])
        game.step()
        u = own_unit(game)
        return u["dest_x"], u["dest_y"]

    edge = dest_after(2500.0, 600.0)
    assert dest_after(3000.0, 600.0) == edge
    assert dest_after(math.inf, 600.0) == edge
    assert dest_after(math.nan, 600.0) == (0.0, 600.0)
    assert dest_after(-math.inf, math.nan) == (0.0, 0.0)
    assert dest_after(700, 800) == (700.0, 800.0)  # ints are numbers too


def test_each_command_kind_is_seen_in_the_next_observation(with_unit):
    game = with_unit
    uid = own_unit(game)["id"]
    enemy = obs(game, 1)["my_buildings"][0]["id"]
    producer = obs(game)["my_buildings"][1]

    game.submit(0, [{"type": "attack_move", "unit_ids": [uid], "x": 900.0, "y": 900.0}])
    game.step()
    u = own_unit(game)
    assert u["attack_moving"] is True and (u["dest_x"], u["dest_y"]) == (900.0, 900.0)

    game.submit(0, [{"type": "halt", "unit_id": uid}])
    game.step()
    assert (own_unit(game)["dest_x"], own_unit(game)["attack_moving"]) == (-1.0, False)

    game.submit(player_idx=0, commands=[{"type": "attack_unit", "unit_id": uid, "target_id": enemy}])
    game.step()
    assert own_unit(game)["target_id"] == enemy

    game.submit(0, [{"type": "toggle_spawn", "building_id": producer["id"], "on": True},
                    {"type": "upgrade", "building_id": producer["id"], "upgrade": "WeaponDamage", "extra": 1}])
    game.step()
    after = next(b for b in obs(game)["my_buildings"] if b["id"] == producer["id"])
    assert after["spawn_toggle"] is True
    assert after["upgrades"][1] == 1


def test_commands_for_another_seat_and_unknown_ids_decode():
    game = LocalGame(2)
    game.submit(1, [{"type": "halt", "unit_id": 123456}, {"type": "attack_move", "unit_ids": [], "x": 1, "y": 1}])
    game.submit(0, [])
    assert game.step() == (False, -1)


MOVE = {"type": "move", "unit_id": 1, "x": 10.0, "y": 10.0}


@pytest.mark.parametrize(
    "command, error, text",
    [
        ({}, ValueError, "command missing 'type'"),
        ({"type": "move", "x": 1.0, "y": 1.0}, ValueError, "command missing 'unit_id'"),
        ({"type": "move", "unit_id": 1, "y": 1.0}, ValueError, "command missing 'x'"),
        ({"type": "move", "unit_id": 1, "x": 1.0}, ValueError, "command missing 'y'"),
        ({"type": "attack_move", "x": 1.0, "y": 1.0}, ValueError, "command missing 'unit_ids'"),
        ({"type": "attack_unit", "unit_id": 1}, ValueError, "command missing 'target_id'"),
        ({"type": "toggle_spawn", "building_id": 0}, ValueError, "command missing 'on'"),
        ({"type": "toggle_spawn", "on": True}, ValueError, "command missing 'building_id'"),
        ({"type": "upgrade", "building_id": 0}, ValueError, "command missing 'upgrade'"),
        ({"type": "upgrade", "building_id": 0, "upgrade": "armor"}, ValueError, "unknown upgrade: 'armor'"),
        ({"type": "dance"}, ValueError, "unknown command type: 'dance'"),
        ({"type": "Move", "unit_id": 1}, ValueError, "unknown command type: 'Move'"),
        ({"type": "attack_move", "unit_ids": "12", "x": 1.0, "y": 1.0}, TypeError,
         "key 'unit_ids': Can't extract `str` to `Vec`"),
        ({"type": "attack_move", "unit_ids": 12, "x": 1.0, "y": 1.0}, TypeError,
         "key 'unit_ids': 'int' object cannot be converted to 'Sequence'"),
        ({"type": "toggle_spawn", "building_id": 0, "on": 1}, TypeError,
         "key 'on': 'int' object cannot be converted to 'bool'"),
        ({"type": 5}, TypeError, "key 'type': 'int' object cannot be converted to 'str'"),
        ({"type": "halt", "unit_id": 1.0}, TypeError, None),
        ({"type": "move", "unit_id": 1, "x": "1", "y": 1.0}, TypeError, None),
        ({"type": "halt", "unit_id": -1}, OverflowError, None),
        ({"type": "halt", "unit_id": 2**32}, OverflowError, None),
        ({"type": "attack_move", "unit_ids": [1, -2], "x": 1.0, "y": 1.0}, OverflowError, None),
    ],
)
def test_submit_decoding_errors(command, error, text):
    game = LocalGame(2)
    with pytest.raises(error) as e:
        game.submit(0, [MOVE, command])
    if text is not None:
        assert str(e.value) == text
    elif error is TypeError:
        key = "unit_id" if "unit_id" in command and command["type"] == "halt" else "x"
        assert str(e.value).startswith(f"key '{key}': ")


def test_submit_argument_errors():
    game = LocalGame(2)
    with pytest.raises(TypeError, match="^argument 'commands': "):
        game.submit(0, (MOVE,))
    with pytest.raises(TypeError, match="^argument 'commands': "):
        game.submit(5, "move")  # the list is checked before the seat
    with pytest.raises(ValueError, match="^player_idx out of range$"):
        game.submit(2, [MOVE])
    with pytest.raises(ValueError, match="^player_idx out of range$"):
        game.submit(2**40, [])
    with pytest.raises(OverflowError):
        game.submit(-1, [])
    with pytest.raises(TypeError, match="'int' object cannot be converted to 'dict'"):
        game.submit(0, [5])


def test_a_failing_list_queues_nothing(with_unit):
    game = with_unit
    uid = own_unit(game)["id"]
    before = own_unit(game)
    with pytest.raises(ValueError):
        game.submit(0, [{"type": "move", "unit_id": uid, "x": 100.0, "y": 100.0}, {"type": "dance"}])
    game.step()
    assert own_unit(game)["dest_x"] == before["dest_x"] == -1.0


# --- folds -------------------------------------------------------------------


def test_a_fold_ends_a_two_seat_match_in_that_tick():
    game = LocalGame(2, seed=8)
    assert game.step(folded=[1]) == (True, 0)
    assert game.current_tick() == 1
    assert game.is_over() and game.winner_slot() == 0
    assert game.is_defeated(1) and not game.is_defeated(0)
    o = obs(game, 1)
    assert o["my_buildings"] == [] and o["game_over"] is True and o["winner_slot"] == 0
    for _ in range(3):
        assert game.step() == (True, 0)
        assert game.step(folded=[0, 1]) == (True, 0)
    assert game.current_tick() == 1
    assert game.finishing_ranks() == [1, 2]


@pytest.mark.parametrize("folded", [[5], [256], [2**64 - 1], []])
def test_folds_past_the_seat_count_change_nothing(folded):
    plain, folding = LocalGame(2, seed=4), LocalGame(2, seed=4)
    for _ in range(3):
        plain.step()
        assert folding.step(folded) == (False, -1)
    assert plain.observe(0) == folding.observe(0) and plain.observe(1) == folding.observe(1)


def test_fold_argument_errors():
    game = LocalGame(2)
    with pytest.raises(TypeError, match="^argument 'folded': "):
        game.step("1")
    with pytest.raises(OverflowError):
        game.step(folded=[-1])
    with pytest.raises(TypeError, match="^argument 'folded': "):
        game.finishing_ranks(folded="1")
    assert game.current_tick() == 0


def test_places_after_folds_at_different_ticks():
    three = LocalGame(3, seed=2)
    three.step(folded=[2])
    for _ in range(4):
        three.step(folded=[2])
    assert not three.is_over()
    assert three.step(folded=[2, 1]) == (True, 0)
    assert three.finishing_ranks() == [1, 2, 3]
    assert three.finishing_ranks(folded=[0]) == [3, 1, 2]  # a folded survivor never eliminated

    four = LocalGame(4, seed=2)
    four.step(folded=[3])
    four.step(folded=[3])
    assert four.finishing_ranks() == [1, 1, 1, 4]
    four.step(folded=[1, 2, 3])
    assert four.is_over() and four.winner_slot() == 0
    assert four.finishing_ranks() == [1, 2, 2, 4]
    assert four.finishing_ranks([7, 256]) == [1, 2, 2, 4]


def test_both_seats_folding_in_one_step_is_a_draw():
    game = LocalGame(2, seed=4)
    assert game.step(folded=[0, 1]) == (True, -1)
    assert (game.winner_slot(), game.finishing_ranks()) == (-1, [1, 1])
    assert game.step() == (True, -1) and game.current_tick() == 1


def test_places_of_folded_seats_still_on_the_board():
    game = LocalGame(2)
    assert game.finishing_ranks() == [1, 1]
    assert game.finishing_ranks(folded=[1]) == [1, 2]
    assert game.finishing_ranks(folded=[0, 1]) == [1, 1]


# --- queries -----------------------------------------------------------------


def test_fow_sizes_and_all_ones():
    game = LocalGame(2, seed=1)
    info = game.map_info()
    cells = info["grid_width"] * info["grid_height"]
    mine = game.fow(0)
    assert len(mine) == cells and set(mine) == {0, 1} and 0 < sum(mine) < cells
    for seat in range(2, 8):
        assert game.fow(seat) == [1] * cells
    revealed = LocalGame(3, seed=1, no_fow=True)
    for seat in range(8):
        assert revealed.fow(player_idx=seat) == [1] * cells
    revealed.step()
    assert revealed.fow(0) == [1] * cells


def test_is_defeated_by_seat():
    game = LocalGame(2)
    assert [game.is_defeated(s) for s in range(8)] == [False, False] + [True] * 6
    assert game.is_defeated(256) is True
    assert game.is_defeated(2**64 - 1) is True
    with pytest.raises(OverflowError):
        game.is_defeated(-1)


def test_map_info_keys_and_shapes():
    game = LocalGame(3, seed=6)
    info = game.map_info()
    assert list(info) == ["world_width", "world_height", "cell_size", "grid_width", "grid_height", "terrain",
                          "spawn_positions", "resource_nodes"]
    assert (info["world_width"], info["world_height"], info["cell_size"]) == (2500.0, 2500.0, 20.0)
    assert len(info["terrain"]) == info["grid_width"] * info["grid_height"]
    assert set(info["terrain"]) <= {0, 1, 2, 3}
    assert len(info["spawn_positions"]) == 3
    assert all(isinstance(p, tuple) and len(p) == 2 for p in info["spawn_positions"])
    assert all(list(n) == ["x", "y", "richness"] for n in info["resource_nodes"])
    assert set(LocalGame(2, flat_terrain=True).map_info()["terrain"]) == {0}


def test_tick_and_result_queries():
    game = LocalGame(2)
    assert (game.current_tick(), game.is_over(), game.winner_slot()) == (0, False, -1)
    assert game.step() == (False, -1)
    assert game.current_tick() == 1


def test_internal_faults_leave_the_object_usable():
    game = LocalGame(2)
    for call in [lambda: game.observe(8), lambda: game.fow(8), lambda: game.fow(256), lambda: game.observe(2**63)]:
        internal_fault(call)
    assert game.step() == (False, -1)


def test_a_seat_outside_the_match_sees_everything():
    game = LocalGame(2, seed=3)
    o = obs(game, 7)
    assert o["player_slot"] == 7 and o["my_buildings"] == [] and o["resources"] == 0
    assert len(o["enemy_buildings"]) == 16  # both seats' buildings, unfogged


# --- the mulligan ------------------------------------------------------------

UNIT_KINDS = {2, 3, 4, 5, 6, 10}
FLOAT_KINDS = {2, 3, 5, 6, 7, 8, 11, 14}
INT_KINDS = {4, 12, 13}


def test_before_the_deal():
    game, twin = LocalGame(3, seed=21), LocalGame(3, seed=21)
    assert game.mulligan_hands() == [[], [], []]
    assert game.mulligan_reroll(0, [0]) == []
    assert game.mulligan_deal() == twin.mulligan_deal()


def test_deals_are_per_seed_and_seats_are_independent():
    a, b, other = LocalGame(2, seed=9), LocalGame(2, seed=9), LocalGame(2, seed=10)
    hands = a.mulligan_deal()
    assert hands == b.mulligan_deal() == a.mulligan_hands()
    assert hands != other.mulligan_deal()
    assert [len(h) for h in hands] == [5, 5]
    rerolled = a.mulligan_reroll(0, [0, 1, 2, 3, 4])
    assert rerolled == a.mulligan_hands()[0]
    assert a.mulligan_hands()[1] == hands[1]
    assert a.mulligan_deal() != hands  # a second deal continues the streams


def test_reroll_order_repeats_and_bounds():
    game, twin = LocalGame(2, seed=13), LocalGame(2, seed=13)
    dealt = game.mulligan_deal()
    twin.mulligan_deal()
    hand = game.mulligan_reroll(0, [4, 7, 4])
    assert hand == twin.mulligan_reroll(seat=0, indices=[4, 4])
    assert len(hand) == 5 and hand[:4] == dealt[0][:4]
    assert game.mulligan_reroll(9, [0]) == []
    assert game.mulligan_reroll(2**64 - 1, [0]) == []
    assert game.mulligan_reroll(1, ()) == dealt[1]
    with pytest.raises(TypeError, match="^argument 'indices': "):
        game.mulligan_reroll(0, "01")
    with pytest.raises(OverflowError):
        game.mulligan_reroll(0, [-1])


def test_item_fields_follow_the_kind():
    game = LocalGame(8, seed=1)
    seen = set()
    for _ in range(30):
        for hand in game.mulligan_deal():
            for item in hand:
                assert list(item) == ["kind_id", "unit_type", "value_f", "value_i", "rarity"]
                kind = item["kind_id"]
                seen.add(kind)
                assert 0 <= kind <= 14 and 0 <= item["rarity"] <= 3
                assert isinstance(item["value_f"], float) and isinstance(item["value_i"], int)
                if kind in UNIT_KINDS:
                    assert item["unit_type"] in (0, 1, 2)
                else:
                    assert item["unit_type"] == 255
                if kind not in FLOAT_KINDS:
                    assert item["value_f"] == 0.0
                if kind not in INT_KINDS:
                    assert item["value_i"] == 0
                if kind == 12:
                    assert item["value_i"] > 0
    assert {0, 4, 12} <= seen


def test_apply_counts_every_item_each_time():
    game = LocalGame(2, seed=17)
    game.mulligan_apply()
    assert obs(game)["items_collected"] == 0
    game.mulligan_deal()
    game.mulligan_apply()
    assert [obs(game, s)["items_collected"] for s in range(2)] == [5, 5]
    game.mulligan_apply()
    assert obs(game)["items_collected"] == 10


# --- ai_bet_action -----------------------------------------------------------


def hand(bankrolls, seed=0):
    return q.PyBettingState(list(bankrolls), seed=seed)


def test_ai_bet_action_forms_and_determinism():
    game = LocalGame(3, seed=4)
    betting = hand([1000, 1000, 1000])
    texts = {q.ai_bet_action(game, betting, actor, 3, rnd, seq, seed)
             for actor in range(3) for rnd in (1, 2, 3) for seq in range(4) for seed in range(6)}
    assert all(re.fullmatch(r"fold|call|allin|raise:[1-9][0-9]*", t) for t in texts)
    args = (game, betting, 2, 3, 2, 1, 99)
    assert q.ai_bet_action(*args) == q.ai_bet_action(*args)
    assert q.ai_bet_action(game=game, betting=betting, actor=2, num_players=3, betting_round_num=2,
                           action_seq_in_round=1, map_seed=99) == q.ai_bet_action(*args)


def test_ai_bet_action_thresholds(capfd):
    game = LocalGame(3, seed=4)
    # Round 1 with nothing to call: always a call.
    open_hand = hand([1000, 1000, 1000])
    assert all(q.ai_bet_action(game, open_hand, 1, 3, 1, s, s) == "call" for s in range(20))
    # 300 to call on a bankroll of 400: pressure 0.75 gives up, and 400 chips fold.
    facing = hand([450, 1000, 1000])
    facing.process_action("raise", 250)
    assert (facing.call_amount(), facing.players()[0]["bankroll"]) == (300, 400)
    assert all(q.ai_bet_action(game, facing, 0, 3, r, s, s) == "fold" for r in (1, 2) for s in range(10))
    # Below 200 chips the seat goes all in instead.
    short = hand([200, 1000, 1000])
    short.process_action("raise", 100)
    assert short.players()[0]["bankroll"] == 150
    assert q.ai_bet_action(game, short, 0, 3, 1, 0, 0) == "allin"
    # No chips left facing a bet: pressure 1, all in.
    broke = hand([50, 1000, 1000])
    assert broke.players()[0]["bankroll"] == 0
    assert q.ai_bet_action(game, broke, 0, 3, 1, 0, 0) == "allin"
    capfd.readouterr()


def test_ai_bet_action_errors():
    game = LocalGame(2)
    betting = hand([1000, 1000])
    with pytest.raises(TypeError, match="^argument 'game': "):
        q.ai_bet_action(betting, betting, 0, 2, 1, 0, 0)
    with pytest.raises(TypeError, match="^argument 'betting': "):
        q.ai_bet_action(game, game, 0, 2, 1, 0, 0)
    with pytest.raises(OverflowError):
        q.ai_bet_action(game, betting, 0, 2, 2**32, 0, 0)
    with pytest.raises(ValueError, match="^ai_bet_action needs num_players >= 1$"):
        q.ai_bet_action(game, betting, 0, 0, 1, 0, 0)
    with pytest.raises(ValueError):  # checked before the actor
        q.ai_bet_action(game, betting, 5, 0, 1, 0, 0)
    internal_fault(lambda: q.ai_bet_action(game, betting, 2, 2, 1, 0, 0))
    assert q.ai_bet_action(game, betting, 0, 2, 1, 0, 0) == "call"


def test_ai_bet_action_takes_subclasses():
    class Game(LocalGame):
        pass

    class Hand(q.PyBettingState):
        pass

    assert q.ai_bet_action(Game(2), Hand([1000, 1000]), 0, 2, 1, 0, 0) == "call"


# --- re-entry ----------------------------------------------------------------


class CallsBack:
    """A number whose conversion runs `action` first."""

    def __init__(self, action, value=10.0):
        self.action, self.value = action, value

    def __float__(self):
        self.action()
        return self.value

    def __index__(self):
        self.action()
        return int(self.value)


@pytest.mark.parametrize("call, text", [
    (lambda g: g.step(), "Already borrowed"),
    (lambda g: g.submit(0, []), "Already borrowed"),
    (lambda g: g.mulligan_deal(), "Already borrowed"),
    (lambda g: g.observe(0), "Already mutably borrowed"),
    (lambda g: g.current_tick(), "Already mutably borrowed"),
    (lambda g: q.ai_bet_action(g, hand([1000, 1000]), 0, 2, 1, 0, 0), "Already mutably borrowed"),
])
def test_reentry_from_a_dictionary_value(call, text):
    game = LocalGame(2, seed=1)
    before = game.observe(0)
    value = CallsBack(lambda: call(game))
    with pytest.raises(RuntimeError, match=f"^{text}$"):
        game.submit(0, [{"type": "move", "unit_id": 1, "x": value, "y": 5.0}])
    assert game.current_tick() == 0
    game.submit(0, [])
    game.step()
    game.step()
    twin = LocalGame(2, seed=1)
    twin.step()
    twin.step()
    assert game.observe(0) == twin.observe(0) != before


def test_a_value_that_empties_the_list():
    game = LocalGame(2)
    commands = []
    commands.append({"type": "halt", "unit_id": CallsBack(commands.clear, 3)})
    commands.append({"type": "dance"})  # never reached: the list is empty by then
    game.submit(0, commands)
    assert commands == []
    mutable = {"type": "move", "unit_id": 1, "y": 1.0}
    mutable["x"] = CallsBack(mutable.clear)
    with pytest.raises(ValueError, match="^command missing 'y'$"):  # "y" is read after "x"
        game.submit(0, [mutable])
