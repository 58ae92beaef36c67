import importlib
import sys
from pathlib import Path

import pytest

import quillmar_pybind

# The suite tests a build tree's module, with the test-only probe module built
# beside it. Anything else (a stale copy left in the working directory by an
# editable install, an installed wheel) would be tested in its place.
BUILD_DIR = Path(quillmar_pybind.__file__).resolve().parent


def pytest_sessionstart(session):
    if not (BUILD_DIR / "probe").is_dir():
        pytest.exit(f"quillmar_pybind is imported from {quillmar_pybind.__file__}, which is not a build tree's "
                    "module (no probe/ beside it). Run ./scripts/test, or put build/quillmar-pybind first on "
                    "PYTHONPATH and set PYTHONSAFEPATH=1 so the working directory is not searched first.", returncode=4)


@pytest.fixture(scope="session")
def probe():
    """The test-only module over the binding layer, built beside quillmar_pybind."""
    sys.path.insert(0, str(BUILD_DIR / "probe"))
    try:
        return importlib.import_module("quillmar_layer_probe")
    finally:
        sys.path.pop(0)
