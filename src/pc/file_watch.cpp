#include "pc/file_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "pc/dos.h"

namespace pc {

namespace {

// Nothing else in the door uses the real-time signals.
int watch_signal() { return SIGRTMAX - 2; }

// Local file systems whose every change to a file raises its events here.
bool reports_every_change(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlay: its writes go through here like any other
        return true;
    default: return false;
    }
}

bool identity(int fd, std::uint64_t& device, std::uint64_t& inode, bool* single_name = nullptr)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    device = static_cast<std::uint64_t>(st.st_dev);
    inode = static_cast<std::uint64_t>(st.st_ino);
    if (single_name) *single_name = st.st_nlink == 1;
    return true;
}

// The path the descriptor was opened by: the directory the kernel reports
// its writes to.
std::string opened_path(int fd)
{
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

sigset_t watch_signals()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, watch_signal());
    sigaddset(&s, SIGIO);
    return s;
}

// Takes every queued watch signal and SIGIO; gives how many of the first, or
// -1 when a SIGIO says some were lost.
int drain_signals()
{
    const sigset_t s = watch_signals();
    const timespec none{0, 0};
    int queued = 0;
    bool lost = false;
    for (;;) {
        siginfo_t info{};
        const int sig = ::sigtimedwait(&s, &info, &none);
        if (sig == watch_signal()) {
            ++queued;
        } else if (sig == SIGIO) {
            lost = true;
        } else if (sig < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return lost ? -1 : queued;
}

}  // namespace

void FileWatch::start(int handle)
{
    stop();
    const int fd = dos_handle_fd(handle);
    bool single_name = false;
    if (!identity(fd, device_, inode_, &single_name) || !single_name || !reports_every_change(fd)) return;
    const std::string path = opened_path(fd);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    // The name must still lead to the open file, or the directory is not the
    // one its writes are reported to.
    struct stat st {};
    if (::fstatat(d, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(st.st_dev) != device_ || static_cast<std::uint64_t>(st.st_ino) != inode_) {
        ::close(d);
        return;
    }
    const sigset_t s = watch_signals();
    pthread_sigmask(SIG_BLOCK, &s, &blocked_before_);
    drain_signals();  // left by an earlier watch
    if (::fcntl(d, F_SETSIG, watch_signal()) != 0 ||
        ::fcntl(d, F_NOTIFY, DN_MODIFY | DN_CREATE | DN_DELETE | DN_RENAME | DN_MULTISHOT) != 0) {
        ::close(d);
        pthread_sigmask(SIG_SETMASK, &blocked_before_, nullptr);
        return;
    }
    dir_ = d;
    touched_ = false;
}

void FileWatch::stop()
{
    touched_ = true;
    if (dir_ < 0) return;
    ::close(dir_);  // no signal is raised after this
    dir_ = -1;
    drain_signals();
    pthread_sigmask(SIG_SETMASK, &blocked_before_, nullptr);
}

int FileWatch::take_queued() { return dir_ < 0 ? -1 : drain_signals(); }

bool FileWatch::untouched()
{
    if (take_queued() != 0) touched_ = true;
    return !touched_;
}

void FileWatch::own_write()
{
    if (take_queued() != 1) touched_ = true;
}

bool FileWatch::watches(int handle) const
{
    std::uint64_t device = 0, inode = 0;
    bool single_name = false;
    return dir_ >= 0 && identity(dos_handle_fd(handle), device, inode, &single_name) && single_name &&
           device == device_ && inode == inode_;
}

}  // namespace pc
