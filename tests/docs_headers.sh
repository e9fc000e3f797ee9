#!/bin/sh
# Every public header is named where a newcomer looks for it: a row of its
# own in docs/library.md's opening table, and in README.md's layout.
# Usage: docs_headers.sh SOURCE_DIR
set -u
root=$1
status=0
count=0
for path in "$root"/include/mavpack/*.hpp; do
  [ -f "$path" ] || continue
  count=$((count + 1))
  header=${path##*/}
  if ! grep -q "^| \`mavpack/$header\` | " "$root/docs/library.md"; then
    echo "docs/library.md has no row for mavpack/$header"
    status=1
  fi
  if ! grep '^| `include/mavpack/` |' "$root/README.md" | grep -qF "\`$header\`"; then
    echo "README.md's layout row of include/mavpack/ does not name $header"
    status=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "no public header in $root/include/mavpack"
  status=1
fi
exit $status
