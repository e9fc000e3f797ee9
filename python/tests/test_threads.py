"""One Edit and one LevelFile used from several threads at once (run under
AddressSanitizer by the asan preset, where a freed object still in use is
reported)."""
import sys
import threading

import numpy as np
import pytest

import mavpack

LEVELS = 8


@pytest.fixture
def fast_switching():
    """Threads take turns as often as the interpreter lets them."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def run_all(workers, rounds):
    """Runs each worker `rounds` times in a thread of its own; the first exception, re-raised."""
    errors = []
    start = threading.Barrier(len(workers))

    def loop(work):
        try:
            start.wait()
            for i in range(rounds):
                work(i)
        except BaseException as e:  # noqa: BLE001 - handed to the test
            errors.append(e)

    threads = [threading.Thread(target=loop, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


def test_readers_and_writers_of_one_edit(make_file, fast_switching):
    path = make_file("E1.MVL", "--levels", str(LEVELS), "--compressed", "--seed", "3", "--extra-text")
    other = mavpack.open(make_file("E2.MVL", "--levels", str(LEVELS), "--raw", "--seed", "4"))
    z = np.full((128, 128), 9, dtype=np.uint16)

    with mavpack.edit(path) as e:
        def read(i):
            for s in range(LEVELS):
                lv = e[s]
                assert lv.S.shape == (128, 128) and lv.planes.shape == (3, 128, 128)
                lv.compressed, lv.name
            assert len(e.trailing) == 300

        def set_words(i):
            e[i % LEVELS].W = z

        def copy_levels(i):
            s = (i * 3) % LEVELS
            e[s] = other[s]  # a fresh Level each time: the slot holds its only reference
            e[(s + 1) % LEVELS] = e[(s + 2) % LEVELS]

        run_all([read, read, set_words, copy_levels, set_words, read], 60)
        held = {s: (e[s].name_bytes, e[s].planes.copy()) for s in range(LEVELS)}

    saved = mavpack.open(path)
    assert [lv.slot for lv in saved.levels] == list(range(LEVELS))
    for s, (name, planes) in held.items():
        assert saved[s].name_bytes == name and np.array_equal(saved[s].planes, planes), s


def test_readers_of_one_level_file(make_file, fast_switching):
    path = make_file("E1.MVL", "--levels", str(LEVELS), "--compressed", "--seed", "5", "--extra-text")
    f = mavpack.open(path)
    want = {lv.slot: lv.planes.copy() for lv in mavpack.open(path).levels}
    trailing = f.trailing
    shared = f[2]  # one Level, its planes read lazily by whichever thread asks first

    def read(i):
        s = i % LEVELS
        assert np.array_equal(f[s].planes, want[s])
        assert np.array_equal(shared.I, want[2][2])
        assert f.trailing == trailing

    def list_levels(i):
        assert [lv.slot for lv in f.levels] == list(range(LEVELS))
        assert np.array_equal(f.levels[i % LEVELS].W, want[i % LEVELS][0])

    run_all([read, read, list_levels, read, list_levels], 60)
