"""A save under a fatal signal, and what a killed save leaves for the next one."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import MVLGEN

SAVER = """
import os, signal, sys, time
import numpy as np
import mavpack
if sys.argv[2] == "pipe":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
if sys.argv[2] == "handled":
    signal.signal(signal.SIGTERM, lambda *a: print("handler ran", flush=True))
try:
    with mavpack.edit(sys.argv[1]) as f:
        f[0].W = np.full((128, 128), 7)
    print("saved", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
except mavpack.LevelFileError as e:
    print("LevelFileError", e.errno, flush=True)
try:  # the program's own handler is back
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(5)
except KeyboardInterrupt:
    print("handler back", flush=True)
"""


@pytest.fixture(scope="module")
def big_original(tmp_path_factory):
    """A file with 400 MB of trailing data, on tmpfs where there is one, so that a save takes a while."""
    if MVLGEN is None:
        pytest.skip("mvlgen is not built")
    shm = "/dev/shm"
    base = tmp_path_factory.mktemp("big") if not os.access(shm, os.W_OK) else None
    top = base or __import__("tempfile").mkdtemp(dir=shm)
    path = os.path.join(str(top), "BIG.MVL")
    subprocess.run([MVLGEN, "--levels", "2", "--extra", "400M", "-o", path], check=True)
    yield path
    shutil.rmtree(str(top))


@pytest.fixture
def big_file(big_original):
    """A fresh copy of the big file, alone in a directory of its own."""
    d = os.path.join(os.path.dirname(big_original), f"run{time.monotonic_ns()}")
    os.mkdir(d)
    path = os.path.join(d, "BIG.MVL")
    shutil.copyfile(big_original, path)
    yield path
    shutil.rmtree(d)


def identity(path):
    st = os.stat(path)
    return st.st_ino, st.st_size, st.st_mtime_ns


def stopped(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


def blocked_signals(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^SigBlk:\s*([0-9a-f]+)", f.read(), re.M).group(1), 16)


def tmp_size(d, prefix):
    for n in os.listdir(d):
        if n.startswith(prefix):
            try:
                return os.lstat(os.path.join(d, n)).st_size
            except FileNotFoundError:
                pass
    return None


def stop_in_the_middle(proc, path):
    """Stops the saving process while its temporary file is being written: the
    file is some way into the trailing data, nothing has been renamed, and the
    fatal signals are not held."""
    d, name = os.path.split(path)
    prefix = f".{name}.{proc.pid}."
    bak = os.path.join(d, "BIG.bak")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        if (tmp_size(d, prefix) or 0) > 16 << 20:
            os.kill(proc.pid, signal.SIGSTOP)
            while not stopped(proc.pid):
                time.sleep(0.0001)
            if (tmp_size(d, prefix) is not None and not os.path.exists(bak)
                    and not blocked_signals(proc.pid) & (1 << (signal.SIGINT - 1))):
                return
            os.kill(proc.pid, signal.SIGCONT)
        time.sleep(0.0002)
    pytest.fail("the save was never caught while it wrote its temporary file")


@pytest.mark.parametrize("sig, setup, want_status, want_out", [
    (signal.SIGINT, "", 0, ["KeyboardInterrupt", "handler back"]),
    (signal.SIGTERM, "", -signal.SIGTERM, []),
    (signal.SIGHUP, "", -signal.SIGHUP, []),
    (signal.SIGQUIT, "", -signal.SIGQUIT, []),
    (signal.SIGPIPE, "pipe", -signal.SIGPIPE, []),
    (signal.SIGTERM, "handled", 0, ["handler ran", "LevelFileError 4", "handler back"]),
], ids=["INT", "TERM", "HUP", "QUIT", "PIPE", "TERM-handled"])
def test_a_signal_during_a_save_leaves_the_file_as_it_was(big_file, sig, setup, want_status, want_out):
    before = identity(big_file)
    proc = subprocess.Popen([sys.executable, "-c", SAVER, big_file, setup], stdout=subprocess.PIPE, text=True)
    try:
        stop_in_the_middle(proc, big_file)
        os.kill(proc.pid, sig)
        os.kill(proc.pid, signal.SIGCONT)
        out, _ = proc.communicate(timeout=60)
    finally:
        proc.kill()
    assert (proc.returncode, out.split("\n")[:-1]) == (want_status, want_out)
    assert os.listdir(os.path.dirname(big_file)) == ["BIG.MVL"]
    assert identity(big_file) == before


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace to send a signal at the rename")
def test_a_sigint_once_the_new_file_has_its_name_is_no_failure(make_file):
    path = make_file("E1.MVL", "--levels", "3")
    before = path.read_bytes()
    # SIGINT as the new file is renamed over the old one: the save counts as made.
    env = dict(os.environ)
    preload = env.pop("LD_PRELOAD", None)  # for the interpreter, not for strace
    cmd = ["strace", "-qq", "-o", os.devnull, "-e", "trace=rename,renameat,renameat2",
           "-e", "inject=rename,renameat,renameat2:signal=SIGINT"]
    if preload:
        cmd += ["-E", f"LD_PRELOAD={preload}"]
    run = subprocess.run(cmd + [sys.executable, "-c", SAVER, str(path), ""], capture_output=True, text=True,
                         env=env, timeout=120)
    if run.returncode != 0 and "ptrace" in run.stderr:
        pytest.skip(f"strace cannot trace here: {run.stderr.strip()}")
    assert (run.returncode, run.stdout.split("\n")[:-1]) == (0, ["saved", "handler back"]), run.stderr
    assert sorted(p.name for p in path.parent.iterdir()) == ["E1.MVL", "E1.bak"]
    assert (path.parent / "E1.bak").read_bytes() == before and path.read_bytes() != before


def test_a_later_save_removes_what_killed_saves_left(make_file, tmp_path):
    path = make_file("E1.MVL", "--levels", "3")
    gone = subprocess.Popen(["true"])
    gone.wait()
    alive = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"], stdin=subprocess.PIPE)
    try:
        names = {
            f".E1.MVL.{gone.pid}.0.tmp": False,  # its process no longer runs
            f".E1.MVL.{gone.pid}.17.tmp": False,
            f".E1.MVL.{alive.pid}.0.tmp": True,  # a save still running
            f".E2.MVL.{gone.pid}.0.tmp": True,  # another file's
            f".E1.MVL.{gone.pid}.tmp": True,  # not a name a save makes
            f"E1.MVL.{gone.pid}.0.tmp": True,
        }
        for n in names:
            (tmp_path / n).write_bytes(b"left")
        os.mkdir(tmp_path / f".E1.MVL.{gone.pid}.1.tmp")  # not a file
        names[f".E1.MVL.{gone.pid}.1.tmp"] = True
        subprocess.run([sys.executable, "-c", SAVER, str(path), ""], check=True, capture_output=True)
        left = {p.name for p in tmp_path.iterdir()}
        assert {n for n, kept in names.items() if kept} <= left
        assert not {n for n, kept in names.items() if not kept} & left
        assert {"E1.MVL", "E1.bak"} <= left
    finally:
        alive.communicate(b"")
