// The caller's line as the serial driver sees it; transport.h builds one
// from a setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// A `Line` is a byte stream with modem lines: it takes the bytes sent
// (batched, so one byte is not one system call), holds received bytes until
// the driver takes them, and reports DCD and CTS and takes DTR.
class Line {
public:
    virtual ~Line() = default;

    // Queues bytes for the caller. Returns how many were taken: fewer than
    // asked when the batch is full and the far end does not keep up. Bytes after a hang-up are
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
    // False while the line would not read (its input is full, the caller
    // leaves its answers unread, or the caller is gone): the time slice then
    // does not wake for input.
    virtual bool wants_input() const { return true; }
    // What the time slice's poll waits for, in one look (asked after every
    // text sent): bit 0 output_pending, bit 1 wants_input.
    virtual int wait_wanted() const { return (output_pending() ? 1 : 0) | (wants_input() ? 2 : 0); }
    // wait_wanted() as a line that keeps it current after each of its own
    // changes last worked it out; -1 for a line that does not (ask it).
    int wait_hint() const { return wait_hint_; }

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
    // The caller's terminal takes UTF-8 (a line of the character set decides).
    virtual bool utf8() const { return false; }
    // The caller's window (rows, columns); 0 while unknown.
    virtual int window_rows() const { return 0; }
    virtual int window_cols() const { return 0; }

    // Finishes what must be known before the first screen (the character
    // set with `auto`, the window size), waiting about a second at most.
    // Idempotent; lines with nothing to find out return at once.
    virtual void settle() {}
    // One line for the sysop on what `settle` found; empty when nothing.
    virtual std::string settle_report() const { return {}; }

protected:
    int wait_hint_ = -1;
};

// Bounds of the line side.
constexpr std::size_t line_batch = 4096;  // output batched before a write()
constexpr std::size_t line_inbuf = 4096;  // input read ahead of the driver
// Output held for a caller who does not read (the batch and protocol answers
// past it); beyond it the line stops reading that caller.
constexpr std::size_t line_backlog = 2 * line_batch;

}  // namespace pc
