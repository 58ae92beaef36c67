import subprocess
import sys
import textwrap

import pytest

import quillmar_pybind as q

REGISTRATION = [
    "QuillmarEnv", "LocalGame", "PyUnit", "PyBuilding", "PyStar", "PyResourceNode", "PyDroppedItem",
    "PyBettingState", "economy_constants", "game_specs", "ai_bet_action",
    "STARTING_BANKROLL", "SMALL_BLIND", "BIG_BLIND", "MIN_RAISE", "MAX_MULLIGAN_CARDS", "MAX_UNITS",
    "MAX_PLAYERS", "MAX_BUILDINGS", "MAX_STARS", "MAX_RESOURCE_NODES", "MAX_DROPPED_ITEMS",
    "WORLD_WIDTH", "WORLD_HEIGHT",
]

CONSTANTS = {
    "STARTING_BANKROLL": 1000, "SMALL_BLIND": 50, "BIG_BLIND": 100, "MIN_RAISE": 100,
    "MAX_MULLIGAN_CARDS": 2, "MAX_UNITS": 512, "MAX_PLAYERS": 8, "MAX_BUILDINGS": 8, "MAX_STARS": 16,
    "MAX_RESOURCE_NODES": 32, "MAX_DROPPED_ITEMS": 32, "WORLD_WIDTH": 2500.0, "WORLD_HEIGHT": 2500.0,
}


def test_all_follows_registration_order():
    # Classes join the table as they are built; what is there keeps the table's order.
    assert q.__all__ == [name for name in REGISTRATION if hasattr(q, name)]
    assert {"PyBettingState", "economy_constants", "game_specs", *CONSTANTS} <= set(q.__all__)
    assert len(q.__all__) == len(set(q.__all__))


def test_constants_values_and_types():
    for name, value in CONSTANTS.items():
        got = getattr(q, name)
        assert got == value, name
        assert type(got) is type(value), name


def test_module_docstring_is_empty_and_internal_fault_is_hidden():
    assert q.__doc__ == ""
    assert not hasattr(q, "InternalFault")


def test_classes_report_builtins_as_module():
    classes = [getattr(q, n) for n in q.__all__ if isinstance(getattr(q, n), type)]
    for cls in classes:
        assert cls.__module__ == "builtins"
        assert cls.__qualname__ == cls.__name__


@pytest.mark.parametrize("func, name", [(q.economy_constants, "economy_constants"), (q.game_specs, "game_specs")])
def test_function_signature_and_doc(func, name):
    assert func.__name__ == name
    assert func.__text_signature__ == "()"
    assert func.__doc__ and not func.__doc__.startswith(name)
    assert "--" not in func.__doc__


@pytest.mark.parametrize("func, name", [(q.economy_constants, "economy_constants"), (q.game_specs, "game_specs")])
def test_functions_take_no_arguments(func, name):
    with pytest.raises(TypeError, match=rf"^{name}\(\) takes 0 positional arguments but 1 was given$"):
        func(1)
    with pytest.raises(TypeError, match=rf"^{name}\(\) got an unexpected keyword argument 'x'$"):
        func(x=1)


def test_second_initialisation_raises_import_error():
    script = textwrap.dedent("""
        import importlib, sys
        import quillmar_pybind
        del sys.modules["quillmar_pybind"]
        try:
            importlib.import_module("quillmar_pybind")
        except ImportError as e:
            print("ImportError:", e)
        else:
            print("imported twice")
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.startswith("ImportError:"), out.stdout + out.stderr
