"""Editing level files: what is written, what is kept, and what is refused."""
import errno
import re
import subprocess
import sys

import numpy as np
import pytest

import mavpack
from conftest import records, stored_planes, trailing


def words(path):
    """Every used level's record fields and planes, as the module reads them."""
    f = mavpack.open(path)
    return {lv.slot: (lv.name_bytes, lv.rlew_tag, lv.compressed, lv.planes.copy()) for lv in f.levels}


def same_levels(a, b):
    return a.keys() == b.keys() and all(a[s][:3] == b[s][:3] and np.array_equal(a[s][3], b[s][3]) for s in a)


@pytest.mark.parametrize("kind", ["--compressed", "--raw"])
def test_an_edit_without_a_change_writes_nothing(make_file, kind):
    path = make_file("E1.MVL", "--levels", "5", kind, "--extra-text")
    before = path.read_bytes()
    stat = path.stat()
    with mavpack.edit(path) as f:
        for lv in f.levels:
            lv.W = lv.W.copy()
            lv.S = lv.S.astype(np.int64)
            lv.name = lv.name_bytes.rstrip(b"\0")
        f[2] = f[2]
    assert path.read_bytes() == before and path.stat().st_ino == stat.st_ino
    assert not (path.parent / "E1.bak").exists()


def test_an_edit_lands_exactly_where_it_was_made(make_file):
    path = make_file("E1.MVL", "--levels", "10", "--compressed", "--extra", "3K", "--seed", "4")
    old = words(path)
    with mavpack.edit(path) as f:
        lv = f[3]
        w = lv.W.copy()
        w[10:20, 10:20] = 0x2A
        lv.W = w
        f[2].name = "Level 4b"
        f[5] = f[3]
        del f[7]
        f.new_level(12, name=b"Empty", rlew_tag=0xABCD, specials=9)
    new, bak = path.read_bytes(), (path.parent / "E1.bak").read_bytes()
    assert same_levels(words(path.parent / "E1.bak"), old)
    assert trailing(new) == trailing(bak) and len(trailing(new)) == 3 * 1024
    got = words(path)
    assert sorted(got) == [0, 1, 2, 3, 4, 5, 6, 8, 9, 12]
    for slot in (0, 1, 4, 6, 8, 9):  # untouched: record and stored planes byte for byte
        assert records(new)[slot]["name"] == records(bak)[slot]["name"]
        assert stored_planes(new, slot) == stored_planes(bak, slot), slot
    # A new name keeps the stored planes as they were.
    assert got[2][0] == b"Level 4b".ljust(24, b"\0") and stored_planes(new, 2) == stored_planes(bak, 2)
    changed = old[3][3].copy()
    changed[0, 10:20, 10:20] = 0x2A
    assert np.array_equal(got[3][3], changed) and got[3][2] == (True, True, True)
    assert stored_planes(new, 3)[1:] == stored_planes(bak, 3)[1:]  # S and I were not touched
    assert stored_planes(new, 5) == stored_planes(new, 3) and records(new)[5]["name"] == records(new)[3]["name"]
    assert not np.array_equal(old[5][3], got[5][3])
    lv = mavpack.open(path)[12]
    assert (lv.name, lv.rlew_tag, lv.specials, lv.compressed) == ("Empty", 0xABCD, 9, (True, True, True))
    assert not lv.planes.any()


@pytest.mark.parametrize("gen,want_tag,want_compressed", [
    (["--raw"], 0xABCD, (False, False, False)),           # raw stays raw
    (["--compressed", "--tag", "123"], 0xBEEF, (True, True, True)),  # a small tag is recorded as 0xBEEF
    (["--raw", "--tag", "123"], 0x123, (False, False, False)),
])
def test_planes_are_stored_as_they_were(make_file, gen, want_tag, want_compressed):
    path = make_file("E1.MVL", "--levels", "2", *gen)
    with mavpack.edit(path) as f:
        w = f[1].W.copy()
        w[0, 0] ^= 1
        f[1].W = w
    lv = mavpack.open(path)[1]
    assert (lv.rlew_tag, lv.compressed) == (want_tag, want_compressed)
    assert lv.W[0, 0] == w[0, 0] and np.array_equal(lv.W, w)
    assert mavpack.open(path)[0].rlew_tag == mavpack.open(path.parent / "E1.bak")[0].rlew_tag


