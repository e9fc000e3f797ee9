#!/usr/bin/env bash
# Installs a build tree into a scratch DESTDIR with prefix /usr and checks
# what arrives there: the binary runs, the manual page is the source's and
# renders cleanly, nothing lands outside the prefix, and the Tiled extension
# runs the mvlmap beside it, in the staged tree and in the Debian package.
#
#   tests/install_test.sh BUILD-DIR SOURCE-DIR
#
# CMAKE names the cmake to use (ctest sets it to the one that configured
# the build); otherwise the cmake on PATH.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD-DIR SOURCE-DIR" >&2
  exit 2
fi
build=$1
source=$2
cmake=${CMAKE:-cmake}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavpack-install.XXXXXX") || { echo "FAIL: mktemp -d" >&2; exit 1; }
trap 'rm -rf "$scratch"' EXIT
dest=$scratch/root
. "$(dirname "$0")/stage_install.sh"
CMAKE=$cmake stage_install "$build" "$dest" || exit 1

bin=$dest/usr/bin/mavpack
page=$dest/usr/share/man/man1/mavpack.1

[ -f "$bin" ] || fail "usr/bin/mavpack was not installed"
[ -f "$page" ] || fail "usr/share/man/man1/mavpack.1 was not installed"
outside=$(cd "$dest" && find . \( -type f -o -type l \) ! -path './usr/*')
[ -z "$outside" ] || fail "installed outside the prefix /usr: $outside"
if [ "$failures" -ne 0 ]; then
  echo "installed files:" >&2
  (cd "$dest" && find . -type f -o -type l) >&2
  exit 1
fi

[ -x "$bin" ] || fail "usr/bin/mavpack is not executable"
completions=$dest/usr/share/bash-completion/completions
cmp -s "$completions/mavpack" "$source/completion/mavpack" \
  || fail "usr/share/bash-completion/completions/mavpack is not the source's completion/mavpack"
cmp -s "$page" "$source/man/mavpack.1" || fail "the installed manual page differs from $source/man/mavpack.1"

# No arguments: the usage text on standard error, status 1.
"$bin" >"$scratch/out" 2>"$scratch/err"
status=$?
[ "$status" -eq 1 ] || fail "mavpack without arguments exited $status, not 1"
grep -q '^Usage:' "$scratch/err" || fail "mavpack without arguments printed no 'Usage:' on standard error"
if grep -q '^Usage:' "$scratch/out"; then fail "mavpack printed the usage text on standard output"; fi

# The sample file is listed, status 0. It is copied first, so that nothing
# can touch the build tree's copy.
if [ -f "$build/E1.MVL" ]; then
  cp "$build/E1.MVL" "$scratch/E1.MVL"
  "$bin" "$scratch/E1.MVL" >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 0 ] || fail "mavpack E1.MVL exited $status, not 0"
  grep -q '^Level: 000 ' "$scratch/out" || fail "mavpack E1.MVL did not list 'Level: 000'"
  [ ! -s "$scratch/err" ] || fail "mavpack E1.MVL wrote to standard error: $(cat "$scratch/err")"
  cmp -s "$scratch/E1.MVL" "$build/E1.MVL" || fail "listing E1.MVL changed it"
else
  fail "$build/E1.MVL is missing (the sample target makes it)"
fi

# The manual page renders with no warnings from the formatter.
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 man --warnings -l "$page" >"$scratch/page.txt" 2>"$scratch/page.err"
  status=$?
  [ "$status" -eq 0 ] || fail "man -l mavpack.1 exited $status"
  [ ! -s "$scratch/page.err" ] || fail "man -l mavpack.1 warned: $(cat "$scratch/page.err")"
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FILES 'EXIT STATUS' EXAMPLES; do
    grep -q "^$heading\$" "$scratch/page.txt" || fail "the rendered manual page has no $heading section"
  done
else
  echo "SKIP: man is not installed; the manual page was not rendered"
fi

