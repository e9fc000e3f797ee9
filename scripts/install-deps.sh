#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks, the
# fuzz targets, the format check and mvlmap need, when they are missing.
# Safe to run again.
# With --web, what the viewer page's build and its browser tests need
# instead: emscripten, the acorn its optimiser loads, node with npm,
# Chromium, and the tests' npm packages as package-lock.json pins them.
set -euo pipefail
cd "$(dirname "$0")/.."

web=false
case "${1-}" in
  --web) web=true ;;
  "") ;;
  *) echo "usage: $0 [--web]" >&2; exit 2 ;;
esac

need=()
if $web; then
  command -v cmake >/dev/null || need+=(cmake)
  command -v make >/dev/null || need+=(make)
  command -v em++ >/dev/null || need+=(emscripten)
  [ -f /usr/share/nodejs/acorn/package.json ] || need+=(node-acorn)
  command -v node >/dev/null || need+=(nodejs)
  command -v npm >/dev/null || need+=(npm)
  [ -x /usr/bin/chromium ] || need+=(chromium)
  command -v python3 >/dev/null || need+=(python3)  # the benchmark's report
fi
$web || {
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)  # CI's format check
command -v python3 >/dev/null || need+=(python3)  # the benchmark script
command -v git >/dev/null || need+=(git)  # the tests of level files in git: diff, merge, git-setup
# mvlmap: its command line, JSON and PNG libraries, found through pkg-config.
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/spng.h ] || need+=(libspng-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)  # the package's library dependencies
command -v groff >/dev/null || need+=(groff)  # checks the manual pages
# mvlmap's Tiled maps: XML, compressed layer cells, and the real Tiled that
# the tests draw and re-save the exported maps with.
[ -f /usr/include/pugixml.hpp ] || need+=(libpugixml-dev)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
[ -f /usr/include/zstd.h ] || need+=(libzstd-dev)
{ command -v tiled >/dev/null && command -v tmxrasterizer >/dev/null; } || need+=(tiled)
# The Python module and its tests, for Debian's own interpreter.
[ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
/usr/bin/python3 -c 'import pybind11' 2>/dev/null || need+=(python3-pybind11)
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
# The package's installs that CI checks: a venv, and the wheel built offline
# with the installed setuptools.
/usr/bin/python3 -c 'import ensurepip' 2>/dev/null || need+=(python3-venv)
/usr/bin/python3 -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
/usr/bin/python3 -c 'import wheel' 2>/dev/null || need+=(python3-wheel)
# -I: the real build module, not the build/ folder of this tree.
/usr/bin/python3 -I -c 'import build' 2>/dev/null || need+=(python3-build)
# The notebook in docs/, run as Jupyter runs it.
/usr/bin/python3 -c 'import nbconvert' 2>/dev/null || need+=(python3-nbconvert)
/usr/bin/python3 -c 'import ipykernel' 2>/dev/null || need+=(python3-ipykernel)
# An X server without a screen, for the test that runs Tiled's editor.
command -v Xvfb >/dev/null || need+=(xvfb)
# A case-insensitive file system the backup tests mount on a loop device.
[ -x /usr/sbin/mount.exfat-fuse ] || need+=(exfat-fuse)
[ -x /usr/sbin/mkfs.exfat ] || need+=(exfatprogs)
# The Python test that delivers a signal right after the rename.
command -v strace >/dev/null || need+=(strace)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
  || [ "$(uname -m)" != x86_64 ] || need+=(libclang-rt-dev)
}

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (run as root or install them with apt-get)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

# The browser tests drive Chromium through npm's playwright-core, pinned in
# web/package-lock.json; it uses the Debian Chromium and downloads no browser.
if $web && [ ! -f web/node_modules/playwright-core/package.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
