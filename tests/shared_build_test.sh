#!/usr/bin/env bash
# Configures and builds SOURCE-DIR with BUILD_SHARED_LIBS=ON in a scratch
# directory (no tests, no mvlmap) and checks what it makes: libmavpack.so.0
# with that SONAME, exporting the public API and not the system-call seam;
# mavpack still a static program; and the example program of the manual,
# built against the installed shared library, runs.
#
#   tests/shared_build_test.sh SOURCE-DIR
#
# CMAKE and CXX name the cmake and the compiler to use.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE-DIR" >&2
  exit 2
fi
source=$1
cmake=${CMAKE:-cmake}
cxx=${CXX:-c++}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavpack-shared.XXXXXX") || { echo "FAIL: mktemp -d" >&2; exit 1; }
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build
if ! "$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
       -DBUILD_SHARED_LIBS=ON -DMAVPACK_BUILD_TESTS=OFF -DMAVPACK_BUILD_MVLMAP=OFF \
       -DCMAKE_INSTALL_LIBDIR=lib >"$scratch/build.log" 2>&1 ||
   ! "$cmake" --build "$build" -j 8 >>"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  echo "FAIL: the shared build did not configure or build" >&2
  exit 1
fi

lib=$build/libmavpack.so.0
if [ -f "$lib" ]; then
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = libmavpack.so.0 ] || fail "libmavpack.so.0 has the SONAME '$soname'"
  exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | c++filt)
  for api in 'open_level_file(' 'apply_level_edit(' 'plan_import(' 'open_locked_level_file(' 'RLEW_Compress(' \
             'level_file::header() const' 'backup_registry::holds(' 'new_file::create(' 'read_small_file(' \
             'install_signal_handlers(' 'fatal_signals_caught::' 'backup_control_named(' 'mavpack::shown'; do
    grep -qF "$api" <<<"$exported" || fail "libmavpack.so.0 does not export $api"
  done
  for private in 'sys_open(' 'create_replacement(' 'set_io_fault_hook(' 'file_stream::' 'signals_held::' \
                 'watch_tmp_file(' 'open_mvl_file(' 'get_mvl_header(' 'process_levels(' 'rewrite_level_file(' \
                 '::impl::' '::impl,'; do
    grep -qF "$private" <<<"$exported" && fail "libmavpack.so.0 exports the private $private"
  done
else
  fail "the shared build made no libmavpack.so.0: $(ls "$build")"
fi

# mavpack links the library statically and has no dynamic section at all.
if readelf -d "$build/mavpack" 2>&1 | grep -q NEEDED; then
  fail "mavpack of the shared build is linked dynamically: $(readelf -d "$build/mavpack" | grep NEEDED)"
fi

CMAKE=$cmake CXX=$cxx bash "$source/tests/consumer_test.sh" "$build" "$source" lib || fail "the example did not build or run against the shared library"

if [ "$failures" -ne 0 ]; then
  echo "shared library test failed" >&2
  exit 1
fi
echo "shared library test: libmavpack.so.0 exports the public API and the example runs on it"
