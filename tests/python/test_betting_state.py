"""PyBettingState: construction checks, action texts, settlement calls that
change nothing, the per-seat dicts, turns, attributes and the action log."""
import os
import subprocess
import sys
import textwrap

import pytest

import quillmar_pybind as q

B = q.PyBettingState
EXPECTED = "; expected fold|call|raise|allin"
SEAT_COUNT_ERROR = "need num_players >= 1 and at least num_players bankrolls"


def deal(bankrolls=(1000, 1000, 1000), **kw):
    """Three seats of 1000 with seed 4: small blind seat 1, big blind seat 2, seat 0 to act."""
    return B(list(bankrolls), seed=kw.pop("seed", 4), **kw)


def snapshot(b):
    return (b.players(), b.action_index, b.current_bet, b.small_blind_seat, b.big_blind_seat, b.round_complete,
            b.total_pot(), b.call_amount())


# --- construction ------------------------------------------------------------

@pytest.mark.parametrize("bankrolls, num_players, seats", [
    ([1000, 1000, 1000], None, 3),
    ([1000, 1000, 1000], 2, 2),   # the third bankroll is ignored
    ([1000, 1000, -5], 2, 2),     # so is a bankroll no seat uses
    ([700], None, 1),
    ([1000] * 8, 8, 8),
])
def test_seat_count(bankrolls, num_players, seats):
    b = B(bankrolls, num_players=num_players)
    assert [p["player_index"] for p in b.players()] == list(range(seats))
    assert [p["bankroll"] + p["chips_committed"] for p in b.players()] == bankrolls[:seats]


@pytest.mark.parametrize("bankrolls, num_players, message", [
    ([1000, 1000], 3, SEAT_COUNT_ERROR),
    ([], None, SEAT_COUNT_ERROR),
    ([1000, 1000], 0, SEAT_COUNT_ERROR),
    ([-1], 2, SEAT_COUNT_ERROR),  # the seat count is checked before the bankrolls
    ([1000, -1, 1000], None, "bankrolls must not be negative"),
    ([2**31 - 1, 1], None, "the bankrolls must sum to at most 2147483647"),
    ([2**30, 2**30, 0], None, "the bankrolls must sum to at most 2147483647"),
])
def test_construction_refusals(bankrolls, num_players, message):
    with pytest.raises(ValueError) as e:
        B(bankrolls, num_players=num_players)
    assert str(e.value) == message


def test_bankrolls_up_to_the_32_bit_total_are_taken():
    b = B([2**31 - 102, 100, 1], seed=0)
    assert b.total_pot() == 150
    assert [p["bankroll"] for p in b.players()] == [2**31 - 152, 0, 1]


def test_every_parameter_by_keyword_and_position():
    a = B(bankrolls=(500, 600, 700), num_players=3, human_index=1, seed=5)
    b = B([500, 600, 700], 3, 1, 5)
    assert snapshot(a) == snapshot(b)
    assert (a.small_blind_seat, a.big_blind_seat) == (2, 0)
    assert B([1000, 1000, 1000], seed=2**64 - 1).small_blind_seat == (2**64 - 1) % 3


@pytest.mark.parametrize("call, error, name", [
    (lambda: B([1000, 1000], seed=-1), OverflowError, None),
    (lambda: B([1000, 1000], human_index=-1), OverflowError, None),
    (lambda: B([1000, 1000], num_players=-2), OverflowError, None),
    (lambda: B([1000, 2**31]), OverflowError, None),
    (lambda: deal().start_new_round(-1), OverflowError, None),
    (lambda: deal().process_action("raise", 2**31), OverflowError, None),
    (lambda: deal().is_player_turn(-1), OverflowError, None),
    (lambda: deal().distribute_winnings([0, -1]), OverflowError, None),
    (lambda: B("1000"), TypeError, "bankrolls"),
    (lambda: B([1000, 1.5]), TypeError, "bankrolls"),
    (lambda: B([1000, 1000], num_players="2"), TypeError, "num_players"),
    (lambda: B([1000, 1000], seed=1.0), TypeError, "seed"),
    (lambda: deal().process_action(3), TypeError, "action"),
    (lambda: deal().distribute_winnings("012"), TypeError, "finish_order"),
    (lambda: deal().distribute_pot("012"), TypeError, "finish_order"),
    (lambda: deal().distribute_pot([0, 1, 2], "5"), TypeError, "bounties"),
    (lambda: deal().distribute_pot([0, 1, 2], bounties=[1, 2.0]), TypeError, "bounties"),
])
def test_argument_conversion(call, error, name):
    with pytest.raises(error) as e:
        call()
    if name is None:
        assert "argument" not in str(e.value)
    else:
        assert str(e.value).startswith(f"argument '{name}': ")


