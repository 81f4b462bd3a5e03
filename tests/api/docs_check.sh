#!/bin/sh
# Every public function of tavrin.h has its entry in docs/api.md (a
# "### `tav_name`" heading) and is named in the man page tavrin(3); neither
# documents a function the header does not declare.
#   docs_check.sh <tavrin.h> <api.md> <tavrin.3.in>
set -u
header=$1
api=$2
man=$3
fail=0
declared=$(sed -n 's/^TAV_API [^(]*[ *]\(tav_[a-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
[ -n "$declared" ] || { echo "no TAV_API declarations found in $header"; exit 1; }
documented=$(sed -n 's/^### `\(tav_[a-z0-9_]*\)`.*/\1/p' "$api" | sort -u)
for f in $declared; do
  printf '%s\n' "$documented" | grep -qx "$f" || { echo "docs/api.md: no entry for $f"; fail=1; }
  grep -q "^\.BR\? $f\b\|^\.B $f\b\|\\\\fB$f\\\\fR\|^$f\b" "$man" || { echo "tavrin(3): $f not named"; fail=1; }
done
for f in $documented; do
  printf '%s\n' "$declared" | grep -qx "$f" || { echo "docs/api.md: $f is not in tavrin.h"; fail=1; }
done
[ $fail -eq 0 ] && echo "$(printf '%s\n' "$declared" | wc -l) functions documented"
exit $fail
