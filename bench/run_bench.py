#!/usr/bin/env python3
"""Whole-process benchmark of mavpack.

Times the tool against a baseline that does the least work the same job
needs (cp, a durable dd copy, or the start of an empty C++ program), and
reports medians, ratios and peak memory. Started by bench/run_bench.sh, which
builds the tool first when needed:

    bench/run_bench.py [--quick] BUILD_DIR

--quick: small sizes and 3 runs (for CI); it never fails on times, only when
a command fails or produces a wrong file. A row measured there on less work
than its target is set for (fewer files, less trailing data) shows the
target in brackets: start-up and the shell weigh more in its ratio. So does,
in either mode, a case run through xargs when xargs starting `true` in place
of the tool, timed beside it, takes more than half its time.

As root, one case runs on an ext4 file system made in a sparse loop image
under the disk directory; it is skipped, with the reason, where that cannot
be mounted.

Environment: BENCH_DISK_DIR  directory on a real disk for the fsync case
                             (default BUILD_DIR/bench-disk)
             BENCH_SHM_DIR   tmpfs directory (default /dev/shm)
             BENCH_RUNS      runs per measurement (default 15, quick 3; the
                             100-level -c case runs at least 41, quick 9)
"""
import argparse, atexit, json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

GiB = 1 << 30

ap = argparse.ArgumentParser(description="Whole-process benchmark of mavpack.")
ap.add_argument("--quick", action="store_true", help="small sizes and 3 runs")
ap.add_argument("--only", help="only these groups of cases, comma-separated: "
                "convert, disk, trailing, ext4, info, render, batch, diff, show, textconv, find, replace")
ap.add_argument("build_dir", help="a build directory holding mavpack, tools/mvlgen and tests/maxrss")
args = ap.parse_args()

Q = args.quick
GROUPS = set(args.only.split(",")) if args.only else None
def want(group):
    return GROUPS is None or group in GROUPS
BUILD = os.path.abspath(args.build_dir)
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = int(os.environ.get("BENCH_RUNS") or (3 if Q else 15))
# Pairs for a case whose ratio sits close to its target: its median needs many.
MANY = max(RUNS, 9 if Q else 41)
for exe in ("mavpack", "tools/mvlgen", "tests/maxrss"):
    if not os.access(os.path.join(BUILD, exe), os.X_OK):
        sys.exit(f"error: {os.path.join(BUILD, exe)} not found (build first)")
# mvlmap's cases run when it and the render anchor are built.
HAVE_MVLMAP = all(os.access(os.path.join(BUILD, exe), os.X_OK)
                  for exe in ("mvlmap/mvlmap", "tests/mvlmap/render_anchor"))

SHM_BASE = os.environ.get("BENCH_SHM_DIR") or "/dev/shm"
DISK_BASE = os.environ.get("BENCH_DISK_DIR") or os.path.join(BUILD, "bench-disk")
os.makedirs(DISK_BASE, exist_ok=True)
SHM = tempfile.mkdtemp(prefix="mavpack-bench.", dir=SHM_BASE)
DISK = tempfile.mkdtemp(prefix="mavpack-bench.", dir=DISK_BASE)
MOUNTS = []  # loop mounts inside DISK; unmounted before DISK is removed

def unmount(mnt):
    if subprocess.run(["umount", mnt], capture_output=True).returncode:
        subprocess.run(["umount", "-l", mnt], capture_output=True)
    if mnt in MOUNTS:
        MOUNTS.remove(mnt)

def cleanup():
    for mnt in list(MOUNTS):
        unmount(mnt)
    shutil.rmtree(SHM, ignore_errors=True)
    shutil.rmtree(DISK, ignore_errors=True)
    try:
        os.rmdir(DISK_BASE)
    except OSError:
        pass

atexit.register(cleanup)
for sig in (signal.SIGTERM, signal.SIGHUP):
    signal.signal(sig, lambda *_: sys.exit(130))

# Work on copies, so that a rebuild during the run changes nothing. They live
# on the disk scratch dir: tmpfs may be noexec.
TOOL_SRC = os.path.join(BUILD, "mavpack")
MAVPACK, MVLGEN, MAXRSS = (shutil.copy2(os.path.join(BUILD, exe), DISK)
                           for exe in ("mavpack", "tools/mvlgen", "tests/maxrss"))
EMPTY = os.path.join(DISK, "empty")
with open(EMPTY + ".cpp", "w") as f:
    f.write("int main(){}\n")
