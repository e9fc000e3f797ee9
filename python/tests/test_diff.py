"""mavpack.diff reports what mvlmap diff reports, as Python values."""
import json
import shutil
import struct
import subprocess

import numpy as np
import pytest

import mavpack
from conftest import MVLMAP

needs_mvlmap = pytest.mark.skipif(MVLMAP is None, reason="mvlmap is not built")


def mvlmap_diff(a, b, *args):
    """The slot lines of mvlmap diff, the totals line left off."""
    run = subprocess.run([MVLMAP, "diff", str(a), str(b), *args], capture_output=True, text=True)
    assert run.returncode in (0, 1, 2), run.stderr
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    assert "total" in lines[-1]
    return lines[:-1]


def as_json(value):
    """The module's values as their JSON would read: tuples and arrays as lists."""
    if isinstance(value, dict):
        return {k: as_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [as_json(v) for v in value]
    if isinstance(value, np.ndarray):
        assert value.dtype.names == ("x", "y", "old", "new") and value.ndim == 1
        return [list(change) for change in value.tolist()]
    return value


def patch_record(path, slot, offset, fmt, value):
    data = bytearray(path.read_bytes())
    struct.pack_into(fmt, data, 8 + 64 * slot + offset, value)
    path.write_bytes(bytes(data))


def change_cells(path, slot, plane, cells):
    with mavpack.edit(path, backup="none") as f:
        words = np.array(getattr(f[slot], plane))
        for x, y in cells:
            words[y, x] ^= 0x0101
        setattr(f[slot], plane, words)


def rename(path, slot, name):
    with mavpack.edit(path, backup="none") as f:
        f[slot].name = name


def delete(path, slot):
    with mavpack.edit(path, backup="none") as f:
        del f[slot]


# name, how B is made from a copy of A, mvlmap's options, diff's keywords
CASES = [
    ("changed cells", lambda b: change_cells(b, 2, "W", [(3, 4), (0, 0), (127, 127)]), [], {}),
    ("cells on two planes and two slots",
     lambda b: (change_cells(b, 1, "S", [(5, 5)]), change_cells(b, 7, "I", [(9, 1), (1, 9)])), [], {}),
    ("a name", lambda b: rename(b, 3, "Other"), [], {}),
    ("specials", lambda b: patch_record(b, 4, 12, "<I", 77), [], {}),
    ("the check value with stored", lambda b: patch_record(b, 4, 4, "<I", 1234), ["--stored"], {"stored": True}),
    ("a slot only in A", lambda b: delete(b, 5), [], {}),
    ("max changes", lambda b: change_cells(b, 2, "W", [(x, 1) for x in range(10)]), ["--max-changes", "3"],
     {"max_changes": 3}),
    ("max changes 0", lambda b: change_cells(b, 2, "W", [(1, 1), (2, 2)]), ["--max-changes", "0"],
     {"max_changes": 0}),
    ("a damaged plane", lambda b: patch_record(b, 6, 16 + 4, "<I", 6409), [], {}),  # S starts odd
    ("some slots", lambda b: (change_cells(b, 1, "W", [(1, 1)]), change_cells(b, 8, "W", [(2, 2)]),
                              delete(b, 9)), ["-l", "0-1,9"], {"levels": [9, 0, 1, 1]}),
    ("one slot", lambda b: change_cells(b, 8, "W", [(2, 2)]), ["-l", "8"], {"levels": 8}),
]


@needs_mvlmap
@pytest.mark.parametrize("name,change,options,keywords", CASES, ids=[c[0] for c in CASES])
def test_the_same_facts_as_mvlmap(make_file, name, change, options, keywords):
    a = make_file("A.MVL", "--levels", "10", "--seed", "3", "--compressed")
    b = a.with_name("B.MVL")
    shutil.copyfile(a, b)
    change(b)
    expected = mvlmap_diff(a, b, *options)
    assert expected, "the case changes nothing"
    assert as_json(mavpack.diff(a, b, **keywords)) == expected
    # Files opened, and the sides swapped.
    assert as_json(mavpack.diff(mavpack.open(b), mavpack.open(a), **keywords)) == mvlmap_diff(b, a, *options)


@needs_mvlmap
def test_how_levels_are_stored_shows_only_with_stored(make_file):
    a = make_file("A.MVL", "--levels", "4", "--seed", "5", "--compressed")
    b = make_file("B.MVL", "--levels", "4", "--seed", "5", "--raw")
    assert mavpack.diff(a, b) == [] == mvlmap_diff(a, b)
    d = mavpack.diff(a, b, stored=True)
    assert d and as_json(d) == mvlmap_diff(a, b, "--stored")
    assert "length" in d[0]["planes"]["W"] and "start" in d[0]["planes"]["S"]
    c = a.with_name("C.MVL")
    shutil.copyfile(a, c)
    patch_record(c, 2, 4, "<I", 1234)  # the check value alone
    assert mavpack.diff(a, c) == [] == mvlmap_diff(a, c)


@needs_mvlmap
def test_an_edit_as_it_stands(make_file):
    a = make_file("A.MVL", "--levels", "10", "--seed", "4", "--compressed")
    other = mavpack.open(make_file("O.MVL", "--levels", "3", "--seed", "9", "--raw"))
    b = a.with_name("B.MVL")
    shutil.copyfile(a, b)
    with mavpack.edit(b, backup="none") as e:
        assert mavpack.diff(a, e, stored=True) == []  # nothing changed yet, also as stored
        w = np.array(e[2].W)
        w[6, 5] ^= 0x00FF
        e[2].W = w
        e[3].name = "Renamed"
        del e[4]
        e[1] = other[1]  # another file's level, at the same slot
        e[6] = other[0]  # ... and at another
        e[12] = e[7]  # a level of the edit, copied
        e.new_level(20, name="New", rlew_tag=0xABCD)
        pending = mavpack.diff(a, e)
        reverse = mavpack.diff(e, str(a), max_changes=2)
        by_itself = mavpack.diff(e, e)
    assert by_itself == []
    assert {d["slot"] for d in pending} == {1, 2, 3, 4, 6, 12, 20}
    assert as_json(pending) == mvlmap_diff(a, b)
    assert as_json(reverse) == mvlmap_diff(b, a, "--max-changes", "2")


def test_what_it_refuses(make_file):
    a = make_file("A.MVL", "--levels", "2")
    with pytest.raises(TypeError):
        mavpack.diff(a, 3)
    with pytest.raises(IndexError):
        mavpack.diff(a, a, levels=[1, 100])
    with pytest.raises(ValueError):
        mavpack.diff(a, a, max_changes=-1)
    with pytest.raises(mavpack.LevelFileError):
        mavpack.diff(a, a.with_name("missing.MVL"))
    with mavpack.edit(a, backup="none") as e:
        pass
    with pytest.raises(ValueError):
        mavpack.diff(a, e)
