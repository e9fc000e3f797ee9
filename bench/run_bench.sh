#!/usr/bin/env bash
# Whole-process benchmark of mavpack (bench/run_bench.py does the work).
#
#   bench/run_bench.sh [--quick] [BUILD_DIR]
#
# BUILD_DIR defaults to build/release, built with `cmake --workflow --preset
# release` (and the test folder's maxrss launcher) when one of them is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=()
build_dir=
for arg in "$@"; do
  case "$arg" in
    --quick) quick=(--quick) ;;
    -*) echo "usage: $0 [--quick] [BUILD_DIR]" >&2; exit 2 ;;
    *) [[ -z "$build_dir" ]] || { echo "usage: $0 [--quick] [BUILD_DIR]" >&2; exit 2; }
       build_dir=$arg ;;
  esac
done

if [[ -z "$build_dir" ]]; then
  build_dir=$root/build/release
  for exe in mavpack tools/mvlgen tests/maxrss mvlmap/mvlmap tests/mvlmap/render_anchor; do
    if [[ ! -x $build_dir/$exe ]]; then
      echo "== building $build_dir" >&2
      (cd "$root" && cmake --workflow --preset release && cmake --build --preset release --target maxrss render_anchor) >&2
      break
    fi
  done
fi
exec python3 "$root/bench/run_bench.py" "${quick[@]}" "$build_dir"