subprocess.run(["g++", "-O2", "-o", EMPTY, EMPTY + ".cpp"], check=True)
EMPTY_STATIC = EMPTY + "-static"  # the start-up mavpack's system calls are counted beyond
subprocess.run(["g++", "-O2", "-static", "-o", EMPTY_STATIC, EMPTY + ".cpp"], check=True)
if HAVE_MVLMAP:
    MVLMAP, ANCHOR = (shutil.copy2(os.path.join(BUILD, exe), DISK)
                      for exe in ("mvlmap/mvlmap", "tests/mvlmap/render_anchor"))

def fstype(path):
    r = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return r.stdout.strip()

def shown(path):
    """A path inside the repository as relative to it, so figures pasted
    into the docs do not name the machine they were measured on."""
    rel = os.path.relpath(path, ROOT)
    return path if rel.startswith("..") else rel

def machine_report():
    with open("/proc/cpuinfo") as f:
        model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
    with open("/proc/meminfo") as f:
        mem = next(int(l.split()[1]) for l in f if l.startswith("MemTotal"))
    rev = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                         capture_output=True, text=True).stdout.strip() or "no git"
    built = time.strftime("%F %T", time.localtime(os.path.getmtime(TOOL_SRC)))
    print("== machine")
    print(f"cpus:        {os.cpu_count()}")
    print(f"model:       {model}")
    print(f"kernel:      {os.uname().sysname} {os.uname().release}")
    print(f"memory:      {mem / 1048576:.1f} GiB")
    print(f"tmpfs dir:   {shown(SHM_BASE)} ({fstype(SHM)})")
    print(f"disk dir:    {shown(DISK_BASE)} ({fstype(DISK)})")
    print(f"tool:        {shown(TOOL_SRC)} (source tree {rev}, binary of {built})")
    print(f"mode:        {'quick' if Q else 'full'}")
    if fstype(SHM) != "tmpfs":
        print(f"warning: {SHM_BASE} is not tmpfs", file=sys.stderr)
    if fstype(DISK) == "tmpfs":
        print(f"warning: disk dir {DISK_BASE} is tmpfs; set BENCH_DISK_DIR", file=sys.stderr)
    print(flush=True)

def log(msg):
    print(msg, file=sys.stderr, flush=True)

class Failure(Exception):
    pass

def run_status(cmd, status):
    """Standard output of cmd, which must exit with status."""
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != status:
        raise Failure(f"{' '.join(cmd)} exited with {r.returncode}, not {status}: {r.stderr.strip()}")
    return r.stdout

def run(cmd, capture=False):
    """Run cmd, fail on non-zero exit; return stdout when capture."""
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise Failure(f"{' '.join(cmd)} exited with {r.returncode}: {r.stderr.strip()}")
    return r.stdout

def timed(cmd, ok=(0,)):
    """Wall time of one run of cmd in ms; output discarded; an exit status
    outside ok fails."""
    t0 = time.perf_counter_ns()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rc = p.wait()
    t1 = time.perf_counter_ns()
    if rc not in ok:
        raise Failure(f"{' '.join(cmd)} exited with {rc}")
    return (t1 - t0) / 1e6

def peak_rss(cmd):
    """Peak resident set of one run of cmd, KiB, through the built launcher
    (a child of this interpreter would inherit the interpreter's peak)."""
    out = os.path.join(DISK, "rss.txt")
    run([MAXRSS, out, shutil.which(cmd[0]) or cmd[0]] + cmd[1:])
    with open(out) as f:
        return int(f.read().split()[-1])

def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0

def rm(*paths):
    for p in paths:
        try:
            os.remove(p)
        except FileNotFoundError:
            pass

def leftovers(d):
    return [n for n in os.listdir(d) if n.startswith("MVL") and n.endswith(".TMP")]

_gen = {}
def gen(d, levels, kind="raw", extra=None):
    """Generate (once) a realistic level file; returns its path."""
    key = (d, levels, kind, extra)
    if key not in _gen:
        name = f"P{levels}{kind[0]}{extra or ''}.MVL"
        path = os.path.join(d, name)
        cmd = [MVLGEN, "--levels", str(levels), "--seed", "7", f"--{kind}", "-o", path]
        if extra:
            cmd[1:1] = ["--extra", extra]
        run(cmd)
        _gen[key] = path
    return _gen[key]

def warm(path):
    with open(path, "rb") as f:
        for _ in range(2):
            f.seek(0)
            while f.read(1 << 20):
                pass

def drop(path):
    """Forget and delete a generated file (frees tmpfs for the next case)."""
    for k, v in list(_gen.items()):
        if v == path:
            del _gen[k]
    rm(path)

