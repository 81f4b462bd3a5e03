#!/bin/sh
# The Debian symbols file of libtavrin1 names exactly what libtavrin.so.1
# exports: a new function gets its line (and the version it came in), and
# one that went would break every door built on the soname.
#   symbols_check.sh LIBRARY SYMBOLS_FILE
set -e
lib=$1
file=$2
exported=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sort)
listed=$(sed -n 's/^ \([A-Za-z_0-9]*\)@Base .*/\1/p' "$file" | sort)
if [ "$exported" != "$listed" ]; then
  echo "libtavrin.so.1 exports and $(basename "$file") lists different functions:" >&2
  printf '%s\n' "$exported" >"${TMPDIR:-/tmp}/exported.$$"
  printf '%s\n' "$listed" | diff -u - "${TMPDIR:-/tmp}/exported.$$" | sed -n 's/^[-+][a-z]/&/p' >&2 || true
  rm -f "${TMPDIR:-/tmp}/exported.$$"
  exit 1
fi
echo "$(printf '%s\n' "$listed" | wc -l) functions, all listed"
