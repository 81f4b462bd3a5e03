#!/usr/bin/env bash
# Key-to-screen time of a loopback TCP caller handed over as a descriptor,
# beside the door accepting the caller itself (see bench/key_to_screen.py).
ROOT=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$ROOT/bench/key_to_screen.py" --build "${BUILD:-$ROOT/build}" --rounds "${ROUNDS:-30}"
