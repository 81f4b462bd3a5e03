#!/usr/bin/env bash
# make bench: runs every benchmark script in bench/ (bench/*.sh).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export BUILD=${BUILD:-build}
status=0
for b in "$ROOT"/bench/*.sh; do
  [ -e "$b" ] || continue
  echo "=== $(basename "$b")"
  bash "$b" || { echo "$(basename "$b") failed"; status=1; }
done
exit $status
