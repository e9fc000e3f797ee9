"""An edit keeps what it does not change: a copied or moved level's record and
stored planes through a rename, and a plane set to the words it holds."""
import pytest

import mavpack
from conftest import records, stored_planes

# A tag below 0x500 over compressed planes: one that was re-recorded as
# 0xBEEF would show, and so would planes coded again.
SMALL_TAG = ("--compressed", "--tag", "123")


def copy_then_rename(f, src):
    f[5] = src[1]
    f[5].name = "Moved"


def rename_then_copy(f, src):
    f[1].name = "Moved"
    f[5] = f[1]


def move_then_rename(f, src):
    f[5] = f[1]
    del f[1]
    f[5].name = "Moved"


def rename_then_move(f, src):
    f[1].name = "Moved"
    f[5] = f[1]
    del f[1]


def copy_then_same_words(f, src):
    f[5] = src[1]
    f[5].W = f[5].W.copy()
    f[5].name = "Moved"


@pytest.mark.parametrize("edit,from_other_file", [
    (copy_then_rename, False), (copy_then_rename, True), (rename_then_copy, False), (move_then_rename, False),
    (rename_then_move, False), (copy_then_same_words, False), (copy_then_same_words, True),
])
def test_a_copied_level_keeps_record_and_planes_through_a_rename(make_file, edit, from_other_file):
    path = make_file("E1.MVL", "--levels", "3", *SMALL_TAG, "--seed", "3")
    other = make_file("E2.MVL", "--levels", "3", *SMALL_TAG, "--seed", "8")
    with mavpack.edit(path) as f:
        edit(f, mavpack.open(other) if from_other_file else f)
    new = path.read_bytes()
    source = other.read_bytes() if from_other_file else (path.parent / "E1.bak").read_bytes()
    was, now = records(source)[1], records(new)[5]
    assert was["tag"] == 0x123
    assert {k: now[k] for k in ("used", "crc", "tag", "specials")} == \
        {k: was[k] for k in ("used", "crc", "tag", "specials")}
    assert now["name"] == b"Moved".ljust(24, b"\0")
    assert stored_planes(new, 5) == stored_planes(source, 1)


@pytest.mark.parametrize("gen", [("--compressed",), ("--raw",), SMALL_TAG])
def test_planes_set_to_the_words_they_hold_change_nothing(make_file, gen):
    path = make_file("E1.MVL", "--levels", "4", *gen, "--extra-text")
    before = path.read_bytes()
    ino = path.stat().st_ino
    with mavpack.edit(path) as f:
        for lv in f.levels:
            lv.W = lv.W.copy()
            lv.I = lv.I.copy()
    assert path.read_bytes() == before and path.stat().st_ino == ino
    assert not (path.parent / "E1.bak").exists()


def test_new_planes_of_a_small_tag_are_recorded_as_beef(make_file):
    path = make_file("E1.MVL", "--levels", "3", *SMALL_TAG)
    with mavpack.edit(path) as f:
        w = f[2].W.copy()
        w[0, 0] ^= 1
        f[2].W = w
        f[0].W = f[0].W.copy()
    new, bak = path.read_bytes(), (path.parent / "E1.bak").read_bytes()
    # Only the level with a new plane takes the tag the format gives it.
    assert [r["tag"] for r in records(new)[:3]] == [0x123, 0x123, 0xBEEF]
    assert stored_planes(new, 0) == stored_planes(bak, 0)
    assert mavpack.open(path)[2].W[0, 0] == w[0, 0]
