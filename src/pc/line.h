// What hangs off a UART's pins; transport.h builds one from a setting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// A `Line` is what hangs off the chip's pins: it takes transmitted bytes
// (batched, so one byte is not one system call), holds received bytes until
// the chip takes them, and reports DCD and CTS.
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

    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    virtual bool dcd() = 0;
    virtual bool cts() = 0;

    // Descriptors for the time slice's poll(): input, and output (may be the
    // same or -1).
    virtual int input_fd() const = 0;
    virtual int output_fd() const = 0;
};

// Bounds of the line side.
constexpr std::size_t line_batch = 4096;    // output batched before a write()
constexpr std::size_t line_inbuf = 4096;    // input read ahead of the chip

}  // namespace pc
