// Door start-up: the command line and environment become the kit's start-up
// state, then init_door reads the host's files (or fills in console defaults
// for a LOCAL run), opens the caller's line and puts up the status rows.
#pragma once

#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "support/run_flags.h"

namespace door {

// --- Start-up ---------------------------------------------------------------

// Runs after the local screen's start-up and before anything else: resets
// the host images and kit texts and takes in the arguments, file names and
// COMSPEC.
void door_environment_startup();
// Runs right after door_environment_startup: empties the serial rings and
// switches the debug echo off.
void kit_core_startup();

// What reading the host's files decided, handed to the layers below host/
// (the run flags, the output layer, the serial driver, the status rows).
void hand_down(const host::SysFacts& sys);
void hand_down(const host::DatFacts& dat);

// Called once by the game before anything else. Checks the arguments (usage
// and a fatal error when fewer than two), reads PCBOARD.SYS, PCBOARD.DAT, the
// port-mode line and the USERS record (or the console defaults with LOCAL),
// opens the serial port, draws the status rows, builds the kit's file names,
// looks at TAVDEBUG and cuts the time limit for a coming event. Does not
// return when the arguments are wrong or a host file is missing.
void init_door();

// The console defaults of a LOCAL start (part of init_door).
void console_defaults();
// Reads the first line of the game's configuration file (remote starts only).
void read_port_mode();

}  // namespace door
