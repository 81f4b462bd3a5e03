#!/bin/sh
# libtavrin.so.1 exports the tav_ functions of tavrin.h alone, under its soname.
# exports_check.sh <library> <tavrin.h>
set -eu
lib=$1
header=$2
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = libtavrin.so.1 ] || { echo "soname is '$soname', not libtavrin.so.1"; exit 1; }
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
other=$(printf '%s\n' "$exported" | grep -v '^tav_' || true)
[ -z "$other" ] || { echo "exported beyond the API:"; printf '%s\n' "$other"; exit 1; }
declared=$(sed -n 's/^TAV_API [^(]*[ *]\(tav_[a-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
[ -n "$declared" ] || { echo "no TAV_API declarations found in $header"; exit 1; }
if [ "$exported" != "$declared" ]; then
  echo "exported and declared differ (< exported, > declared):"
  printf '%s\n' "$exported" >/tmp/tav_exported.$$
  printf '%s\n' "$declared" | diff /tmp/tav_exported.$$ - || true
  rm -f /tmp/tav_exported.$$
  exit 1
fi
echo "$(printf '%s\n' "$exported" | wc -l) tav_ functions exported, soname $soname"
