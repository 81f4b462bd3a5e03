// One caller on a listening TCP port, for trying the door without a BBS.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/line_fd.h"
#include "pc/runtime.h"
#include "pc/sysop_terminal.h"

namespace pc {

namespace {

volatile std::sig_atomic_t wait_interrupted = 0;

void on_wait_interrupt(int) { wait_interrupted = 1; }

}  // namespace

int accept_one_caller(const std::string& where, int com_index)
{
    // Loopback unless the sysop names an address: an open port would hand
    // the current caller's account to anyone who connects.
    std::string addr = "127.0.0.1";
    std::string port_text = where;
    if (auto colon = where.rfind(':'); colon != std::string::npos) {
        addr = where.substr(0, colon);
        port_text = where.substr(colon + 1);
    }
    char* end = nullptr;
    long port = std::strtol(port_text.c_str(), &end, 10);
    if (port_text.empty() || *end != '\0' || port < 1 || port > 65535)
        throw std::runtime_error("bad port \"" + port_text + "\" (1 to 65535)");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1)
        throw std::runtime_error("bad address \"" + addr + "\"");

    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || listen(ls, 1) < 0) {
        std::string why = std::strerror(errno);
        close(ls);
        throw std::runtime_error("cannot listen on " + addr + ":" + port_text + ": " + why);
    }
    // While it waits the sysop's terminal is handed back, so these lines do
    // not land in the middle of the painted screen.
    terminal_suspend();
    std::fprintf(stderr, "Tavrin: COM%d waiting for a caller on %s:%ld ... (Ctrl-C stops)\n", com_index + 1,
                 addr.c_str(), port);
    std::fflush(stderr);
    // No caller is on the line yet, so Ctrl-C may end the wait (the break
    // keys are ignored once a caller is there).
    struct sigaction on_int {
    }, old_int{};
    on_int.sa_handler = on_wait_interrupt;
    sigemptyset(&on_int.sa_mask);
    wait_interrupted = 0;
    sigaction(SIGINT, &on_int, &old_int);
    int fd;
    for (;;) {
        // A signal that comes just before a blocking accept would be missed:
        // wait in short polls and look at the flags between them.
        if (hangup_signalled() || wait_interrupted) {
            fd = -1;
            errno = EINTR;
        } else {
            pollfd pf{ls, POLLIN, 0};
            int r = ::poll(&pf, 1, 100);
            if (r <= 0) continue;
            fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // Descriptors are never left non-blocking (FdLine relies on it).
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                break;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
        }
        if (errno == EINTR && !hangup_signalled() && !wait_interrupted) continue;
        int err = errno;
        close(ls);
        sigaction(SIGINT, &old_int, nullptr);
        if (err == EINTR) {
            // Stopped before anyone called: there was no visit, so nothing is
            // logged or written back.
            std::fprintf(stderr, "Tavrin: COM%d no caller came; nothing was written\n", com_index + 1);
            std::fflush(stderr);
            halt(0);
        }
        terminal_resume();
        throw std::runtime_error(std::string("no caller: ") + std::strerror(err));
    }
    sigaction(SIGINT, &old_int, nullptr);
    close(ls);  // one caller per run
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::fprintf(stderr, "Tavrin: COM%d caller connected\n", com_index + 1);
    std::fflush(stderr);
    terminal_resume();
    return fd;
}

}  // namespace pc
