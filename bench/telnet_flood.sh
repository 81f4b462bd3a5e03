#!/usr/bin/env bash
# Memory of the door under a telnet caller who floods option requests and
# never reads (run by hand; not part of the test suite).
#
# For each kind of flood the real door takes a telnet caller on a loopback
# port; the caller reads the first screens (3 seconds), then sends the same
# requests without pause for SECONDS (60) and reads nothing more. The door's resident memory is sampled every half second; the
# peak is printed beside the peak of the same door with an idle caller.
#
# Usage: bench/telnet_flood.sh [BUILD_DIR] [SECONDS]   (or BUILD=, FLOOD_SECONDS=)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${1:-}" ]; then
  BUILD=$1
  case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
else
  BUILD=${BUILD:-build}
  case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
fi
SECONDS_EACH=${2:-${FLOOD_SECONDS:-60}}
VORLANE="$BUILD/vorlane"
HOSTSIM="$BUILD/tools/hostsim/hostsim"
for x in "$VORLANE" "$HOSTSIM"; do
  [ -x "$x" ] || { echo "$x is missing: run make first" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/vorlane-flood-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DOOR="$WORK/door"
mkdir -p "$DOOR" "$WORK/pcb"
cp "$ROOT"/sample/door/{vorlane1.scr,vorlane2.scr,vorlane.hlp} "$DOOR/"
printf 'B\r\nFlood BBS\r\n\r\n\r\n\r\n1\r\n%s\r\n1000\r\n' "$WORK/blt" > "$DOOR/vorlane.cfg"

cat > "$WORK/caller.py" <<'PY'
import socket, sys, time
kind, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
floods = {
    "idle": b"",
    "will": b"\xff\xfb\x63",                  # WILL of an option the door refuses
    "do": b"\xff\xfd\x63",                    # DO of an option the door refuses
    "toggle": b"\xff\xfe\x01\xff\xfd\x01",    # DONT/DO ECHO: each one a change
    "ttype": b"\xff\xfb\x18\xff\xfc\x18",     # WILL/WONT TERMINAL-TYPE: each WILL asks the name
}
chunk = floods[kind] * 20000
for _ in range(500):
    try:
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # reads nothing
        s.connect(("127.0.0.1", port))
        break
    except OSError:
        s.close()
        time.sleep(0.01)
else:
    sys.exit("no door listening")
# Takes the first screens until the door waits at its first prompt, then
# stops reading for good.
s.settimeout(0.2)
until = time.time() + 3
while time.time() < until:
    try:
        if not s.recv(65536):
            break
    except socket.timeout:
        pass
s.setblocking(False)
sent = 0
end = time.time() + seconds
while time.time() < end:
    if not chunk:
        time.sleep(0.2)
        continue
    try:
        sent += s.send(chunk)
    except BlockingIOError:
        time.sleep(0.01)
    except OSError:
        break
print(sent)
s.close()
PY

run() {
  local kind=$1 port=$((30000 + RANDOM % 20000))
  local h m
  h=$(date +%H); m=$(date +%M)
  "$HOSTSIM" write "$WORK/pcb" --set pcboard.sys.name="FLOOD CALLER" --set pcboard.sys.first=FLOOD \
    --set "pcboard.sys.logon_time=$h:$m" --set "pcboard.sys.logon_minute=$((10#$h * 60 + 10#$m))" \
    --set pcboard.sys.graphics=Y >/dev/null
  (cd "$DOOR" && TAV_COM1="telnet:listen:$port" TAV_CONSOLE=none exec "$VORLANE" vorlane.cfg "$WORK/pcb" \
     >/dev/null 2>"$WORK/$kind.err") &
  local door=$!
  python3 "$WORK/caller.py" "$kind" "$port" "$SECONDS_EACH" > "$WORK/$kind.sent" &
  local caller=$!
  local peak=0 rss
  while kill -0 "$caller" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$door/status" 2>/dev/null || echo 0)
    [ -n "$rss" ] && [ "$rss" -gt "$peak" ] && peak=$rss
    sleep 0.5
  done
  local hwm
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$door/status" 2>/dev/null || echo "?")
  wait "$caller" || true
  kill -TERM "$door" 2>/dev/null || true
  wait "$door" 2>/dev/null || true
  printf '%-7s sent %12s bytes in %ss: door peak RSS %6s KB (high-water mark %s KB)\n' \
    "$kind" "$(cat "$WORK/$kind.sent")" "$SECONDS_EACH" "$peak" "$hwm"
}

for kind in idle will do toggle ttype; do run "$kind"; done
