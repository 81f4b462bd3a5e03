#!/usr/bin/env bash
# make bench: the real build/vorlane for every figure, each beside its
# reference in the same run (bench/door_bench.py: display, modes P and BIOS,
# idle, statistics, start-up), then the key-to-screen time
# (bench/key_to_screen.sh). A few minutes at most; the telnet flood soak
# (bench/telnet_flood.sh, minutes per kind) is run by hand.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
"$ROOT/scripts/deps.sh" bench
status=0
echo "=== door_bench.py"
python3 "$ROOT/bench/door_bench.py" --build "$BUILD" || { echo "door_bench.py failed"; status=1; }
echo "=== key_to_screen.sh"
bash "$ROOT/bench/key_to_screen.sh" || { echo "key_to_screen.sh failed"; status=1; }
exit $status
