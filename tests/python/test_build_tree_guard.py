"""The suite refuses to test any quillmar_pybind but a build tree's: a copy left in the working directory
(an editable install puts one there) would otherwise be imported first."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import quillmar_pybind

HERE = Path(__file__).resolve().parent


@pytest.mark.parametrize("safe_path, code", [(None, 4), ("1", 0)])
def test_a_stray_module_in_the_working_directory(tmp_path, safe_path, code):
    stray = tmp_path / "quillmar_pybind.py"
    stray.write_text("")
    env = dict(os.environ, PYTHONPATH=str(Path(quillmar_pybind.__file__).parent))
    env.pop("PYTHONSAFEPATH", None)
    if safe_path:
        env["PYTHONSAFEPATH"] = safe_path
    out = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--collect-only",
                          str(HERE / "test_module.py")], cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == code, out.stdout + out.stderr
    assert (str(stray) in out.stdout) == (code != 0)
