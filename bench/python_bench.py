#!/usr/bin/python3
"""The Python module's overhead over the C++ library.

Each case does the same work once through the module and once through the
library (bench/python_bench.cpp, the same calls in C++), alternately, in
this one process after both are imported, on 100-level compressed files:

- reading and expanding every plane (mavpack.open, then W, S and I of every
  level), every level kept until the pass ends (`f.levels`, and a vector of
  them in C++), and each level let go once read (`f[slot]` one at a time);
- comparing two files, mavpack.diff against diff_levels, every changed cell
  listed: a copy with one row of W changed in every level and every tenth
  level renamed, and two files that differ almost everywhere;
- drawing every level, `level.picture(scale=4)` against level_picture
  (skipped while the module has no Level.picture).

Prints the medians and the module's time over the library's (target 1.25
for the diffs and the pictures):

    /usr/bin/python3 bench/python_bench.py [--runs N] BUILD_DIR

Builds the targets mavpack_python, mavpack_bench and mvlgen in BUILD_DIR
first. Never fails on times, only when the two disagree on the result.
"""
import argparse, os, shutil, statistics, subprocess, sys, tempfile, time

ap = argparse.ArgumentParser(description="The Python module's overhead over the C++ library.")
ap.add_argument("--runs", type=int, default=200, help="passes of each (default 200)")
ap.add_argument("build_dir", help="a configured build directory, e.g. build/release")
args = ap.parse_args()
BUILD = os.path.abspath(args.build_dir)
subprocess.run(["cmake", "--build", BUILD, "--target", "mavpack_python", "mavpack_bench", "mvlgen"],
               check=True, stdout=subprocess.DEVNULL)
sys.path.insert(0, os.path.join(BUILD, "python"))
import numpy as np  # noqa: E402
import mavpack  # noqa: E402
import mavpack_bench  # noqa: E402


def generate(path, seed):
    subprocess.run([os.path.join(BUILD, "tools", "mvlgen"), "--levels", "100", "--seed", str(seed),
                    "--compressed", "-o", path], check=True)
    return path


def edited_copy(path, copy):
    """A copy with row 5 of W changed in every level and every tenth level renamed."""
    shutil.copyfile(path, copy)
    with mavpack.edit(copy, backup="none") as f:
        for lv in f.levels:
            w = np.array(lv.W)
            w[5, :] ^= 0x0001
            lv.W = w
            if lv.slot % 10 == 0:
                lv.name = f"Renamed {lv.slot}"
    return copy


def read_pass(path, keep):
    def run():
        start = time.perf_counter()
        f = mavpack.open(path)
        total = 0
        for lv in f.levels if keep else (f[slot] for slot in range(100)):
            for plane in (lv.W, lv.S, lv.I):
                total += int(plane[64, 0])  # the middle word, as the C++ side sums
        return time.perf_counter() - start, total
    return run, lambda: mavpack_bench.read_all(path, keep)


def diff_pass(a, b):
    def run():
        start = time.perf_counter()
        found = mavpack.diff(a, b)
        seconds = time.perf_counter() - start
        return seconds, (len(found), sum(p.get("cells", 0) for d in found for p in d.get("planes", {}).values()))
    return run, lambda: (lambda t, n, cells: (t, (n, cells)))(*mavpack_bench.diff_files(a, b))


def picture_pass(path):
    def run():
        start = time.perf_counter()
        f = mavpack.open(path)
        total = 0
        for lv in f.levels:
            total += int(lv.picture(scale=4)[256, 0, 0])  # the middle byte, as the C++ side sums
        return time.perf_counter() - start, total
    return run, lambda: mavpack_bench.draw_all(path, 4)


def measure(module_pass, library_pass):
    """Medians of both, run alternately after a pass of each to warm the page cache and the code."""
    module_pass(), library_pass()
    py_times, cpp_times = [], []
    for _ in range(args.runs):
        t, py_result = module_pass()
        py_times.append(t)
        t, cpp_result = library_pass()
        cpp_times.append(t)
        if py_result != cpp_result:
            sys.exit(f"error: the module gives {py_result}, the library {cpp_result}")
    return statistics.median(cpp_times), statistics.median(py_times)


with tempfile.TemporaryDirectory(prefix="mavpack-pybench.") as tmp:
    path = generate(os.path.join(tmp, "E7.MVL"), 7)
    edited = edited_copy(path, os.path.join(tmp, "E7-edited.MVL"))
    other = generate(os.path.join(tmp, "E8.MVL"), 8)
    cases = [
        ("read, every level kept", read_pass(path, True), None),
        ("read, one level at a time", read_pass(path, False), None),
        ("diff, one row a level", diff_pass(path, edited), 1.25),
        ("diff, unrelated files", diff_pass(path, other), 1.25),
        ("picture(scale=4) each level", picture_pass(path) if hasattr(mavpack.Level, "picture") else None, 1.25),
    ]
    results = [(name, measure(*passes) if passes else None, target) for name, passes, target in cases]

print(f"100 levels, 300 compressed planes a file, {args.runs} passes each, medians")
print(f"{'':29} {'C++ library':>12} {'Python module':>14} {'ratio':>6} {'target':>7}")
for name, medians, target in results:
    limit = f"<= {target:.2f}" if target else ""
    if medians is None:
        print(f"{name:29} {'skipped (no Level.picture)':>34} {limit:>7}")
        continue
    cpp_med, py_med = medians
    print(f"{name:29} {cpp_med * 1e3:9.3f} ms {py_med * 1e3:11.3f} ms {py_med / cpp_med:6.2f} {limit:>7}")
