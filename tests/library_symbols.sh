#!/bin/sh
# The library as the programs link it neither prints (no stdio output calls,
# no standard streams) nor defines a command line's option globals: its
# callers print, and pass options as values. snprintf and friends are fine.
# Usage: library_symbols.sh ARCHIVE [NM]
archive=$1
nm=${2:-nm}
[ -f "$archive" ] || { echo "no archive $archive"; exit 2; }
status=0
printing='^(printf|vprintf|puts|putchar|fputs|fputc|putc|fwrite|fprintf|vfprintf|__printf_chk|__fprintf_chk|__vprintf_chk|__vfprintf_chk|stdout|stderr|_ZSt4cout|_ZSt4cerr)$'
found=$("$nm" -u "$archive" | awk '{print $NF}' | grep -E "$printing" | sort -u)
if [ -n "$found" ]; then
  echo "the library refers to output it should leave to its callers:"
  echo "$found"
  status=1
fi
options=$("$nm" --defined-only "$archive" | awk 'NF >= 3 {print $3}' |
  grep -E '^(o_[a-z]+|num_files|options_end)$' | sort -u)
if [ -n "$options" ]; then
  echo "the library defines option globals:"
  echo "$options"
  status=1
fi
exit $status
