#!/usr/bin/env bash
# The package installed the three ways the README gives, each into a scratch
# place, and imported by /usr/bin/python3 from outside the tree: pip in a
# fresh venv, a wheel from python3 -m build in another, and
# `cmake --install` of BUILD_DIR to /usr/local (under a scratch DESTDIR).
# Offline: pip and build use the installed setuptools (no build isolation).
#     python/install_check.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavpack-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/elsewhere"

# PYTHON imports mavpack from SITE (its folder must be the package's parent)
# and reads the sample file with it, run from outside the tree.
imports() {
  local python=$1 site=$2 how=$3
  (cd "$scratch/elsewhere" && "$python" - "$site" "$build/E1.MVL" "$how") <<'PY'
import os, sys
site, sample, how = sys.argv[1:]
import mavpack
found = os.path.dirname(os.path.dirname(os.path.realpath(mavpack.__file__)))
assert found == os.path.realpath(site), f"{how}: mavpack imported from {found}, not {site}"
assert len(mavpack.open(sample).levels) == 10, how
print(f"{how}: mavpack {mavpack.__version__} from {mavpack.__file__}")
PY
}
site_of() { "$1" -c 'import sysconfig; print(sysconfig.get_path("platlib"))'; }

echo "pip install --no-build-isolation . in a fresh venv"
/usr/bin/python3 -m venv --system-site-packages "$scratch/pip-venv"
"$scratch/pip-venv/bin/pip" install --no-build-isolation --no-index --quiet "$root"
imports "$scratch/pip-venv/bin/python" "$(site_of "$scratch/pip-venv/bin/python")" "pip install"

echo "python3 -m build --no-isolation --wheel, installed into another venv"
/usr/bin/python3 -m build --no-isolation --wheel --outdir "$scratch/dist" "$root" >/dev/null
/usr/bin/python3 -m venv --system-site-packages "$scratch/wheel-venv"
"$scratch/wheel-venv/bin/pip" install --no-index --quiet "$scratch"/dist/mavpack-*.whl
imports "$scratch/wheel-venv/bin/python" "$(site_of "$scratch/wheel-venv/bin/python")" "wheel"

echo "cmake --install to /usr/local, in a scratch DESTDIR"
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr/local --component python >/dev/null
site="$scratch/root$(site_of /usr/bin/python3)"
PYTHONPATH="$site" imports /usr/bin/python3 "$site" "cmake --install"
