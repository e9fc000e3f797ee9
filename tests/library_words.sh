#!/bin/sh
# The library holds no program's sentences: mavpack's words, misspellings
# included, live in mavpack/ alone. Usage: library_words.sh SOURCE_DIR
set -u
root=$1
status=0
for text in "Verify succeeeded" "Plane needs decmpressing" "Could not open file for input" \
            "is being converted by another run" "This level is junk and will not be copied" \
            "Failed to copy extra data across" "Data plane extends past EOF" "Couldn't rename" \
            "does not appear to be a MAVORN level file" "Sorry - out of memory"; do
  if found=$(grep -rlF -- "$text" "$root/src" "$root/include"); then
    echo "library sentence \"$text\" in: $found"
    status=1
  fi
  if ! grep -rqF -- "$text" "$root/mavpack"; then
    echo "mavpack has no \"$text\""
    status=1
  fi
done
exit $status
