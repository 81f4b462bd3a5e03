#include "pc/transport.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "pc/handed_fd.h"
#include "pc/line_fd.h"
#include "pc/runtime.h"
#include "pc/sysop_terminal.h"

namespace pc {

namespace {

struct Override {
    bool set = false;
    std::string setting, source;
};
Override overrides[2];

int saved_tty_fd = -1;
termios saved_tio{};

void restore_tty()
{
    if (saved_tty_fd >= 0) tcsetattr(saved_tty_fd, TCSANOW, &saved_tio);
}

int parse_fd(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno || n < 0 || n > 65535)
        throw std::runtime_error("bad descriptor number \"" + text + "\"");
    // One the board did not pass may be the door's own by now.
    if (!descriptor_handed(static_cast<int>(n)))
        throw std::runtime_error("descriptor " + text + " is not open");
    return static_cast<int>(n);
}

// Today's bytes exactly when nothing asks for another set: no wrapper at all.
std::unique_ptr<Line> with_charset(std::unique_ptr<Line> line, int com_index, bool telnet)
{
    CharsetSetting cs;
    try {
        cs = charset_setting(com_index);
    } catch (const std::exception& e) {
        cs = charset_setting_default();
        terminal_suspend();
        std::fprintf(stderr, "Tavrin: %s; %s used\n", e.what(), charset_name(cs.charset));
        std::fflush(stderr);
        terminal_resume();
    }
    Terminal term = Terminal::by_charset;
    try {
        term = terminal_setting(com_index);
    } catch (const std::exception& e) {
        terminal_suspend();
        std::fprintf(stderr, "Tavrin: %s; the terminal taken by its character set\n", e.what());
        std::fflush(stderr);
        terminal_resume();
    }
    if (!cs.given && cs.charset == Charset::cp437 && term != Terminal::vt) return line;
    return make_charset_line(std::move(line), cs.charset, telnet, term);
}

}  // namespace

void reset_line_state()
{
    reset_line_signals();
    for (Override& o : overrides) o = Override{};
}

void make_stdin_raw() { make_tty_raw(0); }

void make_tty_raw(int fd)
{
    if (!isatty(fd) || saved_tty_fd >= 0) return;
    termios tio{};
    if (tcgetattr(fd, &tio) < 0) return;
    saved_tio = tio;
    saved_tty_fd = fd;
    at_shutdown(restore_tty);
    restore_modes_on_crash(fd, tio);
    // The caller's keys are data: no echo (the door echoes), no line editing,
    // no signals from Ctrl-C, no Ctrl-S/Ctrl-Q flow control by the kernel, no
    // CR/LF translation either way. The speed stays.
    speed_t in = cfgetispeed(&tio), out = cfgetospeed(&tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, in);
    cfsetospeed(&tio, out);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
}

std::string line_setting(int com_index)
{
    const Override& o = overrides[com_index == 1 ? 1 : 0];
    if (o.set) return o.setting;
    const char* v = std::getenv(com_index == 1 ? "TAV_COM2" : "TAV_COM1");
    // A variable set to nothing counts as unset, so both give "stdio".
    return (v && *v) ? std::string(v) : std::string("stdio");
}

std::string line_source(int com_index)
{
    const Override& o = overrides[com_index == 1 ? 1 : 0];
    if (o.set) return o.source;
    return std::string(com_index == 1 ? "TAV_COM2=" : "TAV_COM1=") + line_setting(com_index);
}

void set_line_override(int com_index, std::string setting, std::string source)
{
    Override& o = overrides[com_index == 1 ? 1 : 0];
    o.set = true;
    o.setting = std::move(setting);
    o.source = std::move(source);
}

bool descriptor_is_terminal(std::string_view number)
{
    try {
        return isatty(parse_fd(std::string(number))) == 1;
    } catch (const std::exception&) {
        return false;
    }
}

void set_no_delay(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    // Pipes and ttys fail the query and datagram sockets fail the type test. Unix sockets are
    // streams too, so the address family is checked below.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return;
    sockaddr_storage sa{};
    len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return;
    if (sa.ss_family != AF_INET && sa.ss_family != AF_INET6) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool line_is_stdio(int com_index)
{
    std::string s = line_setting(com_index);
    return s == "stdio" || s == "telnet:stdio";
}

std::unique_ptr<Line> make_line(std::string_view setting_view, int com_index)
{
    std::string s(setting_view);
    // Nothing, telnet negotiation included, goes to a descriptor that cannot
    // be a caller's line.
    if (std::string why = refuse_line_setting(s); !why.empty()) throw std::runtime_error(why);
    install_line_signals();
    bool telnet = false;
    if (s.rfind("telnet:", 0) == 0) {
        telnet = true;
        s = s.substr(7);
    }
    std::unique_ptr<FdLine> line;
    if (s.empty() || s == "stdio") {
        make_stdin_raw();
        set_no_delay(1);
        line = telnet ? make_telnet_line(0, 1) : std::make_unique<FdLine>(0, 1);
    } else if (s.rfind("fd:", 0) == 0) {
        int fd = parse_fd(s.substr(3));
        // A pty handed over by number is the caller's terminal as much as
        // one on stdio.
        make_tty_raw(fd);
        set_no_delay(fd);
        line = telnet ? make_telnet_line(fd, fd) : std::make_unique<FdLine>(fd, fd);
    } else if (s.rfind("serial:fd:", 0) == 0 && !telnet) {
        // The board's own open of the port: a tty is reopened so its modem
        // lines and modes are worked as a device's; anything else is a plain line.
        int fd = parse_fd(s.substr(10));
        if (isatty(fd))
            return with_charset(make_serial_line("/proc/self/fd/" + std::to_string(fd), false), com_index,
                                false);
        set_no_delay(fd);
        return with_charset(std::make_unique<FdLine>(fd, fd), com_index, false);
    } else if (s.rfind("listen:", 0) == 0) {
        int fd = accept_one_caller(s.substr(7), com_index);
        line = telnet ? make_telnet_line(fd, fd) : std::make_unique<FdLine>(fd, fd);
        line->own_descriptors();
    } else if (!s.empty() && s[0] == '/' && !telnet) {
        return with_charset(make_serial_line(s), com_index, false);
    } else {
        throw std::runtime_error("unknown line setting \"" + std::string(setting_view) +
                                 "\" (stdio, fd:N, telnet:fd:N, serial:fd:N, listen:PORT, "
                                 "telnet:listen:PORT or a device path)");
    }
    return with_charset(std::move(line), com_index, telnet);
}

}  // namespace pc
