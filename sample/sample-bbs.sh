# Shared by play.sh and remote.sh: lays out the sample board under
# $BUILD/sample-bbs from the readable descriptions in sample/.
#
#   c/                 drive C: (TAV_DRIVE_C)
#   c/PCB/             the host: PCBOARD.DAT, USERS, NODES, CALLER1, PCBOARD.SYS
#   c/PCB/GEN/         FAREWELL
#   c/DOORS/VORLANE/   the door's directory: VORLANE.CFG, screens, vorlane.usr
#                      and the bulletins VORBLT, VORBLTg
#
# Host files are written afresh each time; vorlane.usr and the bulletins are
# kept between visits (delete build/sample-bbs to start over).

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
WORK="$BUILD/sample-bbs"
DRIVE_C="$WORK/c"
PCB="$DRIVE_C/PCB"
DOOR="$DRIVE_C/DOORS/VORLANE"
HOSTSIM="$BUILD/tools/hostsim/hostsim"
VORLANE="$BUILD/vorlane"

need() {
  [ -x "$1" ] || { echo "$1 is missing: run make first" >&2; exit 1; }
}

# Builds the door and the host simulator (the tests wait for make test)
# without filling the screen: silent when they are up to date,
# one line saying what goes on when it has to build; the compiler's output
# goes to build/build.log and is shown only when the build fails.
build_quietly() {
  "$ROOT/scripts/deps.sh"
  local first=""
  [ -x "$VORLANE" ] && [ -x "$HOSTSIM" ] || first=yes
  [ -n "$first" ] && echo "Building Vorlane (the first time takes a minute or two; log in $BUILD/build.log) ..."
  mkdir -p "$BUILD"
  (
    { [ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo; } \
      > "$BUILD/build.log" 2>&1 &&
      cmake --build "$BUILD" -j "${JOBS:-2}" --target vorlane hostsim >> "$BUILD/build.log" 2>&1
  ) &
  local pid=$! i
  # An up-to-date tree answers within a second; anything longer is a rebuild
  # after a change, which would otherwise look like a hung terminal.
  if [ -z "$first" ]; then
    for i in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      first=rebuilt
      echo "Rebuilding Vorlane after a change (log in $BUILD/build.log) ..."
    fi
  fi
  if ! wait "$pid"; then
    tail -n 30 "$BUILD/build.log"
    echo "The build failed; the whole log is $BUILD/build.log" >&2
    exit 1
  fi
  [ -n "$first" ] && echo "Built."
  return 0
}

# One 44-byte vorlane.usr record: name, games played, games won.
usr_record() {
  local name=$1 played=$2 won=$3 i
  printf "\\x$(printf %02x ${#name})"
  printf '%s' "$name"
  for ((i = ${#name}; i < 24; i++)); do printf ' '; done
  for v in $played $won; do
    printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
    printf "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
  done
  printf '\x00        \x00\x00'   # no last date, no plays today
}

prepare_sample_bbs() {
  need "$HOSTSIM"
  need "$VORLANE"
  mkdir -p "$PCB/GEN" "$DOOR"
  "$HOSTSIM" write "$PCB" "$ROOT/sample/host/sample-bbs.host" "$@" >/dev/null
  cp "$ROOT/sample/pcb/GEN/FAREWELL" "$PCB/GEN/"
  for f in vorlane1.scr vorlane2.scr vorlane.hlp TAVCHAT TAVCHATG; do
    cp "$ROOT/sample/door/$f" "$DOOR/"
  done
  cp "$ROOT/sample/door/vorlane.cfg" "$DOOR/VORLANE.CFG"
  if [ ! -e "$DOOR/vorlane.usr" ]; then
    grep -v '^#' "$ROOT/sample/door/players.txt" | while IFS='|' read -r name played won; do
      [ -n "$name" ] && usr_record "$name" "$played" "$won"
    done > "$DOOR/vorlane.usr"
  fi
  export TAV_DRIVE_C="$DRIVE_C"
}

# vorlane.usr as a table.
show_players() {
  echo
  echo "== The players in $DOOR/vorlane.usr:"
  LC_ALL=C od -An -v -tu1 -w44 "$DOOR/vorlane.usr" | LC_ALL=C awk '
    function le32(o) { v = $(o+1) + $(o+2)*256 + $(o+3)*65536 + $(o+4)*16777216;
                       return v >= 2147483648 ? v - 4294967296 : v }
    NF == 44 {
      name = ""; for (i = 0; i < $1 && i < 24; i++) name = name sprintf("%c", $(2+i))
      date = ""; for (i = 0; i < $34 && i < 8; i++) date = date sprintf("%c", $(35+i))
      today = $43 + $44*256
      printf "%3d  %-24s played %5d  won %5d  last %-8s today %d\n", NR-1, name, le32(25), le32(29), date, today
    }'
}

# Both bulletins as the host would show them: the ANSI one rendered in place
# (its clear-screen and cursor moves taken out, so what was shown above stays).
show_bulletins() {
  local b
  for b in VORBLT VORBLTg; do
    echo
    case "$b" in
      *g) echo "== The ANSI bulletin, $DOOR/$b:" ;;
      *) echo "== The plain bulletin, $DOOR/$b:" ;;
    esac
    if [ -e "$DOOR/$b" ]; then
      LC_ALL=C sed 's/\x1b\[[0-9;]*[HJfsu]//g' "$DOOR/$b" | iconv -f CP437 -t UTF-8 | tr -d '\r'
      printf '\033[0m\n'
    else
      echo "(not written: the visit did not end normally)"
    fi
  done
}
