#include "pc/monitor_socket.h"
#include "pc/handed_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

bool fill_address(const std::string& path, sockaddr_un& a, std::string& error)
{
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108-byte sun_path of Linux, 107 characters pass
    // and 108 are refused rather than cut to another name.
    if (path.size() >= sizeof a.sun_path) {
        error = "monitor socket path too long (" + std::to_string(path.size()) + " characters): " + path;
        return false;
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string errno_text(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

int bind_listen(const std::string& path, const sockaddr_un& a)
{
    int fd = keep_high(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd < 0) return -1;
    // Born 0600: no moment in which another user could connect.
    mode_t old = ::umask(0177);
    int r = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    int saved = errno;
    ::umask(old);
    if (r != 0) {
        ::close(fd);
        errno = saved;
        return -1;
    }
    // Listening at once: a socket nobody answers on reads as a dead door's.
    if (::listen(fd, 8) != 0 || ::chmod(path.c_str(), 0600) != 0) {
        saved = errno;
        ::unlink(path.c_str());
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

std::string monitor_dir() { return monitor_dirs().front(); }

std::vector<std::string> monitor_dirs()
{
    if (const char* d = std::getenv("TAV_MONITOR_DIR"); d && *d) return {d};
    // One directory for each user: a shared one would belong to whoever
    // started first, and every other user's doors would go without a socket.
    std::string own = "/tmp/tavrin-" + std::to_string(::geteuid());
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return {std::string(x) + "/tavrin", own};
    return {own};
}

std::string check_monitor_dir(const std::string& dir, bool create)
{
    if (create && ::mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits we need; it can never add any.
        if (::chmod(dir.c_str(), 0700) != 0)
            return errno_text("cannot set mode 0700 on monitor directory", dir);
    }
    // lstat does not follow a symbolic link, so a link to a good directory is refused as well. A
    // failed mkdir is not reported by itself: the directory may simply exist, and a missing one
    // shows up here.
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return errno_text("no monitor directory", dir);
    if (!S_ISDIR(st.st_mode)) return "monitor directory " + dir + " refused: not a directory";
    if (st.st_uid != ::geteuid())
        return "monitor directory " + dir + " refused: it belongs to uid " + std::to_string(st.st_uid) +
               ", not to this user (uid " + std::to_string(::geteuid()) + ")";
    // The mask includes the set-id and sticky bits, so 1700 is refused just as 0755 is.
    if ((st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "monitor directory " + dir + " refused: mode " + mode + ", must be 0700";
    }
    return {};
}

std::string monitor_socket_path(const std::string& dir, int node)
{
    return dir + "/node" + std::to_string(node) + ".sock";
}

int monitor_listen(const std::string& path, std::string& error)
{
    sockaddr_un a;
    if (!fill_address(path, a, error)) return -1;
    int fd = bind_listen(path, a);
    if (fd >= 0) return fd;
    if (errno != EADDRINUSE) {
        error = errno_text("cannot listen on", path);
        return -1;
    }
    struct stat st;
    // bind reports EADDRINUSE for any kind of file at the path; an ordinary file must not reach
    // the unlink below.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
        error = path + " exists and is not a socket; left alone";
        return -1;
    }
    bool refused = false;
    std::string ignored;
    int probe = monitor_connect(path, ignored, &refused);
    if (probe >= 0) {
        ::close(probe);
        error = "another door is running on this node (" + path + " answers)";
        return -1;
    }
    // Only a refused connection shows that nobody listens. After any other failure, such as a
    // permission error, the file stays.
    if (!refused) {
        error = "cannot use " + path + ": " + ignored;
        return -1;
    }
    // Nobody listens: the socket of a door that was killed.
    ::unlink(path.c_str());
    fd = bind_listen(path, a);
    if (fd < 0) error = errno_text("cannot listen on", path);
    return fd;
}

int monitor_connect(const std::string& path, std::string& error, bool* refused)
{
    if (refused) *refused = false;
    sockaddr_un a;
    if (!fill_address(path, a, error)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno_text("socket for", path);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        int saved = errno;
        if (refused) *refused = saved == ECONNREFUSED;
        error = errno_text("cannot connect to", path);
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

long peer_uid(int fd)
{
    ucred c{};
    socklen_t n = sizeof c;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) != 0 || n != sizeof c) return -1;
    return static_cast<long>(c.uid);
}

// The sign is tested first: -1 cast to uid_t becomes the largest uid and could equal an owner with
// that value.
bool peer_allowed(long peer, uid_t owner) { return peer >= 0 && static_cast<uid_t>(peer) == owner; }

}  // namespace pc
