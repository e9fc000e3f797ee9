#!/usr/bin/python3
"""The Python module's overhead over the C++ library.

Reads and expands every plane of a 100-level compressed file, once through
the module (mavpack.open, then W, S and I of every level) and once through
the library (bench/python_bench.cpp, the same calls in C++), alternately, in
this one process after both are imported; in two ways: every level kept
until the pass ends (`f.levels`, and a vector of them in C++), and each level
let go once read (`f[slot]` one at a time). Prints the medians and the
module's overhead:

    /usr/bin/python3 bench/python_bench.py [--runs N] BUILD_DIR

Builds the targets mavpack_python, mavpack_bench and mvlgen in BUILD_DIR
first. Never fails on times, only when the two disagree on the words.
"""
import argparse, os, statistics, subprocess, sys, tempfile, time

ap = argparse.ArgumentParser(description="The Python module's overhead over the C++ library.")
ap.add_argument("--runs", type=int, default=200, help="passes of each (default 200)")
ap.add_argument("build_dir", help="a configured build directory, e.g. build/release")
args = ap.parse_args()
BUILD = os.path.abspath(args.build_dir)
subprocess.run(["cmake", "--build", BUILD, "--target", "mavpack_python", "mavpack_bench", "mvlgen"],
               check=True, stdout=subprocess.DEVNULL)
sys.path.insert(0, os.path.join(BUILD, "python"))
import mavpack  # noqa: E402
import mavpack_bench  # noqa: E402

with tempfile.TemporaryDirectory(prefix="mavpack-pybench.") as tmp:
    path = os.path.join(tmp, "E7.MVL")
    subprocess.run([os.path.join(BUILD, "tools", "mvlgen"), "--levels", "100", "--seed", "7", "--compressed",
                    "-o", path], check=True)

    def keeping():
        start = time.perf_counter()
        f = mavpack.open(path)
        total = 0
        for lv in f.levels:
            for plane in (lv.W, lv.S, lv.I):
                total += int(plane[64, 0])  # the middle word, as the C++ side sums
        return time.perf_counter() - start, total

    def one_at_a_time():
        start = time.perf_counter()
        f = mavpack.open(path)
        total = 0
        for slot in range(100):
            lv = f[slot]
            for plane in (lv.W, lv.S, lv.I):
                total += int(plane[64, 0])
        return time.perf_counter() - start, total

    results = []
    for name, module_pass, keep in (("every level kept", keeping, True), ("one level at a time", one_at_a_time, False)):
        py_times, cpp_times = [], []
        module_pass(), mavpack_bench.read_all(path, keep)  # warm the page cache and both code paths
        for _ in range(args.runs):
            t, py_sum = module_pass()
            py_times.append(t)
            t, cpp_sum = mavpack_bench.read_all(path, keep)
            cpp_times.append(t)
            if py_sum != cpp_sum:
                sys.exit(f"error: the module's words sum to {py_sum}, the library's to {cpp_sum}")
        results.append((name, statistics.median(cpp_times), statistics.median(py_times)))

print(f"100 levels, 300 compressed planes, {args.runs} passes each, medians")
print(f"{'':22} {'C++ library':>12} {'Python module':>14} {'overhead':>9}")
for name, cpp_med, py_med in results:
    print(f"{name:22} {cpp_med * 1e3:9.3f} ms {py_med * 1e3:11.3f} ms {(py_med / cpp_med - 1) * 100:+8.1f} %")
