#!/usr/bin/env bash
# make play: a LOCAL visit on the sample board, at this terminal, as the sysop.
set -e
. "$(dirname "$0")/../sample/sample-bbs.sh"
build_quietly
prepare_sample_bbs --set pcboard.sys.absent=yes
cd "$DOOR"
rc=0
"$VORLANE" VORLANE.CFG 'C:\PCB' LOCAL || rc=$?
[ "$rc" -eq 0 ] || echo "vorlane ended with exit code $rc"
show_players
show_bulletins