# mvlmap, when the build has it: installed with its page, and it reads the
# sample through the shared libraries it links.
if [ -x "$build/mvlmap/mvlmap" ]; then
  mvlmap=$dest/usr/bin/mvlmap
  [ -x "$mvlmap" ] || fail "usr/bin/mvlmap was not installed"
  cmp -s "$dest/usr/share/man/man1/mvlmap.1" "$source/man/mvlmap.1" \
    || fail "the installed mvlmap.1 differs from $source/man/mvlmap.1"
  cmp -s "$completions/mvlmap" "$source/completion/mvlmap" \
    || fail "usr/share/bash-completion/completions/mvlmap is not the source's completion/mvlmap"
  if [ -x "$mvlmap" ] && [ -f "$scratch/E1.MVL" ]; then
    "$mvlmap" info "$scratch/E1.MVL" >"$scratch/info" 2>"$scratch/err" \
      || fail "mvlmap info E1.MVL failed: $(cat "$scratch/err")"
    grep -q '"signature":"MVL1"' "$scratch/info" || fail "mvlmap info E1.MVL printed no signature"
  fi
fi

# The Tiled extension of an installed tree ROOT runs the mvlmap of that tree
# (ROOT/usr/bin/mvlmap) from wherever the tree is, also through a link from
# Tiled's extension folder: a level file opens in the real Tiled, headless,
# and a map saves into a new level file. WHAT names the tree in messages.
check_installed_extension() {
  local root=$1 what=$2 script=$1/usr/share/mavpack/tiled/mavorn.js
  [ -f "$script" ] || { fail "$what: usr/share/mavpack/tiled/mavorn.js was not installed"; return; }
  if grep -q '/usr/local\|"/usr/bin/mvlmap"' "$script"; then
    fail "$what: mavorn.js names an mvlmap by a path fixed at build time: $(grep -n 'mvlmap = ' "$script")"
  fi
  if ! command -v tiled >/dev/null 2>&1; then
    if [ "${CI:-}" = true ]; then
      fail "tiled is not installed (Debian package tiled; scripts/install-deps.sh installs it)"
    else
      echo "SKIP: tiled is not installed; the installed Tiled extension was not run"
    fi
    return
  fi
  local home=$scratch/home-$what
  mkdir -p "$home/config/tiled/extensions" "$home/work"
  ln -s "$script" "$home/config/tiled/extensions/mavorn.js"
  cp "$build/E1.MVL" "$home/work/E1.MVL"
  local tiled_env=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
    QT_QPA_PLATFORM=offscreen MAVORN_LEVEL=0)
  (cd "$home/work" && "${tiled_env[@]}" timeout 120 tiled --export-map E1.MVL out.tmj) >"$scratch/tiled.out" 2>&1 \
    || fail "$what: tiled --export-map E1.MVL out.tmj through the installed extension failed: $(cat "$scratch/tiled.out")"
  [ -s "$home/work/out.tmj" ] || fail "$what: tiled --export-map E1.MVL out.tmj wrote no map"
  (cd "$home/work" && "${tiled_env[@]}" timeout 120 tiled --export-map out.tmj NEW.MVL) >"$scratch/tiled.out" 2>&1 \
    || fail "$what: tiled --export-map out.tmj NEW.MVL through the installed extension failed: $(cat "$scratch/tiled.out")"
  "$root/usr/bin/mvlmap" info "$home/work/NEW.MVL" 2>&1 | grep -q '"slot":0' \
    || fail "$what: the level saved through the installed extension is not in NEW.MVL"
}

if [ -x "$build/mvlmap/mvlmap" ] && [ -f "$build/E1.MVL" ]; then
  check_installed_extension "$dest" staged
  # The same in the Debian package, unpacked where no prefix expects it.
  if command -v cpack >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 && [ -f "$build/CPackConfig.cmake" ]; then
    cpack_bin=$(dirname "$cmake")/cpack
    [ -x "$cpack_bin" ] || cpack_bin=cpack
    if "$cpack_bin" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/packages" >"$scratch/cpack.log" 2>&1; then
      deb=$(ls "$scratch/packages"/mavpack_*.deb 2>/dev/null | head -n 1)
      if [ -n "$deb" ]; then
        dpkg-deb -x "$deb" "$scratch/deb"
        check_installed_extension "$scratch/deb" deb
      else
        fail "cpack -G DEB made no mavpack_*.deb"
      fi
    else
      fail "cpack -G DEB failed: $(tail -n 20 "$scratch/cpack.log")"
    fi
  else
    echo "SKIP: cpack or dpkg-deb is missing; the Debian package's Tiled extension was not checked"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "install test failed" >&2
  exit 1
fi
echo "install test: the installed tree under DESTDIR/usr works"
