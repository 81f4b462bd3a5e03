#!/usr/bin/env bash
# Serial line benchmark (run by hand; not part of the test suite).
#
#  (a) CPU used by a door waiting 30 s for keys from an idle telnet caller,
#      in a get_key-like loop of com_char_ready and the time slice
#      (goal: under 1% of one core);
#  (b) time to send a 1 MiB file non-stop through the driver to a loopback
#      caller, against `cat` of the same file to the same kind of sink
#      (goal: within 20 times);
#  (c) the same for a 1 MiB display file (text lines with colour codes) shown
#      non-stop through display_file, the output layer and its local copy.
#
# Usage: bench/serial_bench.sh [BUILD_DIR] [WAIT_SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
wait_s=${2:-30}
prog=$build/tests/prog_serial_bench
[ -x "$prog" ] || { echo "build prog_serial_bench first (cmake --build $build --target prog_serial_bench)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
port=$((30000 + RANDOM % 20000))

# A caller: connects (retrying until the door listens), then either sits idle
# for N seconds or reads everything until the door hangs up.
cat > "$tmp/caller.py" <<'PY'
import socket, sys, time
mode, port = sys.argv[1], int(sys.argv[2])
for _ in range(500):
    try:
        s = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        time.sleep(0.01)
else:
    sys.exit("no door listening")
if len(sys.argv) > 3 and sys.argv[3] == "telnet":
    s.sendall(b"\xff\xfd\x00")  # DO BINARY, as real telnet clients answer
if mode == "idle":
    time.sleep(float(sys.argv[3]))
    s.close()
else:
    n = 0
    while True:
        b = s.recv(1 << 16)
        if not b: break
        n += len(b)
    print(n)
PY
# A sink that listens, for cat.
cat > "$tmp/sink.py" <<'PY'
import socket, sys
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", int(sys.argv[1]))); ls.listen(1)
print("ready", flush=True)
c, _ = ls.accept(); n = 0
while True:
    b = c.recv(1 << 16)
    if not b: break
    n += len(b)
print(n, flush=True)
PY

echo "== (a) idle telnet caller, ${wait_s} s in a key wait"
python3 "$tmp/caller.py" idle "$port" $((wait_s + 5)) &
cpid=$!
TAV_COM1=telnet:listen:$port "$prog" wait "$wait_s" 2>/dev/null
wait $cpid 2>/dev/null || true

echo "== (b) 1 MiB to a loopback caller (3 runs each, median compared)"
head -c $((1 << 20)) /dev/urandom > "$tmp/file.bin"
median() { sort -n | sed -n 2p; }
run_door() {  # $1 line kind (listen or telnet:listen), $2 mode (send or show), $3 file
  port=$((port + 1))
  python3 "$tmp/caller.py" sink "$port" "${1%%:*}" > "$tmp/got" &
  local cpid=$! out
  out=$(TAV_COM1=$1:$port TAV_CONSOLE=none "$prog" "${2:-send}" "${3:-$tmp/file.bin}" 2>/dev/null)
  wait $cpid
  echo "  $1: $out, caller got $(cat "$tmp/got") bytes" >&2
  sed -n 's/.* in \([0-9.]*\) s.*/\1/p' <<<"$out"
}
run_cat() {  # $1 file
  port=$((port + 1))
  coproc SINK { python3 "$tmp/sink.py" "$port"; }
  local t0 t1 got
  read -r _ <&"${SINK[0]}"
  t0=$(date +%s%N)
  cat "${1:-$tmp/file.bin}" > "/dev/tcp/127.0.0.1/$port"
  t1=$(date +%s%N)
  read -r got <&"${SINK[0]}"
  wait "$SINK_PID" 2>/dev/null || true
  awk -v a="$t0" -v b="$t1" -v g="$got" 'BEGIN { printf "  cat: %d bytes in %.4f s\n", g, (b - a) / 1e9 > "/dev/stderr"; printf "%.4f\n", (b - a) / 1e9 }'
}
door_s=$(for i in 1 2 3; do run_door listen; done | median)
tn_s=$(for i in 1 2 3; do run_door telnet:listen; done | median)
cat_s=$(for i in 1 2 3; do run_cat; done | median)
echo "median : driver $door_s s, driver over telnet $tn_s s (IAC doubled), cat $cat_s s"
awk -v d="$door_s" -v t="$tn_s" -v c="$cat_s" 'BEGIN { printf "ratio  : driver / cat = %.1fx, telnet / cat = %.1fx (goal <= 20x)\n", d / c, t / c }'

echo "== (c) 1 MiB display file shown non-stop to a loopback caller (3 runs each, median compared)"
python3 - "$tmp/show.txt" <<'PY'
import sys
out, n, i = [], 0, 0
while n < 1 << 20:
    l = "\x1b[1;3%dmLine %d of the display file, plain text to read.\r\n" % (i % 8, i)
    out.append(l); n += len(l); i += 1
open(sys.argv[1], "w").write("".join(out)[:1 << 20])
PY
show_s=$(for i in 1 2 3; do run_door listen show "$tmp/show.txt"; done | median)
cat2_s=$(for i in 1 2 3; do run_cat "$tmp/show.txt"; done | median)
echo "median : display_file $show_s s, cat $cat2_s s"
awk -v d="$show_s" -v c="$cat2_s" 'BEGIN { printf "ratio  : display_file / cat = %.1fx (goal <= 20x)\n", d / c }'
