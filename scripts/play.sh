#!/usr/bin/env bash
# make play: a LOCAL visit on the sample board, at this terminal, as the sysop.
set -e
. "$(dirname "$0")/../sample/sample-bbs.sh"
prepare_sample_bbs --set pcboard.sys.absent=yes
cd "$DOOR"
echo "Starting Vorlane on the sample board (TAV_DRIVE_C=$TAV_DRIVE_C)..."
"$VORLANE" VORLANE.CFG 'C:\PCB' LOCAL || echo "vorlane ended with exit code $?"
show_players
show_bulletins
