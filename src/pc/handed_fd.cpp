/*
 * Decides whether a descriptor number named in a line setting can carry the caller, and words the
 * reason when it cannot. A snapshot of the open descriptors, kept in two file-level variables, is
 * the reference that later checks search. A setting is parsed down to its number, tested against
 * that snapshot, then classified by fstat, isatty and socket options. An empty string means
 * accepted throughout.
 */
#include "pc/handed_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace pc {

namespace {

// Kept apart from the list, since a snapshot that found nothing open is still a snapshot and must
// refuse every number.
bool noted = false;
std::vector<int> handed;  // sorted

bool is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

std::string link_target(int fd)
{
    // readlink adds no terminator and cuts a long target short, so the string is built from the
    // returned length, at most 255 bytes.
    char buf[256];
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

// "is a ...": what a socket is, when it cannot carry a caller.
std::string socket_refusal(int fd, bool& fit)
{
    fit = false;
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return "is a socket of an unknown kind";
    if (type == SOCK_DGRAM) return "is a datagram (UDP) socket, not a stream";
    if (type != SOCK_STREAM && type != SOCK_SEQPACKET) return "is a socket that is not a stream";
    int listening = 0;
    len = sizeof listening;
    // Asked before getpeername, which fails on a listening socket too and would give the vaguer
    // reason below.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
        return "is a listening socket (no caller connected to it)";
    sockaddr_storage peer{};
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return "is a stream socket with no caller connected";
    fit = true;
    return {};
}

}  // namespace

void note_handed_descriptors()
{
    handed.clear();
    // The listing's own descriptor is the lowest free number: never one
    // that was handed over, so it is left out.
    if (DIR* d = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            long n = std::strtol(e->d_name, &end, 10);
            // Skips "." and "..", where strtol consumes no digits.
            if (end == e->d_name || *end != '\0' || n < 0 || n > INT_MAX || n == own) continue;
            handed.push_back(static_cast<int>(n));
        }
        ::closedir(d);
    } else {
        for (int fd = 0; fd < 1024; ++fd)
            if (is_open(fd)) handed.push_back(fd);
    }
    std::sort(handed.begin(), handed.end());
    noted = true;
}

void forget_handed_descriptors()
{
    handed.clear();
    noted = false;
}

bool descriptor_handed(int fd)
{
    // Tested even after the snapshot, so a number that was noted but has since been closed is
    // refused.
    if (!is_open(fd)) return false;
    return !noted || std::binary_search(handed.begin(), handed.end(), fd);
}

std::string refuse_line_descriptor(int fd, LineNeed need)
{
    if (!descriptor_handed(fd)) return "is not open (nothing was passed on it)";
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "cannot be looked at";
    if (S_ISSOCK(st.st_mode)) {
        bool fit = false;
        std::string why = socket_refusal(fd, fit);
        return fit ? std::string() : why;
    }
    // Must come before the character device test, because a terminal is a character device as
    // well.
    if (::isatty(fd) == 1) {
        if (need == LineNeed::socket_or_terminal) return {};
        return "is a terminal, not a socket";
    }
    if (S_ISFIFO(st.st_mode)) return "is a pipe";
    if (S_ISREG(st.st_mode)) {
        std::string path = link_target(fd);
        return "is a regular file" + (path.empty() ? std::string() : " (" + path + ")");
    }
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISCHR(st.st_mode)) {
        std::string path = link_target(fd);
        return "is a character device that is no terminal" + (path.empty() ? std::string() : " (" + path + ")");
    }
    return "is no socket";
}

std::string refuse_line_setting(std::string_view s)
{
    LineNeed need = LineNeed::socket_or_terminal;
    if (s.rfind("telnet:", 0) == 0) {
        s.remove_prefix(7);
        need = LineNeed::socket;
    } else if (s.rfind("serial:", 0) == 0) {
        s.remove_prefix(7);
    }
    // For example "telnet:fd:7" arrives here as "fd:7" and needs a socket, while "COM1" returns
    // empty unexamined.
    if (s.rfind("fd:", 0) != 0) return {};
    std::string number(s.substr(3));
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(number.c_str(), &end, 10);
    // The empty check matters: strtol reads "" as 0 with end at the terminator, so "fd:" would
    // otherwise pass as descriptor 0.
    if (number.empty() || *end != '\0' || errno || n < 0 || n > 65535)
        return "bad descriptor number \"" + number + "\"";
    std::string why = refuse_line_descriptor(static_cast<int>(n), need);
    return why.empty() ? why : "descriptor " + number + " " + why;
}

int keep_high(int fd)
{
    // A negative number comes back unchanged, so a failed open can be passed straight in.
    if (fd < 0 || fd >= own_descriptor_floor) return fd;
    // Takes the lowest free number from the floor up, so 101 if 100 is in use. The old number is
    // closed only once this succeeds; callers must go on with the returned one.
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, own_descriptor_floor);
    if (high < 0) return fd;
    ::close(fd);
    return high;
}

}  // namespace pc
