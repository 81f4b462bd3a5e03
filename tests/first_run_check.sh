#!/bin/bash
# What make play shows after the visit: both bulletins readable, the ANSI one
# with its colours but without the clear-screen that would wipe the players
# table and the plain bulletin above it.
#   first_run_check.sh SOURCE_DIR
set -u
SRC=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
. "$SRC/sample/sample-bbs.sh"
DOOR="$T"
printf '\033[40m\033[2J\033[0m\r\n\033[1;31m\311\315\273\r\n\033[1;32mMARY SMITH  12  5\r\n' > "$DOOR/VORBLTg"
printf '\033[40m\033[2J\033[0m\r\nMARY SMITH  12  5\r\n' > "$DOOR/VORBLT"
out=$(show_bulletins)
fail=0
case "$out" in *$'\033[2J'*) echo "FAIL: a bulletin's clear-screen reached the terminal"; fail=1 ;; esac
case "$out" in *$'\r'*) echo "FAIL: CR LF line ends were not made plain"; fail=1 ;; esac
[ "$(printf '%s' "$out" | grep -c 'MARY SMITH  12  5')" -eq 2 ] || { echo "FAIL: not both bulletins shown"; fail=1; }
printf '%s' "$out" | grep -q $'\033\\[1;32mMARY' || { echo "FAIL: the ANSI bulletin lost its colours"; fail=1; }
printf '%s' "$out" | grep -q '╔═╗' || { echo "FAIL: PC line drawing not shown as UTF-8"; fail=1; }
rm -f "$DOOR/VORBLT"
show_bulletins | grep -q "not written" || { echo "FAIL: a missing bulletin is not said"; fail=1; }
[ "$fail" -eq 0 ] && echo "bulletins shown readably"
exit $fail
