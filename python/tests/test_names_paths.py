"""Names, paths and slots as callers give them: one name rule with mvlmap, paths as os takes them."""
import errno
import json
import os
import subprocess

import numpy as np
import pytest

import mavpack
from conftest import MVLMAP, records

needs_mvlmap = pytest.mark.skipif(MVLMAP is None, reason="mvlmap is not built")


def mvlmap(*args):
    return subprocess.run([MVLMAP, *map(str, args)], capture_output=True)


def info_names(path):
    doc = json.loads(mvlmap("info", path).stdout)
    return {lv["slot"]: lv["name"] for lv in doc["levels"]}


@pytest.mark.parametrize("text,stored", [
    ("Café", b"Caf\xe9"),
    ("ÿ" * 24, b"\xff" * 24),                # 24 characters, 48 bytes of UTF-8
    ("a\x85b", b"a\x85b"),                  # a C1 control is a Latin-1 character too
])
def test_a_name_set_in_python_reads_back_and_shows_alike(make_file, text, stored):
    path = make_file("N.MVL", "--levels", "4")
    with mavpack.edit(path) as f:
        f[3].name = text
        assert f[3].name == text and repr(text) in repr(f[3])
    assert records(path.read_bytes())[3]["name"] == stored.ljust(24, b"\0")
    lv = mavpack.open(path)[3]
    assert lv.name == text and repr(lv).startswith(f"<mavpack.Level 3 {text!r} rlew_tag=")
    assert str(mavpack.open(path).levels)  # repr of every level, none fails
    if MVLMAP is not None:
        assert info_names(path)[3] == text


@needs_mvlmap
def test_mvlmap_rename_stores_latin1_that_python_shows(make_file):
    path = make_file("R.MVL", "--levels", "4")
    assert mvlmap("rename", path, "-l", "3", "Café").returncode == 0
    assert mavpack.open(path)[3].name_bytes == b"Caf\xe9".ljust(24, b"\0")
    assert mavpack.open(path)[3].name == "Café"


@pytest.mark.parametrize("text,says", [
    ("日本", r"U\+65E5"),
    ("Ab€", r"U\+20AC"),
    ("x\udcff", r"U\+DCFF"),       # a lone surrogate, as os.fsdecode makes them
    ("é" * 25, "at most 24"),
    ("a\0b", "NUL"),
])
def test_a_name_without_a_latin1_form_is_refused(make_file, text, says):
    path = make_file("N.MVL", "--levels", "2")
    before = path.read_bytes()
    with mavpack.edit(path) as f:
        with pytest.raises(ValueError, match=says) as e:
            f[1].name = text
        assert not isinstance(e.value, UnicodeError)
        with pytest.raises(ValueError, match=says):
            f.new_level(5, name=text, rlew_tag=0xABCD)
    assert path.read_bytes() == before


def test_paths_as_os_takes_them(make_file, tmp_path):
    path = make_file("E1.MVL", "--levels", "2")
    odd = tmp_path / os.fsdecode(b"\xff.MVL")  # no UTF-8 name
    os.link(path, odd)
    for given in (odd, os.fsencode(odd), str(odd)):
        f = mavpack.open(given)
        assert f.path == str(odd) and repr(f).startswith(f"<mavpack.LevelFile {str(odd)!r} ")
    with mavpack.edit(os.fsencode(odd)) as f:
        f[1].name = "via bytes"
    assert mavpack.open(odd)[1].name == "via bytes"
    with pytest.raises(mavpack.LevelFileError) as e:
        mavpack.open(tmp_path / os.fsdecode(b"\xfe.MVL"))
    assert e.value.errno == errno.ENOENT and e.value.filename == str(tmp_path / os.fsdecode(b"\xfe.MVL"))
    assert "\\xfe.MVL" in str(e.value)


@pytest.mark.parametrize("opener", [mavpack.open, mavpack.edit])
def test_a_nul_in_a_path_is_refused_as_os_does(make_file, opener):
    path = make_file("E1.MVL", "--levels", "2")
    before = path.read_bytes()
    for given in (str(path) + "\0.bak", os.fsencode(path) + b"\0.bak"):
        with pytest.raises(ValueError, match="null"):
            opener(given)
    with pytest.raises(TypeError):
        opener(42)
    assert path.read_bytes() == before and sorted(os.listdir(path.parent)) == ["E1.MVL"]


def test_open_and_edit_give_one_errno_for_one_path(tmp_path, make_file):
    path = make_file("E1.MVL", "--levels", "2")
    for where, err in [(tmp_path, errno.EISDIR), (tmp_path / "missing.MVL", errno.ENOENT)]:
        got = []
        for opener in (mavpack.open, mavpack.edit):
            with pytest.raises(mavpack.LevelFileError) as e:
                opener(where)
            got.append(e.value.errno)
        assert got == [err, err], where
    with mavpack.edit(path):
        with pytest.raises(mavpack.LevelFileError) as e:
            mavpack.edit(path)
    assert e.value.errno == errno.EWOULDBLOCK and "another run" in str(e.value)


@pytest.mark.parametrize("slot,error", [
    (100, IndexError), (-1, IndexError), (2**31, IndexError), (2**63, IndexError), (-2**63 - 1, IndexError),
    ("1", TypeError), (1.0, TypeError), (None, TypeError),
])
def test_slots_outside_0_to_99(make_file, slot, error):
    path = make_file("E1.MVL", "--levels", "3")
    before = path.read_bytes()
    f = mavpack.open(path)
    with pytest.raises(error):
        f[slot]
    with mavpack.edit(path) as e:
        for act in (lambda: e[slot], lambda: e.__setitem__(slot, f[0]), lambda: e.__delitem__(slot),
                    lambda: e.new_level(slot, name="x", rlew_tag=0xABCD)):
            with pytest.raises(error):
                act()
        if error is IndexError:
            assert slot not in f and slot not in e
    assert path.read_bytes() == before


def test_integer_like_slots_are_taken(make_file):
    path = make_file("E1.MVL", "--levels", "3")
    f = mavpack.open(path)
    assert f[np.int64(2)].slot == 2 and np.uint8(1) in f and 2**64 not in f


def test_a_masked_array_is_refused(make_file):
    path = make_file("E1.MVL", "--levels", "2")
    before = path.read_bytes()
    plane = np.ma.masked_array(np.zeros((128, 128), np.uint16), mask=False)
    plane[5, 5] = np.ma.masked
    with mavpack.edit(path) as f:
        with pytest.raises((TypeError, ValueError), match="masked"):
            f[1].W = plane
        with pytest.raises((TypeError, ValueError), match="masked"):
            mavpack.compress(plane, 0xABCD)
    assert path.read_bytes() == before
