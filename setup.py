"""Builds the extension module through the project's CMake and packs it as an
abi3 wheel (CPython 3.11 and later). Metadata lives in pyproject.toml.

    python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-build-isolation .
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
MODULE = "quillmar_pybind"
# The CMake tree of pip builds, apart from the scripts' build/ (which may
# have been configured for another interpreter).
CMAKE_BUILD = ROOT / "build-pip" / "cmake"


def parallel_jobs():
    """Every core the build may use, unless QUILLMAR_BUILD_JOBS (as for the scripts) or CMake's own
    CMAKE_BUILD_PARALLEL_LEVEL says fewer."""
    for name in ("QUILLMAR_BUILD_JOBS", "CMAKE_BUILD_PARALLEL_LEVEL"):
        given = os.environ.get(name)
        if given:
            if not (given.isascii() and given.isdigit()) or int(given) < 1:
                sys.exit(f"{name} must be a whole number of jobs, 1 or more (got {given!r})")
            return given
    return str(len(os.sched_getaffinity(0)))


class CMakeBuild(build_ext):
    """Builds only the module's target, for the interpreter running the build."""

    def build_extension(self, ext):
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(CMAKE_BUILD), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}", "-DQUILLMAR_PYTHON=ON",
                        "-DQUILLMAR_TESTS=OFF", "-DQUILLMAR_BENCH=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(CMAKE_BUILD), "--target", MODULE, "--parallel", parallel_jobs()],
                       check=True)
        built = CMAKE_BUILD / "quillmar-pybind" / f"{MODULE}.abi3.so"
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    ext_modules=[Extension(MODULE, sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"bdist_wheel": {"py_limited_api": "cp311"}, "build": {"build_base": str(ROOT / "build-pip")}},
)