def test_arity_errors():
    with pytest.raises(TypeError, match=r"^PyBettingState.__new__\(\) missing 1 required positional argument"):
        B()
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'seats'"):
        B([1000], seats=1)
    with pytest.raises(TypeError, match=r"^PyBettingState.start_new_round\(\) missing"):
        deal().start_new_round()


def test_subclass_instances():
    class Table(B):
        pass

    t = Table([1000, 1000], seed=1)
    assert isinstance(t, B)
    assert t.small_blind_seat == 1 and t.process_action("call") is False


# --- class layout ------------------------------------------------------------

def test_class_signature_doc_and_module():
    assert B.__module__ == "builtins"
    assert B.__qualname__ == "PyBettingState"
    assert B.__text_signature__ == "(bankrolls, num_players=None, human_index=None, seed=0)"
    assert B.__doc__.startswith("A poker-style betting hand over N seats")
    assert "--" not in B.__doc__


METHODS = {
    "process_action": "($self, action, amount=0)",
    "start_new_round": "($self, seed)",
    "calculate_pots": "($self)",
    "distribute_winnings": "($self, finish_order)",
    "distribute_pot": "($self, finish_order, bounties=...)",
    "players": "($self)",
    "total_pot": "($self)",
    "call_amount": "($self)",
    "is_player_turn": "($self, player_index)",
}


@pytest.mark.parametrize("name, signature", METHODS.items())
def test_method_signatures_and_docs(name, signature):
    method = getattr(B, name)
    assert method.__text_signature__ == signature
    if name in ("total_pot", "call_amount", "is_player_turn"):
        assert method.__doc__ is None
    else:
        assert method.__doc__ and not method.__doc__.startswith(name)


def test_attributes_are_read_only():
    b = deal()
    before = snapshot(b)
    for name in ("action_index", "current_bet", "small_blind_seat", "big_blind_seat", "round_complete"):
        with pytest.raises(AttributeError):
            setattr(b, name, 1)
    assert snapshot(b) == before
    assert type(b.round_complete) is bool and type(b.action_index) is int


# --- actions -----------------------------------------------------------------

@pytest.mark.parametrize("text, status", [
    ("FOLD", "folded"), ("Fold", "folded"), ("fold", "folded"),
    ("All_In", "allin"), ("allin", "allin"), ("all_in", "allin"), ("ALLIN", "allin"),
    ("CALL", "called"), ("RaIsE", "raised"),
])
def test_action_texts_in_any_letter_case(text, status):
    b = deal()
    assert b.process_action(text) is False
    assert b.players()[0]["status"] == status
    assert b.action_index == 1


@pytest.mark.parametrize("text, shown", [
    ("check", '"check"'),
    ("CHECK", '"check"'),
    ("", '""'),
    ("Fold ", '"fold "'),
    ('Say "HI"', r'"say \"hi\""'),
    ("C:\\X", r'"c:\\x"'),
    ("a\nb\rc\td\0e", r'"a\nb\rc\td\0e"'),
    ("\x01\x1b\x1f\x7f", r'"\u{1}\u{1b}\u{1f}\u{7f}"'),
    ("\x80\x9f\xa0", '"\\u{80}\\u{9f}\xa0"'),   # C1 controls, then a no-break space as it is
    ("ÇALL", '"Çall"'),                           # only A to Z are lowered
    ("ＦＯＬＤ", '"ＦＯＬＤ"'),
    ("İ", '"İ"'),
])
def test_unknown_action_message_and_nothing_changes(capfd, text, shown):
    b = deal()
    before = snapshot(b)
    capfd.readouterr()
    with pytest.raises(ValueError) as e:
        b.process_action(text, 300)
    assert str(e.value) == "unknown action " + shown + EXPECTED
    assert snapshot(b) == before
    assert capfd.readouterr().err == ""


def test_call_ignores_the_amount():
    plain, with_amount = deal(), deal()
    assert plain.process_action("call") == with_amount.process_action("call", 500)
    assert snapshot(plain) == snapshot(with_amount)
    assert with_amount.players()[0]["chips_committed"] == 100
    assert with_amount.current_bet == 100


def test_raise_uses_the_amount():
    b = deal()
    assert b.process_action(action="raise", amount=300) is False
    assert b.players()[0]["chips_committed"] == 400
    assert b.current_bet == 400
    assert b.call_amount() == 350  # seat 1 committed its small blind of 50


def test_a_round_completes_and_then_ignores_actions(capfd):
    b = deal()
    assert [b.process_action("call") for _ in range(3)] == [False, False, True]
    assert b.round_complete and b.total_pot() == 300 and b.call_amount() == 0
    before = snapshot(b)
    capfd.readouterr()
    assert b.process_action("raise", 300) is True
    assert snapshot(b) == before
    assert capfd.readouterr().err == ""


