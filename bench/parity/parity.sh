#!/usr/bin/env bash
# Byte-for-byte differential of two door builds over the same scripted
# visits (parity.cpp). Run by hand; not part of the test suite.
#
# Usage: OLD_DOOR=/path/to/old/vorlane bench/parity/parity.sh [NEW_DOOR] [FILTER]
#   NEW_DOOR defaults to build/vorlane; FILTER is a scenario name pattern.
#   DUMP=DIR keeps each side's bytes and files there.
# The build tree (BUILD, default build) must have its tests built: the
# program links their harness library.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
: "${OLD_DOOR:?set OLD_DOOR to the door binary to compare against}"
# The doors run in their board directories: absolute paths.
export OLD_DOOR=$(realpath "$OLD_DOOR")
export NEW_DOOR=$(realpath "${1:-$BUILD/vorlane}")
FILTER=${2:-*}
BIN=$BUILD/bench-parity
c++ -O1 -std=c++20 -DGTEST_HAS_PTHREAD=1 -I"$ROOT/tests" -I"$ROOT/tools/hostsim" -I"$ROOT/tools/callerkit" \
  -DTAV_BUILD_DIR="\"$BUILD\"" -DTAV_SOURCE_DIR="\"$ROOT\"" "$ROOT/bench/parity/parity.cpp" -o "$BIN" \
  /usr/lib/x86_64-linux-gnu/libgtest_main.a "$BUILD/tests/libtav_test_harness.a" \
  /usr/lib/x86_64-linux-gnu/libgtest.a "$BUILD/tools/callerkit/libtav_callerkit.a" -ltelnet -lvterm -lutil \
  "$BUILD/tools/hostsim/libhostsim_lib.a" -lpthread
# One process per scenario, several at once; a loaded machine adds timing noise.
"$BIN" --gtest_list_tests | sed -n 's/^ *Same\/\([^ ]*\).*/\1/p' | grep -E -- "^$(printf '%s' "$FILTER" | sed 's/\*/.*/g')\$" |
  xargs -P "${JOBS:-6}" -I{} sh -c "\"$BIN\" --gtest_filter='*/{}' 2>&1 | grep -a '^===\|^  [-~]' || true"
