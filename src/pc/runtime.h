// The program's run-time: the exit chain, run-time failures and the way out.
//
// Every end of the program goes through `halt` (or `halt_on_error` for a
// run-time failure): the exit chain runs newest first, then the machine's own
// shutdown steps (the sysop's terminal and the caller's line restored), then
// the process exits. Nothing else in the door calls exit().
#pragma once

#include <termios.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace pc {

// A run-time failure (codes as the language run-time numbers them: 2 file not
// found, 100 disk read error, 101 disk write error, 200 division by zero,
// 203 heap overflow, 204 invalid pointer, 216 general protection fault ...).
// `where` is the failing place as a code address relative to the program's
// load base; its high and low 16 bits are shown as SSSS:OOOO (addr2line -e
// vorlane 0xSSSSOOOO names the line).
struct RunError : std::runtime_error {
    RunError(std::uint16_t code, std::uint32_t where);
    std::uint16_t code;
    std::uint32_t where;
};

// Raises a run-time failure at the caller's place.
[[noreturn]] void run_error(std::uint16_t code);
// The place of a code address, relative to the load base.
std::uint32_t code_place(const void* address);

using ExitProc = void (*)();

// Head of the exit chain. A handler that installs itself keeps the previous
// value and puts it back when it runs, as the handlers of the run-time do.
extern ExitProc exit_proc;
// Exit code being ended with.
extern int exit_code;
// Set while the end is caused by a run-time failure; a handler that reports
// the failure itself clears `error_addr_set` so no default message is printed.
extern std::uint16_t error_code;
extern std::uint32_t error_addr;
extern bool error_addr_set;

// Set by a program that holds the kit as a library: called in place of the
// process exit once the exit chain and the shutdown steps have run, so the
// program's own code decides when it ends. Must not return (it throws).
extern void (*halt_trap)(int code);

// Ends the program normally with `code`. May be called again from inside an
// exit handler; the chain then goes on with the next handler.
[[noreturn]] void halt(int code);
// Ends the program through a run-time failure.
[[noreturn]] void halt_on_error(std::uint16_t code, std::uint32_t where);

// Machine shutdown steps (terminal modes, line modes), run after the exit
// chain on every way out, newest first. Each runs once.
void at_shutdown(void (*fn)());
// Runs the shutdown steps now (also used before exec'ing or on a fatal signal).
void run_shutdown();

// Where a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL) is reported: the
// error file (a Linux path) gets a header, the local date and time followed
// by `header_tail`, and " Runtime error: 216 PC=SSSS:OOOO"; stderr gets the
// same two lines; the process then exits with 99 at once. Nothing of the
// door runs after the fault: no exit chain, no other file. Before this is
// called, a fatal signal prints the run-time's own line and exits with its code.
void prepare_crash_report(std::string_view err_path, std::string_view header_tail);
// A terminal's modes as they were before the door changed them, put back by
// the report of a fatal signal before it writes (the shutdown steps, which
// put them back on every other way out, do not run then). Four at most.
void restore_modes_on_crash(int fd, const termios& modes);

// Runs the program's entry: run-time failures and escaping exceptions end
// through `halt_on_error`, a return through `halt(0)`, a fatal signal as
// `prepare_crash_report` says.
[[noreturn]] void run_program(void (*entry)());

}  // namespace pc
