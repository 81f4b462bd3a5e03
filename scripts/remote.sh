#!/usr/bin/env bash
# make remote: the door waits for one telnet caller, with this terminal as the
# sysop's console; afterwards shows what went back to the host.
#   PORT=2323 make remote     then, from another terminal: telnet localhost 2323
set -e
. "$(dirname "$0")/../sample/sample-bbs.sh"
build_quietly
PORT=${PORT:-2323}
now_h=$(date +%H); now_m=$(date +%M)
prepare_sample_bbs \
  --set "pcboard.sys.logon_time=$(date +%H:%M)" \
  --set "pcboard.sys.logon_minute=$((10#$now_h * 60 + 10#$now_m))"
export TAV_COM1="telnet:listen:$PORT"
# Whatever terminal the caller's telnet runs in, CP437 BBS client or UTF-8
# window: the door finds out (docs/terminals.md).
export TAV_CHARSET="${TAV_CHARSET:-auto}"
cd "$DOOR"
echo "Vorlane waits for one caller: connect with   telnet localhost $PORT   (Ctrl-C stops waiting)"
# The door ignores Ctrl-C once a caller is on; before that, Ctrl-C ends its
# wait and it writes nothing. This script waits for the door either way.
touch "$WORK/remote.start"
trap : INT
rc=0
"$VORLANE" VORLANE.CFG 'C:\PCB' || rc=$?
trap - INT
echo
echo "vorlane ended with exit code $rc"
# Every visit writes the caller's USERS record back.
if [ "$rc" -eq 0 ] && ! [ "$PCB/USERS" -nt "$WORK/remote.start" ]; then
  echo "No caller came; the sample board's files are as they were."
  exit 0
fi
if [ "$rc" -eq 98 ]; then
  echo "The door could not listen on port $PORT (see above); PORT=2424 make remote picks another."
  exit 1
fi
# After a visit that had to end PCBOARD.SYS no longer names the caller's
# record, so it is taken from the board's description.
record=$(awk '/^\[/ { s = ($0 == "[pcboard.sys]") } s && $1 == "record" { print $3 }' \
  "$ROOT/sample/host/sample-bbs.host")
"$HOSTSIM" show "$PCB" ${record:+--record "$record"} --log-lines 20 || true
show_players
show_bulletins
