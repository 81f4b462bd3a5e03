// A real serial port. The host set the speed and the modem; the door only
// makes the line raw (no echo, no translation, no flow control by the
// kernel: the driver honours CTS itself) and works the modem lines.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "pc/line_fd.h"
#include "pc/runtime.h"

namespace pc {

namespace {

struct SavedTty {
    int fd = -1;
    termios tio{};
};
SavedTty saved_serial;

void restore_serial()
{
    if (saved_serial.fd >= 0) tcsetattr(saved_serial.fd, TCSANOW, &saved_serial.tio);
}

class SerialLine : public FdLine {
public:
    explicit SerialLine(int fd) : FdLine(fd, fd)
    {
        own_descriptors();
        read_status();
    }

    void set_dtr(bool on) override
    {
        if (!on && dtr_on_) drain_before_hang_up();
        dtr_on_ = on;
        modem_bit(TIOCM_DTR, on);
    }
    void set_rts(bool on) override { modem_bit(TIOCM_RTS, on); }
    bool dcd() override { return !gone_ && !hangup_signalled() && (status_ & TIOCM_CAR); }
    bool cts() override { return status_ & TIOCM_CTS; }
    // A device without modem lines (a pty, some USB adapters) counts as a
    // wired line: carrier and clear-to-send on, a hang-up seen as EOF/EIO.

    // The modem lines are read once per slice, not at every look: the
    // driver asks for CTS for each text it sends.
    void pump() override
    {
        FdLine::pump();
        read_status();
    }

private:
    // Dropping DTR makes the modem hang up, so what the door sent (the
    // farewell) must have left the port first. The batch and the kernel's
    // queue hold seconds of output at modem speed: wait while they shrink,
    // give up after 2 s without progress, and not at all once the caller's
    // carrier is gone or the BBS has hung up or asked the door to finish.
    void drain_before_hang_up()
    {
        read_status();
        if (gone_ || hangup_signalled() || !(status_ & TIOCM_CAR)) return;
        std::size_t last_left = static_cast<std::size_t>(-1);
        long last_progress = now_ms();
        for (;;) {
            flush();
            if (gone_) return;
            int queued = 0;
            if (ioctl(out_fd_, TIOCOUTQ, &queued) < 0) queued = 0;
            std::size_t left = out_.size() + static_cast<std::size_t>(queued);
            if (left == 0 || hangup_signalled()) return;
            if (left < last_left) {
                last_left = left;
                last_progress = now_ms();
            } else if (now_ms() - last_progress >= 2000) {
                return;
            }
            pollfd pf{out_fd_, POLLOUT, 0};
            poll(&pf, out_.empty() ? 0 : 1, 20);  // only the kernel's queue left: just wait
        }
    }

    static long now_ms()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
    }

    void modem_bit(int bit, bool on)
    {
        if (!on) flush();
        ioctl(in_fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
        read_status();
    }
    void read_status()
    {
        int st = 0;
        if (ioctl(in_fd_, TIOCMGET, &st) == 0) status_ = st;
        else if (errno == ENOTTY || errno == EINVAL) status_ = TIOCM_CAR | TIOCM_CTS | TIOCM_DSR;
        else status_ = 0;
    }
    int status_ = 0;
    bool dtr_on_ = true;  // as the host left it
};

}  // namespace

std::unique_ptr<Line> make_serial_line(const std::string& path, bool claim)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    // Two doors (or a door and a dialer) on one modem garble both calls: the
    // port is held with an advisory lock for the run.
    if (claim && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        throw std::runtime_error(path + " is in use by another program");
    }
    termios tio{};
    if (tcgetattr(fd, &tio) < 0) {
        std::string why = std::strerror(errno);
        close(fd);
        throw std::runtime_error(path + " is not a serial port: " + why);
    }
    if (saved_serial.fd < 0) {
        saved_serial = {fd, tio};
        at_shutdown(restore_serial);
        restore_modes_on_crash(fd, tio);
    }
    speed_t in = cfgetispeed(&tio), out = cfgetospeed(&tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, in);
    cfsetospeed(&tio, out);
    // CLOCAL: reads go on when DCD drops; the door sees DCD through the modem
    // status instead of a hang-up signal. No HUPCL: DTR is the driver's.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(HUPCL | CRTSCTS);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    return std::make_unique<SerialLine>(fd);
}

}  // namespace pc
