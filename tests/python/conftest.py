import importlib
import sys
from pathlib import Path

import pytest

import quillmar_pybind


@pytest.fixture(scope="session")
def probe():
    """The test-only module over the binding layer, built beside quillmar_pybind."""
    sys.path.insert(0, str(Path(quillmar_pybind.__file__).parent / "probe"))
    try:
        return importlib.import_module("quillmar_layer_probe")
    finally:
        sys.path.pop(0)