def test_folds_down_to_one_seat_complete_the_round():
    b = deal()
    assert b.process_action("fold") is False
    assert b.process_action("FOLD") is True
    assert [p["status"] for p in b.players()] == ["folded", "folded", "waiting"]


def test_each_action_logs_one_line(capfd):
    b = deal()
    capfd.readouterr()
    b.process_action("raise", 300)
    assert capfd.readouterr().err == (
        "[bet] slot=0 action=Raise(300) committed_before=0 current_bet=100 sb=1 bb=2\n")
    b.process_action("All_In")
    assert capfd.readouterr().err == (
        "[bet] slot=1 action=AllIn committed_before=50 current_bet=400 sb=1 bb=2\n")


def test_start_new_round_posts_new_blinds():
    b = deal()
    for _ in range(3):
        b.process_action("call")
    b.start_new_round(seed=0)
    assert not b.round_complete
    assert (b.small_blind_seat, b.big_blind_seat, b.action_index) == (0, 1, 2)
    assert [p["chips_committed"] for p in b.players()] == [150, 200, 100]
    assert b.current_bet == 200 and b.total_pot() == 450
    assert [p["status"] for p in b.players()] == ["waiting"] * 3


# --- reading the hand --------------------------------------------------------

def test_players_dicts():
    players = deal().players()
    assert players == [
        {"player_index": 0, "status": "waiting", "chips_committed": 0, "bankroll": 1000, "is_human": False},
        {"player_index": 1, "status": "waiting", "chips_committed": 50, "bankroll": 950, "is_human": False},
        {"player_index": 2, "status": "waiting", "chips_committed": 100, "bankroll": 900, "is_human": False},
    ]
    for p in players:
        assert list(p) == ["player_index", "status", "chips_committed", "bankroll", "is_human"]
        assert [type(v) for v in p.values()] == [int, str, int, int, bool]


def test_players_holds_the_hand_while_it_builds_the_dicts():
    # A collection run while players() allocates its dicts calls back into
    # Python; a change of the hand from there must be refused, not mixed in.
    import gc

    b = B([1000] * 8, seed=4)
    before = b.players()
    seen = []
    reading = False

    def reenter(phase, info):
        if phase == "start" and reading:
            try:
                b.process_action("allin")
                seen.append("accepted")
            except RuntimeError as e:
                seen.append(str(e))

    threshold = gc.get_threshold()
    gc.callbacks.append(reenter)
    try:
        # Fresh containers come from the collector's allocator, not a free list.
        hold = [{} for _ in range(500)], [[] for _ in range(500)]
        gc.set_threshold(1)
        reading = True
        got = b.players()
    finally:
        reading = False
        gc.set_threshold(*threshold)
        gc.callbacks.remove(reenter)
    del hold
    assert seen, "no collection ran during players()"
    assert set(seen) == {"Already borrowed"}
    assert got == before == b.players()


@pytest.mark.parametrize("human_index, flags", [
    (None, [False, False, False]),
    (1, [False, True, False]),
    (3, [False, False, False]),   # at the seat count: nobody
    (2**64 - 1, [False, False, False]),
])
def test_human_seat(human_index, flags):
    assert [p["is_human"] for p in deal(human_index=human_index).players()] == flags


def test_short_blinds_show_as_all_in():
    b = B([30, 1000, 1000], seed=0)
    assert [(p["status"], p["chips_committed"], p["bankroll"]) for p in b.players()] == [
        ("allin", 30, 0), ("waiting", 100, 900), ("waiting", 0, 1000)]


def test_is_player_turn_for_any_index():
    b = deal()
    indices = [0, 1, 2, 3, 8, 2**32, 2**64 - 1]
    while not b.round_complete:
        assert [b.is_player_turn(i) for i in indices] == [i == b.action_index for i in indices]
        assert b.is_player_turn(player_index=b.action_index)
        b.process_action("call")
    assert not any(b.is_player_turn(i) for i in indices)
    assert not b.is_player_turn(b.action_index)


# --- settlement --------------------------------------------------------------

def played_hand():
    """Seat 0 raises, seat 1 goes all-in, seat 2 folds: a finished round with a side pot."""
    b = B([1000, 600, 1000], seed=4)
    b.process_action("raise", 300)
    b.process_action("allin")
    assert b.process_action("fold") is False
    assert b.process_action("call") is True
    return b


def test_settlement_changes_nothing():
    b = played_hand()
    before = snapshot(b)
    order = [1, 0, 2]
    first = (b.distribute_pot(order), b.distribute_pot(order, [50, 0, 100]), b.distribute_winnings(order))
    second = (b.distribute_pot(order), b.distribute_pot(order, [50, 0, 100]), b.distribute_winnings(order))
    assert first == second
    assert snapshot(b) == before


