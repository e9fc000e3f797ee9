#!/usr/bin/env bash
# Builds the example program of docs/library.md outside the tree against a
# staged install of BUILD-DIR (DESTDIR, prefix /usr): once through
# find_package(mavpack CONFIG), once through `pkg-config --cflags --libs
# mavpack`, and with --subproject also against SOURCE-DIR built inside the
# consumer (add_subdirectory). Each build lists the build's sample file and
# sets one cell of one level in a copy of it. The short examples before it
# (reading a file, changing a cell) are built through pkg-config and run on
# a copy of the sample.
#
#   tests/consumer_test.sh BUILD-DIR SOURCE-DIR LIBDIR [--subproject]
#
# LIBDIR is the build's CMAKE_INSTALL_LIBDIR; CMAKE and CXX name the cmake
# and the compiler to use.
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD-DIR SOURCE-DIR LIBDIR [--subproject]" >&2
  exit 2
fi
build=$1
source=$2
libdir=$3
subproject=${4:-}
cmake=${CMAKE:-cmake}
cxx=${CXX:-c++}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavpack-consumer.XXXXXX") || { echo "FAIL: mktemp -d" >&2; exit 1; }
trap 'rm -rf "$scratch"' EXIT
dest=$scratch/root
. "$source/tests/stage_install.sh"
CMAKE=$cmake stage_install "$build" "$dest" || exit 1
[ -f "$build/E1.MVL" ] || { echo "FAIL: $build/E1.MVL is missing (the sample target makes it)" >&2; exit 1; }
[ -x "$build/mavpack" ] || { echo "FAIL: $build/mavpack is missing" >&2; exit 1; }

