"""The README's Python example, run as a user would run it."""
import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

import mavpack
from conftest import MVLMAP, README


def readme_example():
    text = README.read_text()
    section = text[text.index("## Python"):]
    section = section[:section.index("\n## ", 1)]
    (code,) = re.findall(r"```python\n(.*?)```", section, re.S)
    return code


def test_the_readme_example_changes_a_tile_everywhere(tmp_path, make_file):
    path = make_file("E1.MVL", "--levels", "10", "--compressed", "--seed", "3")
    before = mavpack.open(path)
    old_words = [lv.planes.copy() for lv in before.levels]
    values, counts = np.unique(np.concatenate([p[0].ravel() for p in old_words]), return_counts=True)
    old = int(values[np.argsort(counts)[-2]])  # the second most common tile
    new = 0x7777
    assert new not in values
    assert sum((p[0] == old).any() for p in old_words) > 1
    script = tmp_path / "retile.py"
    script.write_text(readme_example())
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(mavpack.__file__).parents[1]))
    run = subprocess.run(["/usr/bin/python3", str(script), str(path), hex(old), hex(new)], env=env,
                         capture_output=True, text=True, check=True)
    total = sum(int((p[0] == old).sum()) for p in old_words)
    assert run.stdout == f"{path}: {total} cells changed\n"
    after = mavpack.open(path)
    for p, lv in zip(old_words, after.levels):
        want = p.copy()
        want[0][want[0] == old] = new
        assert np.array_equal(lv.planes, want) and lv.compressed == (True, True, True)
    assert (tmp_path / "E1.bak").exists()


def readme_commands():
    """The README's example command lines that run the built programs."""
    return re.findall(r"^    (build/release/\S+.*)$", README.read_text(), re.M)


def test_the_readme_commands_leave_the_tree_as_it_was(tmp_path):
    if MVLMAP is None:
        pytest.skip("mvlmap is not built")
    # A checkout of our own: the build as build/release, nothing else, so
    # whatever a command writes outside the (ignored) build folder shows.
    build = pathlib.Path(MVLMAP).resolve().parents[1]
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "release").symlink_to(build)
    commands = readme_commands()
    assert any(" render " in c for c in commands)
    for command in commands:
        subprocess.run(command, shell=True, cwd=tmp_path, check=True, capture_output=True)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["build"]
