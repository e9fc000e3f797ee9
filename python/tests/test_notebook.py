"""The notebook in docs/ runs as Debian's Jupyter runs it, and shows the level as a picture."""
import base64
import json
import os
import pathlib
import shutil
import subprocess

import pytest

import mavpack
from conftest import ROOT

NOTEBOOK = ROOT / "docs" / "levels.ipynb"
# What the notebook calls beyond reading and editing, by the names it uses.
CALLS = {"mavpack.diff": (mavpack, "diff"), "Level.picture": (mavpack.Level, "picture"),
         "Level._repr_png_": (mavpack.Level, "_repr_png_"), "Level.__array__": (mavpack.Level, "__array__"),
         "LevelFile.__len__": (mavpack.LevelFile, "__len__"),
         "LevelFile._repr_html_": (mavpack.LevelFile, "_repr_html_")}


def test_the_notebook_runs_and_shows_the_level(tmp_path):
    missing = [name for name, (owner, attr) in CALLS.items() if not hasattr(owner, attr)]
    if missing:
        pytest.skip(f"the notebook calls {', '.join(missing)}, which this build of mavpack lacks")
    if subprocess.run(["/usr/bin/python3", "-c", "import nbconvert, ipykernel"]).returncode:
        pytest.skip("Debian's Jupyter is not installed (python3-nbconvert, python3-ipykernel)")
    # A checkout of our own, as the notebook is run from the repository's root:
    # the notebook in docs/ and the build under test as build/release.
    build = pathlib.Path(mavpack.__file__).resolve().parents[2]
    (tmp_path / "docs").mkdir()
    shutil.copyfile(NOTEBOOK, tmp_path / "docs" / NOTEBOOK.name)
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "release").symlink_to(build)
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    run = subprocess.run(["/usr/bin/python3", "-m", "nbconvert", "--to", "notebook", "--execute",
                          str(tmp_path / "docs" / NOTEBOOK.name), "--output", "executed"],
                         env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    cells = json.loads((tmp_path / "docs" / "executed.ipynb").read_text())["cells"]
    outputs = [out for cell in cells if cell["cell_type"] == "code" for out in cell["outputs"]]
    assert [out for out in outputs if out["output_type"] == "error"] == []
    shown = [out.get("data", {}) for out in outputs]
    pngs = [base64.b64decode(data["image/png"]) for data in shown if "image/png" in data]
    assert mavpack.open(build / "E1.MVL")[0]._repr_png_() in pngs  # level 0, as it is in the file
    assert any("text/html" in data for data in shown)  # the file's table
    assert sorted(p.name for p in tmp_path.iterdir()) == ["build", "docs"]  # its copy was made elsewhere