def test_an_exception_inside_the_edit_leaves_file_and_backup_untouched(make_file):
    path = make_file("E1.MVL", "--levels", "4", "--compressed")
    with mavpack.edit(path) as f:
        del f[0]
    files = {p.name: p.read_bytes() for p in path.parent.iterdir()}
    with pytest.raises(RuntimeError, match="stop"):
        with mavpack.edit(path) as f:
            del f[1]
            f[2].W = np.zeros((128, 128), np.uint16)
            raise RuntimeError("stop")
    assert f.closed
    assert {p.name: p.read_bytes() for p in path.parent.iterdir()} == files
    with mavpack.edit(path) as f:  # and the lock was let go
        pass


LOCKER = """
import fcntl, sys
f = open(sys.argv[1], "rb")
fcntl.flock(f, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.read()
"""


def test_a_lock_held_by_another_process_refuses_the_edit(make_file):
    path = make_file("E1.MVL", "--levels", "3")
    before = path.read_bytes()
    holder = subprocess.Popen([sys.executable, "-c", LOCKER, str(path)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "locked\n"
        with pytest.raises(mavpack.LevelFileError) as e:
            mavpack.edit(path)
        assert str(e.value) == f"{path} is locked: another run is converting or editing it"
        assert e.value.filename == str(path)
        assert mavpack.open(path)[0].W is not None  # reading needs no lock
    finally:
        holder.communicate("")
    assert path.read_bytes() == before and not (path.parent / "E1.bak").exists()


def test_two_edits_of_one_file_in_one_process(make_file):
    path = make_file("E1.MVL", "--levels", "3", "--compressed")
    original = path.read_bytes()
    first = mavpack.edit(path)
    with pytest.raises(mavpack.LevelFileError, match="another run is converting or editing it"):
        mavpack.edit(path)  # the first one holds the lock
    with first as f:
        f[0].name = "one"
    after_first = path.read_bytes()
    with mavpack.edit(path, backup="numbered") as f:
        f[1].name = "two"
        assert f[0].name == "one"
    with mavpack.edit(path, backup="t") as f:
        f[2].name = "three"
    assert [lv.name for lv in mavpack.open(path).levels] == ["one", "two", "three"]
    names = sorted(p.name for p in path.parent.iterdir())
    assert names == ["E1.MVL", "E1.bak", "E1.bak.~1~", "E1.bak.~2~"]
    assert (path.parent / "E1.bak").read_bytes() == original
    assert (path.parent / "E1.bak.~1~").read_bytes() == after_first
    with mavpack.edit(path, backup="none") as f:
        f[2].name = "four"
    assert len(list(path.parent.iterdir())) == 4
    with pytest.raises(ValueError):
        mavpack.edit(path, backup="sometimes")


def test_bad_values_are_refused_and_change_nothing(make_file):
    path = make_file("E1.MVL", "--levels", "3")
    before = path.read_bytes()
    plane_cases = [
        (np.zeros((128, 127), np.uint16), ValueError),
        (np.zeros((3, 128, 128), np.uint16), ValueError),
        (np.full((128, 128), -1), ValueError),
        (np.full((128, 128), 65536), ValueError),
        (np.zeros((128, 128), np.float32), TypeError),
        (np.zeros((128, 128), bool), TypeError),
        ([["a"] * 128] * 128, TypeError),
        (None, TypeError),
    ]
    name_cases = [("x" * 25, ValueError), (b"x" * 25, ValueError), ("Ünïcödé €", ValueError),
                  ("a\0b", ValueError), (42, TypeError), (None, TypeError)]
    with mavpack.edit(path) as f:
        lv = f[1]
        for value, error in plane_cases:
            with pytest.raises(error):
                lv.I = value
        for value, error in name_cases:
            with pytest.raises(error):
                lv.name = value
        with pytest.raises(KeyError):
            f[5].name = "x"
        with pytest.raises(KeyError):
            del f[5]
        with pytest.raises(IndexError):
            f[100] = f[1]
        with pytest.raises(TypeError):
            f[4] = "level"
        with pytest.raises(ValueError):
            f.new_level(1, name="taken", rlew_tag=0xABCD)
        with pytest.raises(TypeError):  # the field holds 32 bits
            f.new_level(4, name="x", rlew_tag=2**32)
    assert path.read_bytes() == before
    with mavpack.edit(path) as f:
        f[1].name = "x" * 24
        f[2].name = bytearray(b"\xe9t\xe9")
    assert [lv.name for lv in mavpack.open(path).levels][1:] == ["x" * 24, "été"]
    with pytest.raises(ValueError, match="closed"):
        f[1]
    # The file was read through its lock, which went with the edit.
    with pytest.raises(ValueError, match="closed"):
        f.trailing
    with mavpack.edit(path):
        pass


def test_a_file_that_fails_the_strict_checks_is_refused(make_file):
    path = make_file("E1.MVL", "--levels", "3")
    data = bytearray(path.read_bytes())
    data[8 + 64 + 16:8 + 64 + 20] = (len(data) + 2).to_bytes(4, "little")  # level 1's W past the end
    path.write_bytes(data)
    with pytest.raises(mavpack.LevelFileError) as e:
        mavpack.edit(path)
    assert str(e.value).startswith(f"{path}: ") and "level 1" in str(e.value), e.value
    assert path.read_bytes() == data


def test_levels_copied_from_another_file(make_file):
    a = make_file("A.MVL", "--levels", "2", "--seed", "1", "--compressed")
    b = make_file("B.MVL", "--levels", "2", "--seed", "2", "--raw")
    src = mavpack.open(a)
    with mavpack.edit(b) as f:
        f[1] = src[0]
        f[0] = src[1]
        f[0].name = "renamed"
    data_a, data_b = a.read_bytes(), b.read_bytes()
    assert stored_planes(data_b, 1) == stored_planes(data_a, 0)
    got = mavpack.open(b)
    assert np.array_equal(got[0].planes, src[1].planes) and got[0].name == "renamed"
    assert got[0].compressed == src[1].compressed


WRITER_UNDER_LIMIT = """
import resource, signal, sys
import numpy as np
import mavpack
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
try:
    with mavpack.edit(sys.argv[1]) as f:
        f[1].W = np.full((128, 128), 7)
except mavpack.LevelFileError as e:
    print(e.errno, e.filename, e, sep="\\n")
"""


def test_a_failed_write_raises_with_errno_and_leaves_the_file(make_file):
    path = make_file("E1.MVL", "--levels", "3", "--raw")  # 105,000 bytes: past the limit when rewritten
    before = path.read_bytes()
    run = subprocess.run([sys.executable, "-c", WRITER_UNDER_LIMIT, str(path)], capture_output=True, text=True,
                         check=True)
    err, filename, message = run.stdout.splitlines()
    assert int(err) == errno.EFBIG and filename == str(path)
    # What happened, once, then its cause: the failed call and its errno.
    assert re.fullmatch(rf"{re.escape(str(path))}: not changed: the new file could not be written: "
                        r"write \S*/?\.E1\.MVL\.\d+\.\d+\.tmp: File too large", message), message
    assert path.read_bytes() == before
    assert sorted(p.name for p in path.parent.iterdir()) == ["E1.MVL"]


def test_an_edit_through_a_symbolic_link_replaces_the_file_it_leads_to(make_file, monkeypatch):
    path = make_file("E1.MVL", "--levels", "3", "--raw")
    before = path.read_bytes()
    other = path.parent / "other"
    other.mkdir()
    (other / "cur.MVL").symlink_to("../E1.MVL")
    monkeypatch.chdir(other)
    with mavpack.edit("cur.MVL") as f:
        f[1].name = "Through the link"
        # The name was relative to the directory the edit began in.
        monkeypatch.chdir(path.parent)
    assert (other / "cur.MVL").is_symlink() and sorted(p.name for p in other.iterdir()) == ["cur.MVL"]
    assert (path.parent / "E1.bak").read_bytes() == before
    assert mavpack.open(path)[1].name_bytes.rstrip(b"\0") == b"Through the link"
