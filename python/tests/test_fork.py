"""A file or an edit belongs to the process that opened it; a save refused
because the file changed says that it changed."""
import errno
import json
import os
import shutil

import numpy as np
import pytest

import mavpack
from conftest import trailing

BELONGS = "belongs to the process that opened"


def in_child(uses):
    """Runs each use in a forked child: {name: what it raised, or None}."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            said = {}
            for name, use in uses.items():
                try:
                    use()
                    said[name] = None
                except Exception as e:  # what it raised, to compare in the parent
                    said[name] = [type(e).__name__, str(e), getattr(e, "errno", None)]
            os.write(w, json.dumps(said).encode())
        finally:
            os._exit(0)
    os.close(w)
    with os.fdopen(r, "rb") as got:
        said = json.loads(got.read() or b"{}")
    assert os.waitpid(pid, 0)[1] == 0
    return said


def assert_refused_in_child(said, names):
    assert set(said) == set(names)
    for name, what in said.items():
        assert what is not None and what[0] == "LevelFileError" and BELONGS in what[1], (name, what)


def test_an_edit_used_after_a_fork_is_refused_in_the_child_and_saved_by_the_parent(make_file):
    path = make_file("E1.MVL", "--levels", "3", "--compressed", "--extra-text", "--seed", "2")
    before = path.read_bytes()
    z = np.full((128, 128), 7, dtype=np.uint16)
    with mavpack.edit(path) as e:
        e[0].W = z
        t = e.trailing

        def set_name():
            e[1].name = "child"

        said = in_child({"read a plane": lambda: e[2].S, "change a name": set_name,
                         "trailing data": lambda: e.trailing, "trailing data taken before": lambda: t[:3],
                         "levels": lambda: e.levels, "end the block": lambda: e.__exit__(None, None, None)})
        assert_refused_in_child(said, said)
        assert "lock" in said["end the block"][1]
        assert path.read_bytes() == before and not e.closed
    saved = mavpack.open(path)
    assert np.array_equal(saved[0].W, z) and saved[1].name != "child"
    assert saved.trailing == trailing(before)
    assert (path.parent / "E1.bak").read_bytes() == before


def test_a_file_read_after_a_fork_is_refused_in_the_child_and_read_by_the_parent(make_file):
    path = make_file("E1.MVL", "--levels", "3", "--compressed", "--extra-text", "--seed", "3")
    want = [lv.planes.copy() for lv in mavpack.open(path).levels]
    f = mavpack.open(path)
    lv, t = f[0], f.trailing
    said = in_child({"unread plane": lambda: lv.W, "level": lambda: f[1], "levels": lambda: f.levels,
                     "trailing data": lambda: f.trailing[:3], "trailing data taken before": lambda: t[:3]})
    assert_refused_in_child(said, said)
    assert [np.array_equal(lv.planes, w) for lv, w in zip(f.levels, want)] == [True] * 3
    assert np.array_equal(lv.W, want[0][0]) and t == trailing(path.read_bytes())


def replace_with(other):
    def change(path):
        tmp = path.with_name("other.tmp")
        shutil.copyfile(other, tmp)
        os.replace(tmp, path)
    return change


def backup_then_replace_with(other):
    # What a save by another writer leaves: the opened file under the backup name.
    def change(path):
        os.link(path, path.with_suffix(".bak"))
        replace_with(other)(path)
    return change


def write_in_place(path):
    with open(path, "r+b") as f:
        f.seek(8)
        f.write(b"\0")


def test_a_save_refused_because_the_file_changed_says_that_it_changed(make_file):
    other = make_file("D.MVL", "--levels", "1", "--raw", "--seed", "9")
    for name, change in [("replaced", replace_with(other)), ("backed up and replaced", backup_then_replace_with(other)),
                         ("written in place", write_in_place)]:
        path = make_file("E1.MVL", "--levels", "2", "--compressed", "--seed", "4")
        for old in path.parent.glob("E1.bak*"):
            old.unlink()
        with pytest.raises(mavpack.LevelFileError) as raised:
            with mavpack.edit(path) as e:
                e[0].W = np.zeros((128, 128), dtype=np.uint16)
                change(path)
                left = path.read_bytes()
        assert str(raised.value) == f"{path}: not changed: the file changed since the edit opened it", name
        assert raised.value.errno == errno.ESTALE and raised.value.filename == str(path), name
        assert path.read_bytes() == left, name
        assert sorted(p.name for p in path.parent.iterdir() if p.name.startswith(".")) == [], name