def fmt_size(n):
    for unit, s in (("GiB", GiB), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= s:
            return f"{n / s:.1f} {unit}"
    return f"{n} B"

rows = []
# Rows whose ratio is no verdict on the tool: their targets are shown in
# brackets.
unjudged = set()
# (name, row of a case run through a pipeline, row of that pipeline without the tool)
pipelines = []
byte_rows = []  # (case, baseline bytes, tool bytes, target ratio)

def stand_in(name):
    """The row `name` does less work than its target is set for (quick
    mode's sizes), so start-up weighs more in it."""
    unjudged.add(name)

def interleaved(tool, base, runs, prep_tool=lambda: None, prep_base=lambda: None, tool_ok=(0,)):
    """Times of tool and base, run in turn, each after its own prep."""
    t_tool, t_base = [], []
    for _ in range(runs):
        prep_tool()
        t_tool.append(timed(tool, tool_ok))
        prep_base()
        t_base.append(timed(base))
    return t_tool, t_base

def convert_case(name, d, mode, pristine, baseline, target, runs, expect):
    """Time `mavpack -q -c|-d WORK` against a baseline command.

    Before every run the work file is restored from `pristine` and every
    output of the previous run (converted file, .bak, cp/dd output) is gone;
    dirty data is synced so neither side pays for the other's writes.
    `expect`, when given, is the file the conversion must produce, byte for
    byte; a -c result is checked by expanding it back to the input."""
    work = os.path.join(d, "W.MVL")
    bak = os.path.join(d, "W.bak")
    out = os.path.join(d, "OUT.MVL")
    tool = [MAVPACK, "-q", mode, work]

    def prep_tool():
        rm(work, bak, out)
        shutil.copyfile(pristine, work)
        os.sync()
        # The baseline reads the pristine file, read many times already; a
        # fresh copy's pages are not yet in the kernel's active list, and the
        # first two reads of each page move it there. Read twice here, so
        # that both sides read pages in the same state.
        warm(work)

    def prep_base():
        rm(work, bak, out)
        os.sync()

    log(f"-- {name}: {fmt_size(os.path.getsize(pristine))} input, {runs} runs")
    # Check once (this run is also the warm-up).
    prep_tool()
    run(tool)
    insize, outsize = os.path.getsize(pristine), os.path.getsize(work)
    if mode == "-c" and not outsize < insize:
        raise Failure(f"{name}: -c output is {outsize} bytes, input {insize}")
    if mode == "-d" and not outsize > insize:
        raise Failure(f"{name}: -d output is {outsize} bytes, input {insize}")
    if not same(bak, pristine):
        raise Failure(f"{name}: {bak} differs from the input")
    if leftovers(d):
        raise Failure(f"{name}: temporary file left: {leftovers(d)}")
    if expect and not same(work, expect):
        raise Failure(f"{name}: converted file differs from the expected bytes")
    if mode == "-c":  # round trip: -d brings back the original bytes
        run([MAVPACK, "-q", "-d", work])
        if not same(work, pristine):
            raise Failure(f"{name}: -c then -d does not give the original bytes")
    prep_base()
    run(baseline)

    t_tool, t_base = interleaved(tool, baseline, runs, prep_tool, prep_base)
    prep_tool()
    rss = peak_rss(tool)
    rm(work, bak, out)
    rows.append((name, t_tool, t_base, target, rss))

def info_case(name, levels, runs, target):
    f = gen(SHM, levels)
    log(f"-- {name}: {runs} runs")
    text = run([MAVPACK, f], capture=True)
    n = sum(1 for line in text.splitlines() if line.startswith("Level:"))
    if n != levels:
        raise Failure(f"{name}: listing shows {n} levels, expected {levels}")
    run([EMPTY])
    t_tool, t_base = interleaved([MAVPACK, f], [EMPTY], runs)
    rows.append((name, t_tool, t_base, target, peak_rss([MAVPACK, f])))

def pair_case(name, tool, base, runs, target, prep=lambda: None, rss=True, tool_ok=(0,)):
    """Time tool against base, interleaved, each run after prep()."""
    log(f"-- {name}: {runs} runs")
    t_tool, t_base = interleaved(tool, base, runs, prep, prep, tool_ok)
    prep()
    rows.append((name, t_tool, t_base, target, peak_rss(tool) if rss else 0))

def render_cases():
    """mvlmap render against the same drawing encoded at the PNG
    encoder's defaults and held whole (the render anchor)."""
    f = gen(SHM, 100, "compressed")
    out_t, out_b = os.path.join(SHM, "render-tool"), os.path.join(SHM, "render-base")
    for d in (out_t, out_b):
        os.makedirs(d, exist_ok=True)
    stem = os.path.splitext(os.path.basename(f))[0]
    for name, tool, base, made, target in (
            ("render 1 lvl scale 16 (vs encoder defaults)",
             [MVLMAP, "render", f, "-l", "0", "--scale", "16", "-o", out_t],
             [ANCHOR, f, "0", "16", os.path.join(out_b, "one.png")], stem + "-00.png", 0.4),
            ("render sheet 100 lvl scale 4 (vs encoder defaults)",
             [MVLMAP, "render", f, "--sheet", "-o", out_t],
             [ANCHOR, f, "sheet", "4", os.path.join(out_b, "one.png")], stem + ".png", 0.35)):
        run(tool)
        run(base)
        if subprocess.run([ANCHOR, "--same", os.path.join(out_t, made), os.path.join(out_b, "one.png")]).returncode:
            raise Failure(f"{name}: the pictures' pixels differ")
        pair_case(name, tool, base, RUNS, target)
    shutil.rmtree(out_t)
    shutil.rmtree(out_b)

def info_many_case(files):
    """mvlmap info over many 100-level files against mavpack's listing of
    them: hard links to one file, so both read the same cached bytes."""
    d = os.path.join(SHM, "info-many")
    os.makedirs(d, exist_ok=True)
    src = gen(SHM, 100, "raw")
    names = [os.path.join(d, f"F{i:04d}.MVL") for i in range(files)]
    for n in names:
        os.link(src, n)
    lines = run([MVLMAP, "info"] + names, capture=True).splitlines()
    if len(lines) != files or any('"error"' in l for l in lines):
        raise Failure("info over many files: not one document a file")
    pair_case(f"info {files} files of 100 lvl (vs mavpack listing)", [MVLMAP, "info"] + names,
              [MAVPACK] + names, RUNS, 0.7)
    shutil.rmtree(d)

def diff_cases():
    """mvlmap diff of two identical 100-level files against `cmp -s` of
    them, and of two that differ in every level against `mavpack -d` of both
    (fresh copies each run: the expansions diff must do anyway)."""
    a = gen(SHM, 100, "compressed")
    a2 = os.path.join(SHM, "DIFF-A2.MVL")
    shutil.copyfile(a, a2)
    if subprocess.run([MVLMAP, "diff", a, a2], stdout=subprocess.DEVNULL).returncode != 0:
        raise Failure("diff of a file and its copy: not the same")
    pair_case("diff 100 lvl, identical (vs cmp -s)", [MVLMAP, "diff", a, a2], ["cmp", "-s", a, a2], MANY, 2.0)
    rm(a2)
    seeds = []
    for seed in (1, 2):
        f = os.path.join(SHM, f"DIFF-S{seed}.MVL")
        run([MVLGEN, "--levels", "100", "--seed", str(seed), "--compressed", "-o", f])
        seeds.append(f)
    out = run_status([MVLMAP, "diff", "--max-changes", "0"] + seeds, 1)
    if len(out.splitlines()) != 101:
        raise Failure("diff of seeds 1 and 2: not 100 differing slots and a total")
    work = [os.path.join(SHM, f"DIFF-W{k}.MVL") for k in (1, 2)]
    def prep():
        for f, w in zip(seeds, work):
            shutil.copyfile(f, w)
    pair_case("diff 100 lvl, all differ (vs mavpack -d of both)",
              [MVLMAP, "diff", "--max-changes", "0"] + seeds, [MAVPACK, "-q", "-d"] + work, RUNS, 1.0,
              prep, rss=False, tool_ok=(1,))
    rm(*seeds, *work)

def textconv_case():
    """mvlmap textconv of the 100-level compressed file (its text to
    /dev/null) against `mavpack -d` of a fresh copy of it: the expansion
    textconv must do anyway, and a write of the raw file."""
    comp = gen(SHM, 100, "compressed")
    text = run([MVLMAP, "textconv", comp], capture=True)
    rows = sum(1 for l in text.splitlines() if len(l) == 649 and l[8] == ":")
    if rows != 100 * 3 * 128:
        raise Failure(f"textconv of 100 levels: {rows} row lines, not {100 * 3 * 128}")
    work = os.path.join(SHM, "TC-W.MVL")
    def prep():
        rm(work, os.path.join(SHM, "TC-W.bak"))
        shutil.copyfile(comp, work)
    pair_case("textconv 100 lvl (vs mavpack -d)", [MVLMAP, "textconv", comp], [MAVPACK, "-q", "-d", work],
              MANY, 2.0, prep)
    rm(work, os.path.join(SHM, "TC-W.bak"))

def find_case(files, word):
    """mvlmap find of a word in plane W over `files` files of 100 compressed
    levels (seeds 1 up), in one run, against mavpack -d of fresh copies of
    the same files in one run: the same planes expanded, and written. The
    cells found must be those mvlmap stats counts."""
    d = os.path.join(SHM, "find")
    os.makedirs(d, exist_ok=True)
    names = [os.path.join(d, f"F{i:04d}.MVL") for i in range(files)]
    for seed, n in enumerate(names, 1):
        run([MVLGEN, "--levels", "100", "--seed", str(seed), "--compressed", "-o", n])
    tool = [MVLMAP, "find"] + names + ["--plane", "W", word]
    lines = run(tool, capture=True).splitlines()
    total = json.loads(lines[-1])["total"]
    wanted = {int(w, 0) for w in word.split(",")}
    counted = 0
    for line in run([MVLMAP, "stats", "--plane", "W"] + names, capture=True).splitlines():
        counted += sum(c for v, c in json.loads(line)["counts"] if v in wanted)
    if total != {"files": files, "levels": 100 * files, "cells": counted} or counted == 0:
        raise Failure(f"find {word} over {files} files: {total}, while stats counts {counted} cells")
    work = os.path.join(SHM, "find-copies")
    copies = [os.path.join(work, os.path.basename(n)) for n in names]
    def prep():
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        for n, c in zip(names, copies):
            shutil.copyfile(n, c)
        os.sync()
    name = f"find W {word} in {files} files of 100 lvl ({counted} cells) (vs mavpack -d)"
    pair_case(name, tool, [MAVPACK, "-q", "-d"] + copies, RUNS, 0.5, prep)
    if files < 50:
        stand_in(name)
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(d)

def replace_case():
    """mvlmap replace of the corridor floor (W 0x8f) in every level of the
    100-level compressed file against mavpack -c of the same levels stored
    raw: both code every changed plane anew and verify it. Each run on a
    fresh copy; the result is checked for what it replaced and kept."""
    comp, raw = gen(SHM, 100, "compressed"), gen(SHM, 100, "raw")
    work, base = os.path.join(SHM, "REPL-W.MVL"), os.path.join(SHM, "REPL-R.MVL")
    def prep():
        rm(work, base, os.path.join(SHM, "REPL-W.bak"), os.path.join(SHM, "REPL-R.bak"))
        shutil.copyfile(comp, work)
        shutil.copyfile(raw, base)
        os.sync()
    def cells(path, word):
        return json.loads(run_status([MVLMAP, "find", path, "--plane", "W", word], 0).splitlines()[-1])["total"]["cells"]
    tool = [MVLMAP, "replace", work, "--plane", "W", "0x8f=0x90"]
    prep()
    was = cells(work, "0x8f,0x90")
    said = run(tool, capture=True).splitlines()
    if len(said) != 100 or not same(os.path.join(SHM, "REPL-W.bak"), comp):
        raise Failure("replace of every level: not one line a level, or the backup is not the input")
    if run_status([MVLMAP, "find", work, "--plane", "W", "0x8f"], 1).count("\n") != 1 or cells(work, "0x90") != was:
        raise Failure("replace of every level: the corridor floor is not all replaced")
    if os.path.getsize(work) > 2 * os.path.getsize(comp):
        raise Failure("replace of every level: the planes are no longer stored compressed")
    pair_case("replace W in every one of 100 lvl (vs mavpack -c of them raw)", tool, [MAVPACK, "-q", "-c", base],
              MANY, 1.5, prep)
    rm(work, base, os.path.join(SHM, "REPL-W.bak"), os.path.join(SHM, "REPL-R.bak"))
    # How much of that is the two programs' start: mvlmap loads more shared
    # libraries. Each lists a one-level file.
    one = gen(SHM, 1, "raw")
    pair_case("start: mvlmap info of 1 lvl (vs mavpack listing it)", [MVLMAP, "info", one], [MAVPACK, one], RUNS,
              None)

def on_terminal(cmd):
    """What cmd writes to a pseudo-terminal (colour on: NO_COLOR unset)."""
    env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    master, slave = os.openpty()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL, env=env)
    os.close(slave)
    out = bytearray()
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # EIO: the other side closed
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    if p.wait() != 0:
        raise Failure(f"{' '.join(cmd)} exited with {p.returncode}")
    return bytes(out)

