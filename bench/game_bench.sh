#!/usr/bin/env bash
# Benchmark of the game (not a test; nothing here passes or fails on a figure):
#  1. the cost of finding a new player (a scan to the end and an append) and of
#     rewriting both bulletins, on a vorlane.usr of PLAYERS (100,000) players:
#     a scripted visit on that file, less the same visit on a file of one player;
#  2. the peak memory (maximum resident set) of a whole visit.
# Each figure is the median of RUNS (5) visits.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
PLAYERS=${PLAYERS:-100000}
RUNS=${RUNS:-5}
VORLANE="$BUILD/vorlane"
HOSTSIM="$BUILD/tools/hostsim/hostsim"
for x in "$VORLANE" "$HOSTSIM"; do
  [ -x "$x" ] || { echo "$x is missing: run make first" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/vorlane-bench-XXXXXX)
[ -n "$KEEP" ] || trap 'rm -rf "$WORK"' EXIT
DOOR="$WORK/door"
mkdir -p "$DOOR" "$WORK/pcb"
cp "$ROOT"/sample/door/{vorlane1.scr,vorlane2.scr,vorlane.hlp} "$DOOR/"
printf 'B\r\nBench BBS\r\n\r\n\r\n\r\n1\r\n%s\r\n1000\r\n' "$WORK/blt" > "$DOOR/vorlane.cfg"

# vorlane.usr files: SYSOP alone, and SYSOP with PLAYERS-1 others.
perl -e '
  my ($n, $out) = @ARGV;
  open(my $f, ">:raw", $out) or die;
  print $f pack("C a24 l< l< C a8 s<", 5, "SYSOP", 0, 0, 0, "", 0);
  for my $i (1 .. $n - 1) {
    my $name = sprintf("PLAYER %06d", $i);
    my $won = $i % 37;
    print $f pack("C A24 l< l< C A8 s<", length($name), $name, $won + $i % 11, $won, 8, "12-01-26", 1);
  }' "$PLAYERS" "$WORK/big.usr"
perl -e 'open(my $f, ">:raw", $ARGV[0]) or die; print $f pack("C a24 l< l< C a8 s<", 5, "SYSOP", 0, 0, 0, "", 0);' "$WORK/small.usr"

have_time=1
[ -x /usr/bin/time ] || { have_time=0; echo "(/usr/bin/time not installed: no memory figure)"; }

# One visit of a new caller: title, no help, quit the game, results.
visit() {
  local usr=$1 out=$2
  cp "$usr" "$DOOR/vorlane.usr"
  local h m
  h=$(date +%H); m=$(date +%M)
  "$HOSTSIM" write "$WORK/pcb" --set pcboard.sys.name="NEW CALLER" --set pcboard.sys.first=NEW \
    --set "pcboard.sys.logon_time=$h:$m" --set "pcboard.sys.logon_minute=$((10#$h * 60 + 10#$m))" \
    --set pcboard.sys.connect=38400 --set pcboard.sys.speed=38400 --set pcboard.sys.graphics=Y >/dev/null
  # The keys wait in the pipe, which stays open (a closed line is a lost carrier).
  (printf '\r\rQ\r\r'; sleep 3) | (cd "$DOOR" && TIMEFORMAT=%3R && { time (TAV_COM1=stdio TAV_CONSOLE=none \
      ${TIMECMD} "$VORLANE" vorlane.cfg "$WORK/pcb" >/dev/null 2>"$out.err"); } 2>"$out.real")
  [ "$(wc -c < "$DOOR/vorlane.usr")" -eq $(($(wc -c < "$usr") + 44)) ] ||
    { echo "visit did not add the caller (see $out.err)" >&2; cat "$out.err" >&2; exit 1; }
  [ -s "$WORK/blt" ] && [ -s "$WORK/bltg" ] || { echo "visit wrote no bulletins" >&2; exit 1; }
  rm -f "$WORK/blt" "$WORK/bltg"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The door's own run time (bash's time keyword around the door alone) and its
# maximum resident set (/usr/bin/time).
measure() {
  local usr=$1 tag=$2 i
  for ((i = 1; i <= RUNS; i++)); do
    if [ $have_time = 1 ]; then
      TIMECMD="/usr/bin/time -f %e,%M -o $WORK/$tag.$i.time" visit "$usr" "$WORK/$tag.$i"
    else
      TIMECMD="" visit "$usr" "$WORK/$tag.$i"
    fi
  done
}

measure "$WORK/small.usr" small
measure "$WORK/big.usr" big

secs() { cat "$WORK"/$1.*.real | median; }
kb() {
  if [ $have_time = 1 ]; then
    echo "peak memory $(for f in "$WORK"/$1.*.time; do cut -d, -f2 "$f"; done | median) KB"
  fi
}
s_small=$(secs small); s_big=$(secs big)
echo "visit, 1 player in vorlane.usr:        ${s_small} s, $(kb small)"
echo "visit, $PLAYERS players in vorlane.usr: ${s_big} s, $(kb big)"
awk -v a="$s_small" -v b="$s_big" -v n="$PLAYERS" \
  'BEGIN { printf "find_player + write_bulletins on %d players: about %.1f ms (difference of the medians)\n", n, (b - a) * 1000 }'
echo "vorlane.usr of $PLAYERS players: $(wc -c < "$WORK/big.usr") bytes"
