#!/bin/sh
# Runs every fuzz target for a while; exits non-zero on any finding.
# usage: fuzz/run_all.sh <build-dir> <seconds-per-target>
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds-per-target>" >&2
  exit 2
fi
build=$1
seconds=$2
status=0
for name in rle_expand_fuzz rle_compress_fuzz mavpack_fuzz tiled_map_fuzz level_edit_fuzz copy_rename_fuzz diff_fuzz writer_faults_fuzz; do
  bin="$build/fuzz/$name"
  if [ ! -x "$bin" ]; then
    echo "$name: not built ($bin missing)" >&2
    status=1
    continue
  fi
  corpus="$build/fuzz/corpus/$name"
  artifacts="$build/fuzz/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  # Whole level files with a raw plane run past 100 KB.
  max_len=66000
  [ "$name" = mavpack_fuzz ] && max_len=110000
  # Seed maps with a CSV layer are about 35 KB.
  [ "$name" = tiled_map_fuzz ] && max_len=64000
  # The edit and diff inputs describe small files; they need not be long.
  case $name in level_edit_fuzz | copy_rename_fuzz | diff_fuzz) max_len=8192 ;; esac
  # The writer's input is a few choices and three short contents.
  [ "$name" = writer_faults_fuzz ] && max_len=256
  echo "== $name for ${seconds}s"
  # New inputs go to the build's corpus; the committed seeds only feed it.
  if ! "$bin" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$corpus" "$(dirname "$0")/seeds/$name"; then
    echo "$name: FAILED, reproducer in $artifacts" >&2
    status=1
  fi
done
exit $status