def every_cell_form(text):
    """The map lines of show's colour output re-encoded as show wrote them
    before: both colour escapes before every block, a reset at each line
    end; the colours each block is drawn in followed through the escapes."""
    block = "\u2580".encode()
    head, sep, rest = text.partition(b"Level ")
    out, fg, bg = bytearray(), None, None
    for line in head.split(b"\r\n")[:-1]:
        at = 0
        while at < len(line):
            if line.startswith(b"\x1b[", at):
                end = line.index(b"m", at)
                n = [int(x or 0) for x in line[at + 2:end].split(b";")]
                k = 0
                while k < len(n):
                    if n[k] == 0:
                        fg = bg = None
                    elif n[k] in (38, 48) and n[k + 1] == 2:
                        c = tuple(n[k + 2:k + 5])
                        fg, bg = (c, bg) if n[k] == 38 else (fg, c)
                        k += 4
                    k += 1
                at = end + 1
            elif line.startswith(block, at):
                out += b"\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm" % (fg + bg) + block
                at += len(block)
            else:
                raise Failure("show: a map line holds more than blocks and colours")
        out += b"\x1b[0m\r\n"
    return bytes(out) + sep + rest

def show_bytes_case():
    """The bytes mvlmap show writes on a terminal for each level of the
    sample, against the same cells in the every-cell form."""
    sample = os.path.join(BUILD, "E1.MVL")
    if not os.path.exists(sample):
        skipped.append("show bytes skipped: the sample E1.MVL not built")
        return
    for lvl in range(10):
        new = on_terminal([MVLMAP, "show", sample, "-l", str(lvl)])
        byte_rows.append((f"show E1.MVL -l {lvl} on a terminal", len(every_cell_form(new)), len(new), 1 / 3))

