# Sourced by the tests that install a build tree: stage_install BUILD DEST
# installs BUILD into the scratch DESTDIR DEST with prefix /usr, as a package
# would, and shows cmake's log when that fails. CMAKE names the cmake to use
# (ctest sets it to the one that configured the build).
stage_install() {
  local build=$1 dest=$2 log
  log=$(mktemp "${TMPDIR:-/tmp}/mavpack-install-log.XXXXXX") || return 1
  mkdir -p "$dest"
  if ! DESTDIR=$dest "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "FAIL: cmake --install $build --prefix /usr (DESTDIR=$dest)" >&2
    return 1
  fi
  rm -f "$log"
}
