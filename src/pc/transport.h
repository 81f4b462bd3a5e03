// The line side of a UART: where the chip's bytes really go.
//
// A `Line` is what hangs off the chip's pins: it takes transmitted bytes
// (batched, so one byte is not one system call), holds received bytes until
// the chip takes them, and reports DCD and CTS. `make_line` builds one from a
// setting string (TAV_COM1 / TAV_COM2):
//   stdio               the caller on stdin/stdout (pty, pipe or socket)
//   fd:N                an inherited descriptor
//   telnet:fd:N         telnet on an inherited socket
//   serial:fd:N         an inherited serial port (a tty: modem lines read)
//   listen:PORT         wait for one caller on a TCP port, raw
//   telnet:listen:PORT  the same, speaking telnet
//   /dev/...            a real serial device
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

class Line {
public:
    virtual ~Line() = default;

    // Queues bytes for the caller. Returns how many were taken: fewer than
    // asked when the batch is full and the far end does not keep up (the
    // chip's holding register then stays full). Bytes after a hang-up are
    // taken and dropped.
    virtual std::size_t send(const std::uint8_t* data, std::size_t n) = 0;
    // Room for at least one more byte without blocking.
    virtual bool can_send() = 0;
    // Writes out the batch as far as the far end takes it, without blocking.
    virtual void flush() = 0;
    // Output still waiting in the batch.
    virtual bool output_pending() const = 0;

    // Received bytes waiting; `take` removes one (only when waiting).
    virtual std::size_t waiting() const = 0;
    virtual std::uint8_t take() = 0;
    // Reads what the descriptor has without blocking; notices hang-ups.
    virtual void pump() = 0;
    // False while the line would not read (its input is full, or the caller
    // leaves its answers unread): the time slice then does not wake for input.
    virtual bool wants_input() const { return true; }

    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    virtual bool dcd() = 0;
    virtual bool cts() = 0;

    // Descriptors for the time slice's poll(): input, and output (may be the
    // same or -1).
    virtual int input_fd() const = 0;
    virtual int output_fd() const = 0;

    // What the caller's side has told about itself. A telnet line asks for
    // the terminal type and window size when `ask_terminal` is called;
    // `terminal_answers_pending` is true while an asked option has had no
    // answer yet. Other lines know nothing and wait for nothing.
    virtual void ask_terminal(bool /*type*/) {}
    virtual bool terminal_answers_pending() const { return false; }
    virtual std::string terminal_type() const { return {}; }
    // The caller's window (rows, columns); 0 while unknown.
    virtual int window_rows() const { return 0; }
    virtual int window_cols() const { return 0; }

    // Finishes what must be known before the first screen (the character
    // set with `auto`, the window size), waiting about a second at most.
    // Idempotent; lines with nothing to find out return at once.
    virtual void settle() {}
    // One line for the sysop on what `settle` found; empty when nothing.
    virtual std::string settle_report() const { return {}; }
};

// The caller's character set on a line. `cp437` passes the door's bytes as
// they are; `utf8` turns the glyph bytes (127-255) into UTF-8 on the way out
// and typed UTF-8 into CP437 on the way in; `automatic` finds out which of
// the two the caller's terminal speaks before the first screen.
enum class Charset { cp437, utf8, automatic };

// What a port's charset setting asks for: TAV_CHARSET1 / TAV_CHARSET2 for the
// port, else TAV_CHARSET, else the start's default. `given` is false when
// neither variable is set. An unknown value throws std::runtime_error.
struct CharsetSetting {
    Charset charset = Charset::cp437;
    bool given = false;
};
CharsetSetting charset_setting(int com_index);
// The start's default alone (what a bad setting falls back to).
CharsetSetting charset_setting_default();
// The default when no setting is given: cp437 on a PCBoard start, automatic
// on a drop-file start (start-up sets it before the port is opened).
void set_default_charset(Charset c);
const char* charset_name(Charset c);

// Wraps a line with the character set; `telnet` says the inner line speaks
// telnet (then the terminal type is asked as well). With `cp437` and no
// setting given, make_line does not wrap at all.
std::unique_ptr<Line> make_charset_line(std::unique_ptr<Line> inner, Charset c, bool telnet);

// Builds the line for a setting; `com_index` 0 is COM1, 1 COM2 (used in
// messages). Failures (bad setting, bind or open errors) throw
// std::runtime_error with a message for the sysop.
std::unique_ptr<Line> make_line(std::string_view setting, int com_index);

// The setting for COM1 (0) or COM2 (1): the override when one is set, else
// TAV_COM1 / TAV_COM2, "stdio" when unset.
std::string line_setting(int com_index);
// Where that setting came from, for the sysop's messages ("TAV_COM1=fd:3").
std::string line_source(int com_index);
// A start-up that names the caller's line itself (a drop file) sets it here,
// before the port is first used; `source` says where it came from.
void set_line_override(int com_index, std::string setting, std::string source);
// Sets TCP_NODELAY when the descriptor is a TCP socket: a door's screens are
// answers to keys, and Nagle's wait for the caller's delayed ACK adds about
// 40 ms to each.
void set_no_delay(int fd);
// True when that setting puts the caller on stdin/stdout.
bool line_is_stdio(int com_index);

// Hang-up and termination. SIGHUP drops the carrier of every line; SIGTERM
// does too and also asks the exit path to skip any wait that only serves the
// line (draining, the pause before DTR drops).
void install_line_signals();
// The caller's line is gone: hang-up seen on the descriptor, SIGHUP or SIGTERM.
bool line_gone();
// SIGTERM: finish now.
bool finish_now();
// SIGHUP or SIGTERM has come (what a line's DCD follows).
bool hangup_signalled();
// Marks the line gone (transports call it on EOF/EIO/POLLHUP; tests).
void note_line_gone();
// Back to the start state (tests).
void reset_line_state();

// Bounds of the line side.
constexpr std::size_t line_batch = 4096;    // output batched before a write()
constexpr std::size_t line_inbuf = 4096;    // input read ahead of the chip
// Output held for a caller who does not read (the batch and protocol answers
// past it); beyond it the line stops reading that caller.
constexpr std::size_t line_backlog = 2 * line_batch;

}  // namespace pc