# Every cpp block of the manual, as a reader copies it, into block-N.cpp;
# the program is the last one, the short examples the others.
awk -v dir="$scratch" '/^```cpp$/ { n++; out = sprintf("%s/block-%d.cpp", dir, n); next }
  /^```$/ { out = ""; next } out != "" { print > out }' "$source/docs/library.md"
blocks=$(find "$scratch" -maxdepth 1 -name 'block-*.cpp' | wc -l)
[ "$blocks" -ge 3 ] || { echo "FAIL: $source/docs/library.md has $blocks cpp blocks, not the two short examples and the program" >&2; exit 1; }
example=$scratch/levels.cpp
mv "$scratch/block-$blocks.cpp" "$example"
grep -q 'usage: levels' "$example" || { echo "FAIL: the last cpp block of $source/docs/library.md is not the program levels" >&2; exit 1; }

# Lists the sample as mavpack does, then sets W(5, 7) of level 3 in a copy.
check_program() {
  local how=$1 levels=$2 dir=$scratch/run-$1
  mkdir "$dir"
  cp "$build/E1.MVL" "$dir/E1.MVL"
  if ! "$levels" "$dir/E1.MVL" >"$dir/list" 2>"$dir/err"; then
    fail "$how: levels E1.MVL failed: $(cat "$dir/err")"
    return
  fi
  local want got
  want=$("$build/mavpack" "$dir/E1.MVL" | grep -c '^Level: ')
  got=$(grep -cE '^ ?[0-9]+ .* tag [0-9A-F]{4} (raw|compressed)$' "$dir/list")
  [ "$want" -gt 0 ] && [ "$got" -eq "$want" ] || fail "$how: listed $got levels, mavpack lists $want: $(cat "$dir/list")"
  if ! "$levels" "$dir/E1.MVL" 3 5 7 0x1234 >"$dir/edit" 2>"$dir/err"; then
    fail "$how: levels E1.MVL 3 5 7 0x1234 failed: $(cat "$dir/err")"
    return
  fi
  grep -q '^level 3: W(5, 7) was [0-9]*, is 4660$' "$dir/edit" || fail "$how: the edit said: $(cat "$dir/edit")"
  cmp -s "$dir/E1.bak" "$build/E1.MVL" || fail "$how: E1.bak is not the file before the edit"
  cmp -s "$dir/E1.MVL" "$build/E1.MVL" && fail "$how: the edit left E1.MVL as it was"
  "$build/mavpack" "$dir/E1.MVL" >"$dir/relist" 2>&1 || fail "$how: mavpack cannot list the edited file: $(cat "$dir/relist")"
  # Set again, the cell already holds the word: nothing is written.
  "$levels" "$dir/E1.MVL" 3 5 7 4660 >"$dir/again" 2>"$dir/err" || fail "$how: the second edit failed: $(cat "$dir/err")"
  grep -q '^level 3: W(5, 7) is 4660 already$' "$dir/again" || fail "$how: the edit did not reach the file: $(cat "$dir/again")"
  # A compressed level stays compressed.
  "$build/mavpack" -c -q "$dir/E1.MVL" >/dev/null 2>&1 || fail "$how: mavpack -c failed on the edited file"
  "$levels" "$dir/E1.MVL" 3 6 7 9 >"$dir/packed" 2>"$dir/err" || fail "$how: the edit of a compressed level failed: $(cat "$dir/err")"
  grep -q '^level 3: W(6, 7) was [0-9]*, is 9$' "$dir/packed" && grep -q '^ 3 .* compressed$' "$dir/packed" \
    || fail "$how: the edit of a compressed level said: $(cat "$dir/packed")"
}

# The short examples, each built with FLAGS and run on a copy of the sample:
# the first lists the used levels, one a line, as many as mavpack lists; the
# second sets W(5, 7) of level 3 to 0x1234, keeping the old file as E1.bak,
# which the program levels (when it was built) then finds there.
check_short_examples() {
  local flags=$1 n dir want got
  for ((n = 1; n < blocks; n++)); do
    dir=$scratch/short-$n
    mkdir "$dir"
    cp "$build/E1.MVL" "$dir/E1.MVL"
    # shellcheck disable=SC2086  # the flags are words
    if ! "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror "$scratch/block-$n.cpp" $flags -o "$dir/example" \
         2>"$dir/build.log"; then
      cat "$dir/build.log" >&2
      fail "cpp block $n of docs/library.md did not build with: $flags"
      continue
    fi
    if ! (cd "$dir" && ./example E1.MVL >out 2>err); then
      fail "cpp block $n of docs/library.md failed on E1.MVL: $(cat "$dir/err")"
      continue
    fi
    case $n in
      1)
        want=$("$build/mavpack" "$build/E1.MVL" | grep -c '^Level: ')
        got=$(grep -cE '^ ?[0-9]+ ' "$dir/out")
        [ "$got" -eq "$want" ] || fail "the example that reads a file listed $got levels, mavpack lists $want: $(cat "$dir/out")"
        ;;
      2)
        cmp -s "$dir/E1.bak" "$build/E1.MVL" || fail "the example that changes a cell kept no E1.bak of the file before"
        cmp -s "$dir/E1.MVL" "$build/E1.MVL" && fail "the example that changes a cell left E1.MVL as it was"
        if [ -x "$scratch/levels-pc" ]; then
          "$scratch/levels-pc" "$dir/E1.MVL" 3 5 7 0x1234 >"$dir/check" 2>&1
          grep -q '^level 3: W(5, 7) is 4660 already$' "$dir/check" \
            || fail "after the example that changes a cell, levels says: $(cat "$dir/check")"
        fi
        ;;
    esac
  done
}

# find_package(mavpack CONFIG) through the staged prefix.
if "$cmake" -S "$source/tests/consumer" -B "$scratch/cmake" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_PREFIX_PATH="$dest/usr" -DEXAMPLE_SOURCE="$example" >"$scratch/cmake.log" 2>&1 &&
   "$cmake" --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1; then
  check_program find_package "$scratch/cmake/levels"
else
  cat "$scratch/cmake.log" >&2
  fail "the consumer project did not configure or build through find_package"
fi

# pkg-config --cflags --libs mavpack through the staged prefix.
pcdir=$dest/usr/$libdir/pkgconfig
if flags=$(PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags --libs mavpack); then
  # shellcheck disable=SC2086  # the flags are words
  if "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror "$example" $flags -o "$scratch/levels-pc" 2>"$scratch/pc.log"; then
    LD_LIBRARY_PATH=$dest/usr/$libdir check_program pkg-config "$scratch/levels-pc"
  else
    cat "$scratch/pc.log" >&2
    fail "the example did not build with: $flags"
  fi
  LD_LIBRARY_PATH=$dest/usr/$libdir check_short_examples "$flags"
else
  fail "pkg-config finds no mavpack in $pcdir"
fi

# A program with short names of its own at global scope includes every
# installed header: the library's names stay in their namespace.
own=$scratch/own_names.cpp
{
  echo 'struct event { int id; };'
  echo 'struct reporter { int fd; };'
  echo 'struct level_file { const char* name; };'
  echo 'constexpr int header_size = 1;'
  for h in "$dest"/usr/include/mavpack/*.hpp; do echo "#include \"mavpack/${h##*/}\""; done
  echo 'int main() { event e{header_size}; reporter r{e.id}; level_file f{nullptr};'
  echo '  return (mavpack::header_size > 0 && r.fd == 1 && f.name == nullptr) ? 0 : 1; }'
} >"$own"
if ! "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$dest/usr/include" -c "$own" -o "$scratch/own.o" 2>"$scratch/own.log"; then
  cat "$scratch/own.log" >&2
  fail "a program with its own global event, reporter, level_file and header_size does not build with every header"
fi

# The source tree as a subproject of the consumer.
if [ "$subproject" = --subproject ]; then
  if "$cmake" -S "$source/tests/consumer" -B "$scratch/sub" -DCMAKE_CXX_COMPILER="$cxx" \
       -DMAVPACK_SOURCE_DIR="$source" -DEXAMPLE_SOURCE="$example" >"$scratch/sub.log" 2>&1 &&
     "$cmake" --build "$scratch/sub" -j 8 >>"$scratch/sub.log" 2>&1; then
    check_program subproject "$scratch/sub/levels"
  else
    cat "$scratch/sub.log" >&2
    fail "the consumer project did not configure or build with mavpack as a subproject"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "consumer test failed" >&2
  exit 1
fi
echo "consumer test: the example builds against the installed library and edits a level"
