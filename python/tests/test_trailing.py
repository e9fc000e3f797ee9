"""Trailing data is read from the file only as far as it is asked for."""
import os
import subprocess
import sys

import pytest

import mavpack
from conftest import trailing

# The child reads the length and one slice of 4 GiB of trailing data, then
# says how much memory it took at its peak, in KiB: VmHWM, its own since
# exec (ru_maxrss would count the parent's peak before it, pytest's).
PEAK_CHILD = """
import re, sys
import mavpack
f = mavpack.open(sys.argv[1])
t = f.trailing
n = len(t)
tail = t[n - 4096:]
assert n == f.trailing_size >= 4096 and len(tail) == 4096, (n, f.trailing_size)
assert n < 2**20 or tail == bytes(4096)
print(re.search(r"^VmHWM:\\s*(\\d+) kB", open("/proc/self/status").read(), re.M).group(1))
"""


def peak_kib(path):
    out = subprocess.run([sys.executable, "-c", PEAK_CHILD, str(path)], capture_output=True, text=True,
                         env=os.environ)
    assert out.returncode == 0, out.stderr
    return int(out.stdout)


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs /proc for the peak memory")
def test_the_length_and_a_slice_of_4_gib_cost_no_more_than_an_empty_file(make_file):
    small = make_file("SMALL.MVL", "--levels", "2", "--compressed", "--extra-text")
    os.truncate(small, os.path.getsize(small) + 4096)  # the same slice, read from 4 KiB of trailing data
    path = make_file("BIG.MVL", "--levels", "2", "--compressed", "--extra-text")
    os.truncate(path, 2**32)  # sparse: the rest of the trailing data is a hole
    big, baseline = peak_kib(path), peak_kib(small)
    assert big - baseline < 8 * 1024, f"peak RSS {big} KiB, {baseline} KiB with 4 KiB of trailing data"
    # Under the sanitizers the interpreter itself takes more than that.
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        assert big < 64 * 1024, f"peak RSS {big} KiB"


def test_reads_are_those_of_bytes_and_happen_when_asked_for(make_file):
    # More than a chunk of reading, so that stepped slices cross chunks.
    path = make_file("E1.MVL", "--levels", "3", "--compressed", "--noise", "--extra", "2500K", "--seed", "7")
    data = trailing(path.read_bytes())
    n = len(data)
    f = mavpack.open(path)
    t = f.trailing
    assert len(t) == f.trailing_size == n == 2500 * 1024
    keys = [0, 1, -1, n - 1, -n, slice(None), slice(5, 5), slice(10, 3), slice(-300, None), slice(1 << 20, None, 4097),
            slice(None, None, -1 << 19), slice(-1, 0, -999_999), slice(7, n, 1_048_577), slice(-5, -n - 10, -3),
            slice(n + 5, None), slice(None, None, n + 1)]
    for key in keys:
        assert t[key] == data[key], key
    for key in [n, -n - 1, 2**70]:
        with pytest.raises(IndexError):
            t[key]
    with pytest.raises(TypeError):
        t["0"]
    # Equal to bytes-like data of its content, and to itself read again.
    for other in [data, bytearray(data), memoryview(data), f.trailing, mavpack.open(path).trailing]:
        assert t == other and other == t and not t != other
    for other in [data[:-1], data[:-1] + b"?", "text", None]:
        assert t != other and not t == other
    view = memoryview(t)
    assert view.readonly and view.nbytes == n and view == data and bytes(t) == data
    with pytest.raises(TypeError):
        hash(t)
    # Read when asked for, from the file that was opened: the bytes cut
    # from it meanwhile are no more.
    os.truncate(path, f.size - 10)
    assert t[:1000] == data[:1000] and t[-11] == data[-11] and len(t) == n
    with pytest.raises(mavpack.LevelFileError, match="trailing data cannot be read: the file ended"):
        t[-10:]
    assert view == data  # a buffer exported holds its bytes


def test_the_trailing_data_of_an_edit_goes_with_the_edit(make_file):
    path = make_file("E1.MVL", "--levels", "2", "--extra-text")
    data = trailing(path.read_bytes())
    with mavpack.edit(path) as e:
        t = e.trailing
        assert t[:20] == data[:20] and e.trailing_size == len(t) == 300
    assert len(t) == 300
    with pytest.raises(ValueError, match="closed"):
        t[:20]
