#!/usr/bin/env bash
# make remote: the door waits for one telnet caller, with this terminal as the
# sysop's console; afterwards shows what went back to the host.
#   PORT=2323 make remote     then, from another terminal: telnet localhost 2323
set -e
. "$(dirname "$0")/../sample/sample-bbs.sh"
PORT=${PORT:-2323}
now_h=$(date +%H); now_m=$(date +%M)
prepare_sample_bbs \
  --set "pcboard.sys.logon_time=$(date +%H:%M)" \
  --set "pcboard.sys.logon_minute=$((10#$now_h * 60 + 10#$now_m))"
export TAV_COM1="telnet:listen:$PORT"
cd "$DOOR"
echo "Vorlane waits for one caller: connect with   telnet localhost $PORT"
rc=0
"$VORLANE" VORLANE.CFG 'C:\PCB' || rc=$?
echo
echo "vorlane ended with exit code $rc"
"$HOSTSIM" show "$PCB" --log-lines 20 || true
show_players
show_bulletins
