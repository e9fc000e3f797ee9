#!/usr/bin/env bash
# Sources the bash completions of both programs and checks what they offer
# for a few command lines, in a scratch directory of level files and maps.
#
#   tests/completion_test.sh COMPLETION-DIR [MVLMAP-DIR]
#
# Without MVLMAP-DIR (mvlmap not built) only mavpack's completion is tried.
set -uo pipefail

completion=$1
mvlmap_dir=${2:-}
failures=0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavpack-completion.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir levels
touch E1.MVL e2.mvc E3.Mvr notes.txt E1.bak map.tmj map.TMX picture.png

# offers WANT WORDS...: the completion of the last word of WORDS is WANT
# (the candidates sorted, one space apart).
offers() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "_$1"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* -> '$got', not '$want'" >&2
    failures=$((failures + 1))
  fi
}

source "$completion/mavpack" || { echo "FAIL: sourcing $completion/mavpack" >&2; exit 1; }
complete -p mavpack >/dev/null || { echo "FAIL: no completion for mavpack" >&2; exit 1; }
offers '-- -a -c -d -i -j -q -v -x' mavpack -
offers '-c' mavpack -c
offers 'E1.MVL E3.Mvr e2.mvc levels' mavpack -q ''
offers 'E1.MVL E3.Mvr' mavpack E
offers 'E1.MVL E3.Mvr e2.mvc levels' mavpack -- ''

if [ -n "$mvlmap_dir" ]; then
  PATH=$mvlmap_dir:$PATH
  source "$completion/mvlmap" || { echo "FAIL: sourcing $completion/mvlmap" >&2; exit 1; }
  complete -p mvlmap >/dev/null || { echo "FAIL: no completion for mvlmap" >&2; exit 1; }
  offers 'clear copy' mvlmap c
  offers 'merge move' mvlmap m
  offers '--help --version' mvlmap --
  offers 'show stats swap' mvlmap s
  offers '--force' mvlmap copy E1.MVL --f
  offers '--to' mvlmap move E1.MVL -l 3 E2.MVL --t
  offers '' mvlmap rename E1.MVL -l ''
  offers 'rename render replace' mvlmap re
  offers 'I S W' mvlmap replace E1.MVL --plane ''
  offers 'E1.MVL E3.Mvr e2.mvc levels' mvlmap copy E1.MVL -l 3 ''
  offers 'E1.MVL E3.Mvr e2.mvc levels' mvlmap import ''
  offers 'levels map.TMX map.tmj' mvlmap import E1.MVL ''
  offers 'levels map.TMX map.tmj' mvlmap import -l 2 E1.MVL ''
  offers '--quiet' mvlmap import E1.MVL --q
  offers 'levels map.TMX map.tmj' mvlmap import -q E1.MVL ''
  offers '-q' mvlmap replace E1.MVL -q
  offers '--backup=never --backup=nil --backup=none --backup=numbered' mvlmap clear E1.MVL --backup=n
  offers 'never nil none numbered' mvlmap swap E1.MVL --backup = n
  offers 'existing never nil none numbered off simple t' mvlmap swap E1.MVL --backup =
  offers 'W W,S W,S,I' mvlmap render E1.MVL --planes W
  offers '--quiet' mvlmap render E1.MVL --q
  offers '--width' mvlmap show E1.MVL --w
  offers 'E1.MVL E3.Mvr e2.mvc levels' mvlmap show E1.MVL -l 3 ''
  offers '' mvlmap show E1.MVL --width ''
  offers '--scale --stored' mvlmap diff E1.MVL E3.Mvr --s
  offers 'levels' mvlmap diff E1.MVL E3.Mvr --picture ''
  offers 'textconv tiled-install tiled-read tiled-write' mvlmap t
  offers 'E1.MVL E3.Mvr e2.mvc levels' mvlmap textconv ''
  offers '--global --help --print' mvlmap git-setup --
fi

[ "$failures" -eq 0 ] || exit 1
echo "completions as expected"