def test_settlement_results():
    b = played_hand()
    assert b.total_pot() == 1300   # 600 + 600 + 100
    winnings, awarded = b.distribute_pot((1, 0, 2))
    assert winnings == [0, 1300, 0] and awarded == [0, 0, 0]
    assert b.distribute_pot([0, 1, 2], bounties=[]) == ([1300, 0, 0], [0, 0, 0])
    deltas = b.distribute_winnings([1, 0, 2])
    assert deltas == [-600, 700, -100]
    assert sum(deltas) == 0
    winnings, awarded = b.distribute_pot([1, 0, 2], [50, 0, 100])
    assert awarded == [50, 0, 100]
    # Awards are part of the winnings, which sum exactly to the pot.
    assert sum(winnings) == 1300
    assert winnings == [50, 1150, 100]


def test_calculate_pots_before_settling_mid_round():
    b = deal()
    b.process_action("raise", 300)
    b.calculate_pots()
    assert not b.round_complete
    # Pots of 150 (all three), 100 (seats 0 and 2) and 300 (seat 0 alone).
    assert b.distribute_winnings([0, 1, 2]) == [117, -17, -100]
    assert b.distribute_pot([2, 1, 0]) == ([300, 33, 217], [0, 0, 0])


def hand_after(*steps):
    """deal() with the given steps applied: action texts, or ("round", seed) for a new round."""
    b = deal()
    for step in steps:
        if isinstance(step, tuple):
            b.start_new_round(step[1])
        else:
            b.process_action(step)
    return b


SETTLE_ORDERS = [[0, 1, 2], [2, 1, 0], [1], []]


def settled(b):
    return [(b.distribute_winnings(o), b.distribute_pot(o), b.distribute_pot(o, [50, 0, 100]))
            for o in SETTLE_ORDERS]


@pytest.mark.parametrize("steps", [
    (),                                   # blinds only
    ("raise",),                           # mid-round after a raise
    ("call", "fold"),                     # mid-round after a fold
    (("round", 7),),                      # second blinds on top of the first
    ("call", "call", "call", ("round", 1), "raise"),
], ids=repr)
def test_settling_mid_round_covers_every_committed_chip(steps):
    b = hand_after(*steps)
    assert not b.round_complete
    before = snapshot(b)
    got = settled(b)
    assert snapshot(b) == before   # settling changes nothing, not even the pots
    for (deltas, (winnings, awarded), (bwinnings, _)) in got:
        assert sum(deltas) == 0
        assert sum(winnings) == sum(bwinnings) == b.total_pot()
        assert awarded == [0, 0, 0]
    b.calculate_pots()
    assert settled(b) == got   # the same as settling after calculate_pots()


def test_settlement_of_a_fresh_hand():
    # Seed 0: blinds from seats 0 and 1; pots of 100 (seats 0, 1) and 50 (seat 1).
    assert B([1000] * 3).distribute_winnings([0, 1, 2]) == [50, -50, 0]
    b = B([1000] * 3)
    b.start_new_round(0)
    # Commitments 100 and 200: pots of 200 (seats 0, 1) and 100 (seat 1).
    assert b.distribute_pot([0, 1, 2]) == ([200, 100, 0], [0, 0, 0])
    assert b.distribute_winnings([0, 1, 2]) == [100, -100, 0]


def test_current_pots_are_read_as_they_stand():
    # Pots built before a fold still count the folded seat: only a change of
    # the commitments makes settling rebuild them.
    b = deal()
    b.process_action("raise", 300)
    b.calculate_pots()
    b.process_action("fold")
    # Pots of 150 (seats 0, 1, 2), 100 (seats 0, 2) and 300 (seat 0).
    assert b.distribute_winnings([1, 0, 2]) == [33, 67, -100]
    b.process_action("call")
    assert b.round_complete
    assert b.distribute_winnings([1, 0, 2]) == [450, -50, -400]


def test_sequence_length_is_only_a_claim():
    # A sequence that claims a huge length must not make the process reserve
    # that much memory; the error of its items reaches the caller.
    code = textwrap.dedent("""
        import quillmar_pybind as q
        class Liar:
            def __len__(self): return 10**12
            def __getitem__(self, i):
                if i < 2: return 1000
                raise IndexError(i)
        try:
            q.PyBettingState(Liar())
        except IndexError:
            print("IndexError")
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "IndexError"


def test_unknown_action_with_a_lone_surrogate():
    b = q.PyBettingState([1000, 1000])
    with pytest.raises(ValueError, match=r'^unknown action "\\\\ud800"; expected fold\|call\|raise\|allin$'):
        b.process_action("\ud800")
