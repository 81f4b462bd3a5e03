#include "pc/line_fd.h"
#include "pc/terminal_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/slice.h"

namespace pc {

namespace {

bool is_socket(int fd)
{
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

long long now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Looks at the input closer together than this, with nothing sent between
// them, see the same line: far less than any caller's keys can be timed to.
constexpr long long same_look_ns = 5000;

}  // namespace

FdLine::FdLine(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd)
{
    in_sock_ = is_socket(in_fd);
    out_sock_ = is_socket(out_fd);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    out_tcp_ = out_sock_ && getsockopt(out_fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len) == 0;
    in_.reserve(line_inbuf);
    rewait();
}

FdLine::~FdLine()
{
    if (owned_) {
        if (in_fd_ >= 0) close(in_fd_);
        if (out_fd_ >= 0 && out_fd_ != in_fd_) close(out_fd_);
    }
}

void Batch::grow(std::size_t n)
{
    const std::size_t cap = std::max(cap_ * 2, len_ + n);
    auto buf = std::make_unique<std::uint8_t[]>(cap);
    std::memcpy(buf.get(), buf_.get(), len_);
    buf_ = std::move(buf);
    cap_ = cap;
}

void Batch::drop_front(std::size_t n)
{
    if (n >= len_) {
        len_ = 0;
        return;
    }
    std::memmove(buf_.get(), buf_.get() + n, len_ - n);
    len_ -= n;
}

std::uint8_t FdLine::take()
{
    if (in_pos_ >= in_.size()) return 0;
    std::uint8_t c = in_[in_pos_++];
    if (in_pos_ == in_.size()) {
        in_.clear();
        in_pos_ = 0;
    }
    rewait();
    return c;
}

void FdLine::keep_input(const std::uint8_t* p, std::size_t n)
{
    std::size_t room = line_inbuf - std::min(line_inbuf, waiting());
    n = std::min(n, room);  // never more than pump asked for; the bound holds anyway
    in_.insert(in_.end(), p, p + n);
    rewait();
}

void FdLine::received(const std::uint8_t* p, std::size_t n)
{
    // A telnet client on a raw line ends Enter with CR NUL; the NUL is no
    // key (the next prompt would refuse it with its arrows).
    std::uint8_t buf[line_inbuf];
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool nul_after_cr = raw_after_cr_ && p[i] == 0;
        raw_after_cr_ = p[i] == 13;
        if (nul_after_cr) continue;
        if (k == sizeof buf) {
            keep_input(buf, k);
            k = 0;
        }
        buf[k++] = p[i];
    }
    keep_input(buf, k);
}

void FdLine::pump()
{
    if (gone_ || in_fd_ < 0) return;
    if (out_.size() >= line_backlog) flush();
    // A caller who sends but does not read waits, like one whose keys the
    // driver has not taken yet: what the door holds for either stays bounded.
    if (!wants_input()) return;
    std::size_t room = line_inbuf - waiting();
    pollfd p{in_fd_, POLLIN, 0};
    // Right after the slice's wait asked the same question, its answer stands.
    if (!wait_saw(in_fd_, POLLIN, &p.revents)) {
        // The BIOS status is asked twice in a row (data ready, then the
        // carrier): the second look would see what the first saw. Never
        // two in a row, so a loop that only looks still polls.
        if (quiet_look_ && sends_ == sends_at_look_ && now_ns() - look_ns_ < same_look_ns) {
            quiet_look_ = false;
            return;
        }
        int r = poll(&p, 1, 0);
        quiet_look_ = r == 0;
        if (quiet_look_) {
            sends_at_look_ = sends_;
            look_ns_ = now_ns();
        }
        if (r <= 0) return;
    } else if (!p.revents) {
        return;
    }
    if (p.revents & POLLNVAL) {
        lost();
        return;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        std::uint8_t buf[line_inbuf];
        ssize_t n = read(in_fd_, buf, room);
        if (n > 0) {
            received(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            lost();  // end of file: the caller hung up
        } else if (errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK) {
            lost();  // EIO from a pty whose other side closed, ECONNRESET ...
        }
    }
}

long FdLine::write_some(const std::uint8_t* p, std::size_t n, bool more)
{
    if (out_fd_ < 0) return -1;
    ssize_t w;
    if (out_sock_) {
        w = ::send(out_fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    } else {
        pollfd pf{out_fd_, POLLOUT, 0};
        if (poll(&pf, 1, 0) <= 0) return 0;
        if (pf.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
        // Non-blocking only for this write: the descriptor may be shared.
        int fl = fcntl(out_fd_, F_GETFL);
        bool set = fl >= 0 && !(fl & O_NONBLOCK);
        if (set) fcntl(out_fd_, F_SETFL, fl | O_NONBLOCK);
        w = ::write(out_fd_, p, n);
        int saved = errno;
        if (set) fcntl(out_fd_, F_SETFL, fl);
        errno = saved;
    }
    if (w >= 0) return w;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

void FdLine::flush() { write_out(false); }

void FdLine::write_out(bool full)
{
    write_batch(full);
    rewait();
}

void FdLine::write_batch(bool full)
{
    if (out_.empty()) return;
    if (gone_) {
        out_.clear();
        return;
    }
    // A batch that went because it was full has more behind it: on TCP the
    // kernel may then join batches into full segments (one per batch costs
    // the far end a wake-up each). Its last byte stays back, so the next
    // plain flush (every slice and drain makes one) pushes what the kernel
    // holds, as it sends what the batch holds.
    const bool more = full && out_tcp_ && out_.size() > 1;
    long w = write_some(out_.data(), out_.size() - (more ? 1 : 0), more);
    if (w < 0) {
        lost();
        return;
    }
    if (w > 0) out_.drop_front(static_cast<std::size_t>(w));
}

void FdLine::queue_raw(const std::uint8_t* p, std::size_t n)
{
    if (n == 1) out_.push_back(*p);  // a held byte goes alone
    else out_.append(p, n);
    rewait();
}

std::size_t FdLine::encode(const std::uint8_t* p, std::size_t n)
{
    std::size_t k = std::min(n, batch_room());
    queue_raw(p, k);
    return k;
}

std::size_t FdLine::send(const std::uint8_t* data, std::size_t n)
{
    if (gone_ || !dtr_) return n;  // after a hang-up bytes go nowhere
    ++sends_;
    if (plain_ && !nvt_ && out_.size() + n < line_batch) {
        // Bytes as they are that fit with room to spare, the common case: as
        // the loop in send_coded would take them, without its steps.
        out_.append(data, n);
        wait_hint_ |= 1;  // below the batch's size, the input side is as it was
        return n;
    }
    return send_coded(data, n);
}

std::size_t FdLine::send_coded(const std::uint8_t* data, std::size_t n)
{
    const std::size_t done = code_steps(data, n);
    rewait();
    return done;
}

std::size_t FdLine::code_steps(const std::uint8_t* data, std::size_t n)
{
    if (n == 1 && !nvt_ && out_.size() + 2 < line_batch) {
        // On telnet a data byte is itself unless it is IAC, which doubles (as
        // the telnet library's own send does, without the call per byte).
        if (!plain_ && *data == 0xFF) out_.push_back(0xFF);
        out_.push_back(*data);
        return 1;
    }
    if (!nvt_ && out_.size() + n + (plain_ ? 0 : 1) < line_batch && (plain_ || !std::memchr(data, 0xFF, n))) {
        // A run that fits with room to spare and needs no escape.
        out_.append(data, n);
        return n;
    }
    std::size_t done = 0;
    while (done < n) {
        if (batch_room() < byte_room()) {
            write_out(true);
            if (gone_) return n;
            if (batch_room() < byte_room()) break;
        }
        done += encode(data + done, n - done);
    }
    if (batch_room() < byte_room()) write_out(true);  // a full batch goes at once
    return done;
}

bool FdLine::can_send()
{
    if (gone_ || !dtr_) return true;
    if (batch_room() >= byte_room()) return true;
    write_out(true);
    return gone_ || batch_room() >= byte_room();
}

void FdLine::lost()
{
    if (gone_) return;
    gone_ = true;
    out_.clear();
    rewait();
    note_line_gone();
}

void FdLine::hang_up()
{
    // The last words (a farewell screen) go out before the line drops, unless
    // the BBS already hung up or told the door to finish now.
    terminal_link.flush_log();  // the sysop's log is not held up by a slow caller
    long until = now_ms() + (hangup_signalled() ? 0 : 2000);
    while (!out_.empty() && !gone_) {
        flush();
        if (out_.empty() || gone_) break;
        long left = until - now_ms();
        if (left <= 0) break;
        pollfd pf{out_fd_, POLLOUT, 0};
        poll(&pf, 1, static_cast<int>(std::min(left, 100L)));
    }
    out_.clear();
    rewait();
    if (out_sock_) shutdown(out_fd_, SHUT_RDWR);
    else if (in_sock_) shutdown(in_fd_, SHUT_RDWR);
}

void FdLine::set_dtr(bool on)
{
    // The call is over once the door hangs up: neither a socket nor a pty
    // brings the caller back when DTR rises again.
    if (dtr_ && !on && !gone_) {
        hang_up();
        gone_ = true;
        rewait();
        line_signal_flags::count_event();  // the carrier has dropped
    }
    dtr_ = on;
}

}  // namespace pc
