"""Keyword names that are not plain text reach every callable of the module as
the interpreter's TypeError for an unexpected keyword, naming the whole key."""
import types

import pytest

import quillmar_pybind as q

ODD_NAMES = ["\ud800", "a\0b", "x\udfffy", "it's", "é"]


def callables():
    """(qualified name, callable) for every function, constructor and method."""
    hand = q.PyBettingState([1000, 1000, 1000])
    instances = {q.PyBettingState: hand}
    out = []
    for name in q.__all__:
        value = getattr(q, name)
        if isinstance(value, types.BuiltinFunctionType):
            out.append((name, value))
        elif isinstance(value, type) and value in instances:
            out.append((f"{name}.__new__", value))
            for attr, member in vars(value).items():
                if not attr.startswith("_") and callable(member):
                    out.append((f"{name}.{attr}", getattr(instances[value], attr)))
    return out


@pytest.mark.parametrize("key", ODD_NAMES, ids=ascii)
def test_unexpected_keyword_names_are_shown_whole(key):
    found = callables()
    assert {"economy_constants", "PyBettingState.players", "PyBettingState.__new__"} <= {n for n, _ in found}
    for qualname, f in found:
        with pytest.raises(TypeError) as e:
            f(**{key: 1})
        assert str(e.value) == f"{qualname}() got an unexpected keyword argument {key!r}", qualname


def test_an_odd_keyword_beside_good_arguments_changes_nothing():
    hand = q.PyBettingState([1000, 1000, 1000], seed=4)
    before = hand.players()
    with pytest.raises(TypeError, match=r"unexpected keyword argument '\\ud800'$"):
        hand.process_action("allin", **{"\ud800": 1})
    assert hand.players() == before
