// Line sides over file descriptors (internal to the machine layer).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/line.h"
#include "pc/line_signals.h"

namespace pc {

// The output batch: appended at the end, written out from the front. It
// holds up to line_batch bytes of data; protocol answers may go past that,
// so it grows when it must.
class Batch {
public:
    Batch() : buf_(std::make_unique<std::uint8_t[]>(cap_)) {}
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    const std::uint8_t* data() const { return buf_.get(); }
    void clear() { len_ = 0; }
    void push_back(std::uint8_t c)
    {
        if (len_ == cap_) grow(1);
        buf_[len_++] = c;
    }
    void append(const std::uint8_t* p, std::size_t n)
    {
        if (n == 0) return;
        if (cap_ - len_ < n) grow(n);
        if (n == 1) buf_[len_] = *p;  // a single byte: no call
        else std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
    }
    // The first `n` bytes have been written.
    void drop_front(std::size_t n);

private:
    void grow(std::size_t n);
    std::size_t cap_ = line_batch + 64;
    std::size_t len_ = 0;
    std::unique_ptr<std::uint8_t[]> buf_;
};

// A caller on descriptors: a pty or pipe on stdio, an inherited socket, an
// accepted connection. Bytes are batched; descriptors are never left in
// non-blocking mode, since a BBS parent may share them.
class FdLine : public Line {
public:
    FdLine(int in_fd, int out_fd);
    ~FdLine() override;

    std::size_t send(const std::uint8_t* data, std::size_t n) override;
    bool can_send() override;
    void flush() override;
    bool output_pending() const override { return !out_.empty(); }

    std::size_t waiting() const override { return in_.size() - in_pos_; }
    std::uint8_t take() override;
    void pump() override;
    bool wants_input() const override
    {
        // A gone line reads as end of file for ever: waiting on it would spin.
        return !gone_ && FdLine::waiting() < line_inbuf && out_.size() < line_backlog;
    }
    // Kept as wait_hint_ after every change of the batch, the input or gone_
    // (a subclass overriding output_pending or wants_input must not use it).
    int wait_wanted() const override { return (out_.empty() ? 0 : 1) | (FdLine::wants_input() ? 2 : 0); }

    // Lowering DTR hangs up: what is batched goes out first (briefly), then a
    // socket is shut down for every holder of it.
    void set_dtr(bool on) override;
    void set_rts(bool) override {}
    bool dcd() override { return !gone_ && !hangup_signalled(); }
    bool cts() override { return true; }

    int input_fd() const override { return in_fd_; }
    int output_fd() const override { return out_fd_; }

    // Lets the destructor close the descriptors (accepted connections).
    void own_descriptors() { owned_ = true; }

protected:
    // Raw bytes from the descriptor; the plain line keeps them as they are.
    virtual void received(const std::uint8_t* p, std::size_t n);
    // Puts bytes for the caller into the batch; returns how many were taken.
    virtual std::size_t encode(const std::uint8_t* p, std::size_t n);
    // Room that one more input byte may need in the batch.
    virtual std::size_t byte_room() const { return 1; }

    void keep_input(const std::uint8_t* p, std::size_t n);
    void queue_raw(const std::uint8_t* p, std::size_t n);
    std::size_t batch_room() const { return out_.size() >= line_batch ? 0 : line_batch - out_.size(); }
    // The far end went away.
    void lost();
    void hang_up();
    // Writes without blocking; -1 on a failure that ends the line. `more`:
    // more follows at once (MSG_MORE on a socket).
    long write_some(const std::uint8_t* p, std::size_t n, bool more = false);
    // Writes out the batch; `full`: because it filled, not at a pause.
    void write_out(bool full);
    void rewait() { wait_hint_ = FdLine::wait_wanted(); }
    void write_batch(bool full);
    // What send leaves to the steps: telnet coding, a batch near full.
    [[gnu::noinline]] std::size_t send_coded(const std::uint8_t* data, std::size_t n);
    std::size_t code_steps(const std::uint8_t* data, std::size_t n);

    int in_fd_;
    int out_fd_;
    bool in_sock_ = false;
    bool out_sock_ = false;
    bool out_tcp_ = false;
    bool gone_ = false;
    bool dtr_ = true;
    bool owned_ = false;
    bool plain_ = true;  // bytes go into the batch as they are; false: telnet data
    // Telnet without binary transmission agreed: a CR not followed by LF must
    // go as CR NUL, so bytes take the slow path through `encode`.
    bool nvt_ = false;
    bool raw_after_cr_ = false;  // the last raw byte received was a CR
    // The last look at the input found nothing: when, and after how many sends.
    bool quiet_look_ = false;
    long long look_ns_ = 0;
    unsigned long sends_ = 0, sends_at_look_ = 0;
    Batch out_;
    std::vector<std::uint8_t> in_;
    std::size_t in_pos_ = 0;
};

// Telnet on a socket: IAC escaped out, options stripped in, the door
// announcing that it echoes, suppresses go-ahead and speaks binary.
std::unique_ptr<FdLine> make_telnet_line(int in_fd, int out_fd);
// Listens on `where` ("PORT" or "ADDR:PORT"; loopback unless an address is
// given) and waits for one caller; returns the connection.
int accept_one_caller(const std::string& where, int com_index);
// A real serial device, raw, its speed left as set. `claim`: lock it for the
// run and refuse it when another program holds it (not for a port the board
// opened and handed over).
std::unique_ptr<Line> make_serial_line(const std::string& path, bool claim = true);
// Puts a terminal on stdin into raw mode until shutdown.
void make_stdin_raw();
// The same for any descriptor that is a terminal (one per run; restored at the end).
void make_tty_raw(int fd);

// Real time, whatever the door's clock is made to say (a test may run it
// slowed down): for waits the caller sits through, such as the start-up
// questions. Milliseconds of the kernel's monotonic clock; a wait of up to
// `ms` for input on `fd` (none: just the wait), 0 when none came.
long real_time_ms();
int real_wait_input(int fd, int ms);

}  // namespace pc