def batch_cases(files):
    """-c over many one-level files, in one run and in 15 at once, against
    cp -r of the folder. Every run starts from the raw files. The 15 runs are
    started by xargs from a list of the files made once; the same xargs
    starting `true` instead is timed too, the cost of starting 15 processes
    that no tool can save."""
    src = gen(SHM, 1, "raw")
    pristine = os.path.join(SHM, "batch-pristine")
    work = os.path.join(SHM, "batch-work")
    copy = os.path.join(SHM, "batch-copy")
    os.makedirs(pristine, exist_ok=True)
    names = [f"F{i:04d}.MVL" for i in range(files)]
    for n in names:
        shutil.copyfile(src, os.path.join(pristine, n))

    def prep():
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(pristine, work)
        os.sync()

    paths = [os.path.join(work, n) for n in names]
    listed = os.path.join(SHM, "batch-list")
    with open(listed, "w") as f:
        f.write("".join(p + "\n" for p in paths))
    share = -(-files // 15)
    def xargs(exe):
        return ["xargs", "-a", listed, "-P", "15", "-n", str(share), exe, "-q", "-c"]
    at_once = f"-c {files} files of 1 lvl, 15 runs at once (vs cp -r)"
    for name, tool, target in ((f"-c {files} files of 1 lvl, one run (vs cp -r)", [MAVPACK, "-q", "-c"] + paths, None),
                               (at_once, xargs(MAVPACK), 1.0)):
        prep()
        run(tool)
        if sorted(os.listdir(work)) != sorted(names + [n[:-4] + ".bak" for n in names]):
            raise Failure(f"{name}: not every file converted with its backup")
        pair_case(name, tool, ["cp", "-r", work, copy], RUNS, target, prep, rss=False)
    if files < 1000:
        stand_in(at_once)
    true = shutil.which("true") or "/bin/true"
    pair_case(f"xargs -P 15 starting true on {files} files (vs cp -r)", xargs(true),
              ["cp", "-r", work, copy], RUNS, None, prep, rss=False)
    pipelines.append((at_once, rows[-2], rows[-1]))
    for d in (pristine, work, copy):
        shutil.rmtree(d, ignore_errors=True)
    rm(listed)

def syscall_count():
    """System calls of `mavpack -c` on a one-level file beyond those of an
    empty static program, as strace -f -c counts them; None without strace."""
    if not shutil.which("strace"):
        return None
    def calls(cmd):
        out = os.path.join(DISK, "strace.txt")
        run(["strace", "-f", "-c", "-o", out] + cmd)
        with open(out) as f:
            return int(next(l for l in f if l.strip().endswith("total")).split()[3])
    work = os.path.join(SHM, "S1.MVL")
    shutil.copyfile(gen(SHM, 1, "raw"), work)
    n = calls([MAVPACK, "-c", work])
    rm(work, os.path.join(SHM, "S1.bak"))
    return n - calls([EMPTY_STATIC])

def ext4_mount(size):
    """Mount an ext4 file system of `size` bytes made in a sparse image under
    DISK; returns (mount point, None) or (None, why it cannot be done)."""
    if os.geteuid() != 0:
        return None, "not root"
    if not shutil.which("mkfs.ext4"):
        return None, "no mkfs.ext4 (e2fsprogs)"
    if not os.path.exists("/dev/loop-control") and not os.path.exists("/dev/loop0"):
        return None, "no loop devices"
    image, mnt = os.path.join(DISK, "ext4.img"), os.path.join(DISK, "ext4")
    os.makedirs(mnt)
    with open(image, "wb") as f:
        f.truncate(size)
    # Inode tables and journal written now: a lazy init would write in the
    # background while the runs are timed.
    r = subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if r.returncode == 0:
        MOUNTS.append(mnt)  # before mounting, so an interruption still unmounts
        r = subprocess.run(["mount", "-o", "loop", image, mnt],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if r.returncode == 0:
            return mnt, None
        MOUNTS.remove(mnt)
        why = f"mount -o loop failed: {r.stderr.strip()}"
    else:
        why = f"mkfs.ext4 failed: {r.stderr.strip()}"
    os.rmdir(mnt)
    rm(image)
    return None, why

def ext4_case(extra, target):
    """-c with trailing data on ext4 in a loop image, against cp followed by
    a sync of the copy (coreutils' `sync FILE` fsyncs it): both durable."""
    size = int(extra[:-1]) * {"M": 1 << 20, "G": GiB}[extra[-1]]
    name = f"-c 100 lvl +{extra} trailing, ext4 loop (vs cp + sync)"
    # Pristine, work and backup (the round-trip check adds a fourth), and
    # room for the file system's own metadata and journal.
    image = 4 * size + (256 << 20)
    if free_bytes(DISK) < image:
        msg = (f"{name} skipped: {fmt_size(free_bytes(DISK))} free on the disk dir "
               f"or in memory, {fmt_size(image)} needed")
        log(msg); skipped.append(msg)
        return
    mnt, why = ext4_mount(image)
    if mnt is None:
        msg = f"{name} skipped: {why}"
        log(msg); skipped.append(msg)
        return
    try:
        raw = gen(mnt, 100, "raw", extra)
        out = os.path.join(mnt, "OUT.MVL")
        convert_case(name, mnt, "-c", raw,
                     ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", raw, out],
                     target, RUNS, None)
        if extra != "256M":  # the target is set for 256M
            stand_in(name)
        drop(raw)
    finally:
        unmount(mnt)
        shutil.rmtree(mnt, ignore_errors=True)
        rm(os.path.join(DISK, "ext4.img"))

def free_bytes(d):
    st = os.statvfs(d)
    avail = st.f_bavail * st.f_frsize
    with open("/proc/meminfo") as m:
        for line in m:
            if line.startswith("MemAvailable:"):
                avail = min(avail, int(line.split()[1]) * 1024)
    return avail

skipped = []

machine_report()
try:
    # -c and -d by number of levels, tmpfs; baseline cp of the input (-c)
    # or of the raw file the expansion writes (-d).
    for levels in (1, 10, 100) if want("convert") else ():
        raw = gen(SHM, levels, "raw")
        convert_case(f"-c {levels} lvl, tmpfs", SHM, "-c", raw,
                     ["cp", raw, os.path.join(SHM, "OUT.MVL")],
                     0.8 if levels == 100 else None, MANY if levels == 100 else RUNS, None)
    for levels in (1, 10, 100) if want("convert") else ():
        raw, comp = gen(SHM, levels, "raw"), gen(SHM, levels, "compressed")
        convert_case(f"-d {levels} lvl, tmpfs", SHM, "-d", comp,
                     ["cp", raw, os.path.join(SHM, "OUT.MVL")],
                     1.05 if levels == 100 else None, RUNS, raw)

    # Real disk: fsync counts; baseline a durable copy.
    if want("disk"):
        raw = gen(DISK, 100, "raw")
        convert_case("-c 100 lvl, disk (vs dd fsync)", DISK, "-c", raw,
                     ["dd", f"if={raw}", f"of={os.path.join(DISK, 'OUT.MVL')}",
                      "bs=32k", "conv=fsync", "status=none"],
                     1.15, RUNS, None)
        drop(raw)

    # Trailing data after the 100 levels, tmpfs.
    trailing = [("1M", None, RUNS)]
    if Q:
        trailing += [("8M", 1.0, RUNS)]
    else:
        trailing += [("100M", None, RUNS), ("256M", 1.0, RUNS), ("1G", None, 3)]
    for extra, target, runs in trailing if want("trailing") else ():
        mult = {"M": 1 << 20, "G": GiB}[extra[-1]]
        size = int(extra[:-1]) * mult
        need = 3 * size  # pristine + backup + new file
        if free_bytes(SHM) < need:
            msg = (f"-c +{extra} trailing skipped: {fmt_size(free_bytes(SHM))} free "
                   f"in tmpfs/memory, {fmt_size(need)} needed")
            log(msg); skipped.append(msg)
            continue
        raw = gen(SHM, 100, "raw", extra)
        convert_case(f"-c 100 lvl +{extra} trailing, tmpfs", SHM, "-c", raw,
                     ["cp", raw, os.path.join(SHM, "OUT.MVL")], target, runs, None)
        if target and extra != "256M":  # the target is set for 256M
            stand_in(rows[-1][0])
        drop(raw)
    # The same on ext4, where the output's fsync makes the copy's speed count.
    if want("ext4"):
        ext4_case("8M" if Q else "256M", 1.6)

    # Information mode against the start of an empty program.
    if want("info"):
        info_case("info 100 lvl (vs empty program)", 100, RUNS, 1.3)

    if HAVE_MVLMAP:
        if want("render"):
            render_cases()
        if want("info"):
            # 1,000 hard links to one file cost little, and mvlmap's start
            # is a small part of the time only over that many.
            info_many_case(1000)
        if want("diff"):
            diff_cases()
        if want("show"):
            show_bytes_case()
        if want("textconv"):
            textconv_case()
        if want("find"):
            find_case(10 if Q else 50, "0x5a,0x5b")
            find_case(10 if Q else 50, "0x8f")
        if want("replace"):
            replace_case()
    else:
        skipped.append("mvlmap's cases skipped: mvlmap or tests/mvlmap/render_anchor not built")
    if want("batch"):
        batch_cases(50 if Q else 1000)
    extra_calls = syscall_count()

    rss_empty = peak_rss([EMPTY])
    cp_src = gen(SHM, 100, "raw")
    rss_cp = peak_rss(["cp", cp_src, os.path.join(SHM, "OUT.MVL")])
except Failure as e:
    log(f"FAILED: {e}")
    sys.exit(1)

# A pipeline that alone takes half the time of the case it runs is most of
# what the case's ratio says.
shares = []
for name, (_, tt, *_), (_, tp, *_) in pipelines:
    share = statistics.median(tp) / statistics.median(tt)
    shares.append((name, statistics.median(tp), statistics.median(tt), share))
    if share > 0.5:
        unjudged.add(name)

hdr = ("case", "runs", "tool ms", "base ms", "ratio", "target", "peak RSS KiB")
lines = []
for name, tt, tb, target, rss in rows:
    mt, mb = statistics.median(tt), statistics.median(tb)
    # Each tool run is paired with the baseline run right after it, so a
    # slow spell of the machine weighs on both sides of a ratio.
    ratio = statistics.median(t / b for t, b in zip(tt, tb))
    shown_target = f"<= {target:.2f}" if target else "-"
    if name in unjudged:
        shown_target = f"({shown_target})"
    lines.append((name, str(len(tt)), f"{mt:.2f}", f"{mb:.2f}", f"{ratio:.2f}", shown_target, str(rss)))
w = [max(len(r[i]) for r in lines + [hdr]) for i in range(len(hdr))]
print("== results (medians of interleaved runs; ratio = median of the paired tool / baseline ratios)")
print("  ".join(h.ljust(w[i]) if i == 0 else h.rjust(w[i]) for i, h in enumerate(hdr)))
print("  ".join("-" * x for x in w))
for r in lines:
    print("  ".join(c.ljust(w[i]) if i == 0 else c.rjust(w[i]) for i, c in enumerate(r)))
if byte_rows:
    print()
    print("== bytes written (ratio = tool / baseline)")
    for name, base, tool, target in byte_rows:
        print(f"{name.ljust(w[0])}  every-cell form {base:>7}  now {tool:>7}  ratio {tool / base:.3f}  target <= {target:.3f}")
print()
print("baselines: -c: cp of the input; -d: cp of the raw (expanded) file; disk: dd bs=32k conv=fsync;")
print("           info: an empty C++ program (g++ -O2 'int main(){}').")
print("           render: the same drawing encoded at the PNG encoder's defaults, held whole")
print("           (tests/mvlmap/render_anchor); info over many files: mavpack's listing of them;")
print("           -c over many files: cp -r of their folder; 15 at once: xargs -P 15 from a list of the files,")
print("           an equal share each (beside it the same xargs starting true, the pipeline's own cost).")
print("           diff: cmp -s of the identical files; mavpack -d of both differing files (fresh copies);")
print("           textconv: mavpack -d of a fresh copy of the same compressed file.")
print("           find: mavpack -d of fresh copies of the same files, one run; replace: mavpack -c of the")
print("           same levels stored raw, a fresh copy each run.")
print("           show bytes: the same cells with both colour escapes before every block (the former form).")
print("           ext4 loop: cp of the input, then `sync` of the copy (an fsync), on ext4 in a loop image.")
print(f"peak RSS target: <= 4096 KiB for every mavpack case, <= 16384 KiB for the sheet; for scale: empty program {rss_empty} KiB, cp {rss_cp} KiB.")
for name, tp, tt, share in shares:
    print(f"{name}: the xargs alone (starting true) takes {tp:.2f} of its {tt:.2f} ms ({share:.0%}).")
if unjudged:
    print("(target): no verdict: measured on less work than the target is set for (quick mode),")
    print("          or the pipeline alone takes more than half the time.")
if extra_calls is not None:
    print(f"system calls of mavpack -c on a one-level file beyond an empty static program: {extra_calls} (target <= 35)")
for s in skipped:
    print(s)
