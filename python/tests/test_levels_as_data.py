"""Levels as data: arrays, the number of levels, equality as mvlmap diff sees it, text forms."""
import json
import shutil
import subprocess

import numpy as np
import pytest

import mavpack
from conftest import MAVPACK, MVLMAP, damage

needs_tools = pytest.mark.skipif(MVLMAP is None or MAVPACK is None, reason="mvlmap or mavpack is not built")


def level_of(kind, path, slot):
    """Level `slot` of path as a Level, or as an EditLevel of an edit left open."""
    if kind == "Level":
        return mavpack.open(path)[slot]
    return mavpack.edit(path, backup="none")[slot]


@pytest.mark.parametrize("kind", ["Level", "EditLevel"])
@pytest.mark.parametrize("dtype,copy,want", [
    (None, None, np.uint16), (None, True, np.uint16), (np.int32, None, np.int32), ("float64", True, np.float64)])
def test_asarray_is_the_three_planes(make_file, kind, dtype, copy, want):
    path = make_file("E1.MVL", "--levels", "3", "--compressed")
    lv = level_of(kind, path, 2)
    a = lv.__array__(dtype, copy) if copy is not None else np.asarray(lv, dtype=dtype)
    assert a.shape == (3, 128, 128) and a.dtype == want
    assert np.array_equal(a, np.stack([lv.W, lv.S, lv.I]))
    if copy:  # a copy of its own, which changes nothing in the level
        a[0, 0, 0] += 1
        assert a[0, 0, 0] != lv.W[0, 0]
    with pytest.raises(ValueError):
        lv.__array__(None, False)


def test_asarray_of_an_edit_level_is_its_words_now(make_file):
    path = make_file("E1.MVL", "--levels", "2")
    with mavpack.edit(path, backup="none") as f:
        words = np.arange(128 * 128, dtype=np.uint16).reshape(128, 128)
        f[1].I = words
        assert np.array_equal(np.asarray(f[1])[2], words)


def test_len_is_the_number_of_used_levels(make_file):
    for n in (0, 1, 7):
        assert len(mavpack.open(make_file(f"E{n}.MVL", "--levels", str(n)))) == n
    path = make_file("E1.MVL", "--levels", "5")
    with mavpack.edit(path, backup="none") as f:
        assert len(f) == 5
        del f[2]
        f.new_level(40, name="New", rlew_tag=0xABCD)
        f.new_level(41, name="New", rlew_tag=0xABCD)
        assert len(f) == 6
    assert len(mavpack.open(path)) == 6
    with pytest.raises(ValueError):
        len(f)  # the edit has ended


def diff_slots(a, b):
    """The slots mvlmap diff reports as differing."""
    run = subprocess.run([MVLMAP, "diff", str(a), str(b), "--max-changes", "0"], capture_output=True, text=True)
    # 2: a plane it could not read, which is a difference all the same.
    assert run.returncode in (0, 1) or "not compared" in run.stderr, run.stderr
    return {json.loads(line)["slot"] for line in run.stdout.splitlines() if '"slot"' in line}


def set_record_word(path, slot, offset, value):
    data = bytearray(path.read_bytes())
    data[8 + 64 * slot + offset:8 + 64 * slot + offset + 4] = value.to_bytes(4, "little")
    path.write_bytes(data)


def compressed_copy(a, b):
    """b: a compressed by mavpack, a check value added; a tag below 0x500 is recorded as 0xBEEF."""
    shutil.copy(a, b)
    subprocess.run([MAVPACK, "-c", "-x", "-q", str(b)], check=True, capture_output=True)


def edited_copy(change):
    def make(a, b):
        shutil.copy(a, b)
        with mavpack.edit(b, backup="none") as f:
            change(f)
    return make


def set_cell(f):
    w = f[1].W.copy()
    w[5, 9] ^= 1
    f[1].W = w


def copy_of(a, b):
    shutil.copy(a, b)


CHANGES = {
    "compressed, check value, 0xBEEF": (compressed_copy, set()),
    "one changed cell": (edited_copy(set_cell), {1}),
    "renamed": (edited_copy(lambda f: setattr(f[2], "name", "Other")), {2}),
    "specials": (lambda a, b: (copy_of(a, b), set_record_word(b, 0, 12, 9)), {0}),
    "a damaged plane": (lambda a, b: (copy_of(a, b), damage(b, 2, 1, "stream")), {2}),
}


@needs_tools
@pytest.mark.parametrize("base", [["--raw"], ["--compressed"]])
@pytest.mark.parametrize("case", CHANGES)
def test_levels_are_equal_exactly_when_mvlmap_diff_finds_no_difference(make_file, tmp_path, base, case):
    a = make_file("A.MVL", "--levels", "3", "--tag", "0100", *base)
    change, differing = CHANGES[case]
    b = tmp_path / "B.MVL"
    change(a, b)
    assert diff_slots(a, b) == differing
    fa, fb = mavpack.open(a), mavpack.open(b)
    for slot in range(3):
        same = slot not in differing
        assert (fa[slot] == fb[slot]) is same and (fa[slot] != fb[slot]) is not same, slot
        with mavpack.edit(b, backup="none") as e:
            assert (fa[slot] == e[slot]) is same and (e[slot] == fa[slot]) is same, slot


def test_equality_across_slots_and_kinds(make_file, tmp_path):
    path = make_file("E1.MVL", "--levels", "3")
    f = mavpack.open(path)
    assert f[0] == f[0] and f[0] != f[1]
    with mavpack.edit(path, backup="none") as e:
        e[10] = f[1]  # the same level in another slot
        assert e[10] == f[1] and e[10] != f[0]
        w = e[10].W.copy()
        e[10].W = w  # the same words: no change
        assert e[10] == f[1]
    assert (f[0] == 3) is False and (f[0] != "x") is True
    for lv in (f[0], mavpack.edit(path, backup="none")[0]):
        with pytest.raises(TypeError):
            hash(lv)


def test_a_damaged_level_equals_nothing_not_even_itself(make_file):
    path = make_file("E1.MVL", "--levels", "3", "--compressed")
    damage(path, 1, 2, "past_eof")
    f = mavpack.open(path)
    assert f[1] != f[1] and f[0] == f[0]


def test_repr_says_slot_name_tag_storage_and_problems(make_file):
    path = make_file("E1.MVL", "--levels", "4", "--compressed", "--tag", "1234")
    damage(path, 3, 1, "past_eof")
    f = mavpack.open(path)
    assert repr(f) == f"<mavpack.LevelFile {str(path)!r} {path.stat().st_size} bytes, 4 levels>"
    storage = " ".join(f"{p}={'compressed' if c else 'raw'}" for p, c in zip("WSI", f[0].compressed))
    assert repr(f[0]) == f"<mavpack.Level 0 'Level 1' rlew_tag=0x1234 {storage}>"
    assert repr(f[3]).startswith("<mavpack.Level 3 'Level 4' rlew_tag=0x1234 ")
    assert repr(f[3]).endswith(" problems: S: extends past EOF>")
    with mavpack.edit(make_file("E2.MVL", "--levels", "1", "--raw"), backup="none") as e:
        e[0].name = "Caf\xe9"
        assert repr(e[0]) == "<mavpack.EditLevel 0 'Caf\xe9' rlew_tag=0xABCD W=raw S=raw I=raw>"
