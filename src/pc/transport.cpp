#include "pc/transport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

#include "pc/line_fd.h"
#include "pc/runtime.h"

namespace pc {

namespace {

bool saved_stdin = false;
termios stdin_tio{};

void restore_stdin()
{
    if (saved_stdin) tcsetattr(0, TCSANOW, &stdin_tio);
}

int parse_fd(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno || n < 0 || n > 65535)
        throw std::runtime_error("bad descriptor number \"" + text + "\"");
    if (fcntl(static_cast<int>(n), F_GETFD) < 0)
        throw std::runtime_error("descriptor " + text + " is not open");
    return static_cast<int>(n);
}

}  // namespace

void make_stdin_raw()
{
    if (!isatty(0) || saved_stdin) return;
    termios tio{};
    if (tcgetattr(0, &tio) < 0) return;
    stdin_tio = tio;
    saved_stdin = true;
    at_shutdown(restore_stdin);
    // The caller's keys are data: no echo (the door echoes), no line editing,
    // no signals from Ctrl-C, no Ctrl-S/Ctrl-Q flow control by the kernel, no
    // CR/LF translation either way. The speed stays.
    speed_t in = cfgetispeed(&tio), out = cfgetospeed(&tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, in);
    cfsetospeed(&tio, out);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &tio);
}

std::string line_setting(int com_index)
{
    const char* v = std::getenv(com_index == 1 ? "TAV_COM2" : "TAV_COM1");
    return (v && *v) ? std::string(v) : std::string("stdio");
}

bool line_is_stdio(int com_index)
{
    std::string s = line_setting(com_index);
    return s == "stdio" || s == "telnet:stdio";
}

std::unique_ptr<Line> make_line(std::string_view setting_view, int com_index)
{
    std::string s(setting_view);
    install_line_signals();
    bool telnet = false;
    if (s.rfind("telnet:", 0) == 0) {
        telnet = true;
        s = s.substr(7);
    }
    std::unique_ptr<FdLine> line;
    if (s.empty() || s == "stdio") {
        make_stdin_raw();
        line = telnet ? make_telnet_line(0, 1) : std::make_unique<FdLine>(0, 1);
    } else if (s.rfind("fd:", 0) == 0) {
        int fd = parse_fd(s.substr(3));
        line = telnet ? make_telnet_line(fd, fd) : std::make_unique<FdLine>(fd, fd);
    } else if (s.rfind("listen:", 0) == 0) {
        int fd = accept_one_caller(s.substr(7), com_index);
        line = telnet ? make_telnet_line(fd, fd) : std::make_unique<FdLine>(fd, fd);
        line->own_descriptors();
    } else if (!s.empty() && s[0] == '/' && !telnet) {
        return make_serial_line(s);
    } else {
        throw std::runtime_error("unknown line setting \"" + std::string(setting_view) +
                                 "\" (stdio, fd:N, telnet:fd:N, listen:PORT, telnet:listen:PORT "
                                 "or a device path)");
    }
    return line;
}

}  // namespace pc
