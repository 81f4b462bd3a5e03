// Running the command interpreter (int 21h 4Bh) on the sysop's terminal.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// The interpreter to run: `comspec` when it names a program, else COMSPEC,
// else SHELL, else /bin/sh. A DOS name such as C:\COMMAND.COM that maps to
// nothing on Linux falls through to the next choice.
std::string shell_program(std::string_view comspec);

// Runs `program` (with `args`, split at blanks; empty for an interactive
// shell) with the terminal handed over and waits for it. The caller's line is
// not passed on: the child's stdin/stdout/stderr are the sysop's terminal
// (or /dev/null when headless). Returns the exit code, or -1 when it could not
// be started.
int run_program_wait(std::string_view program, std::string_view args = {});

// A number no other running door has: for names of files made aside.
unsigned long process_id();

}  // namespace pc
