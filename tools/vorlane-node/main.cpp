// vorlane-node: gives a caller of the public examples a free node.
//
//   vorlane-node FD NODES DIR
//
// FD is a descriptor the calling script holds open read-write on
// DIR/nodes.lock; the node is a lock of one byte of that file (byte N-1 for
// node N) taken on the script's own open file, so it stays held by the door
// the script then runs and goes when the last descriptor of it closes (the
// visit ends, or the door is killed). Prints "NODE CALLER": the node and
// the caller's number, one more than the last one given. Exit 3: all NODES
// nodes are busy, nothing is counted.
//
// The search starts after the node given last, so with callers coming and
// going the first node tried is nearly always free: the pick costs the same
// with none or hundreds of nodes busy. DIR/callers ("CALLER NODE") is the
// count and that place, read and written under its own lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long most_nodes = 1000;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "vorlane-node: %s\n", what.c_str());
    std::exit(2);
}

bool whole_number(const char* s, long low, long high, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < low || v > high) return false;
    out = v;
    return true;
}

// Takes node `n`'s byte on `fd` without waiting; false when another holds it.
bool take(int fd, long n)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = n - 1;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    fail(std::string("locking a node: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv)
{
    long fd = -1, nodes = 0;
    if (argc != 4 || !whole_number(argv[1], 0, 1 << 20, fd) || !whole_number(argv[2], 1, most_nodes, nodes)) {
        std::fprintf(stderr, "usage: vorlane-node FD NODES DIR   (NODES 1 to %ld)\n", most_nodes);
        return 2;
    }
    if (::fcntl(static_cast<int>(fd), F_GETFL) < 0) fail("descriptor " + std::string(argv[1]) + " is not open");

    const std::string state = std::string(argv[3]) + "/callers";
    const int s = ::open(state.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (s < 0) fail(state + ": " + std::strerror(errno));
    if (::flock(s, LOCK_EX) != 0) fail(state + ": " + std::strerror(errno));
    char buf[64] = {};
    const ssize_t got = ::pread(s, buf, sizeof buf - 1, 0);
    unsigned long long caller = 0;
    long last = 0;
    // An older file holds the count alone; anything else starts again.
    if (got > 0 && std::sscanf(buf, "%llu %ld", &caller, &last) < 1) caller = 0;
    if (last < 0 || last > nodes) last = 0;

    long node = 0;
    for (long i = 0; i < nodes && !node; ++i) {
        const long n = (last + i) % nodes + 1;
        if (take(static_cast<int>(fd), n)) node = n;
    }
    if (!node) return 3;
    ++caller;
    const int len = std::snprintf(buf, sizeof buf, "%llu %ld\n", caller, node);
    if (::pwrite(s, buf, static_cast<std::size_t>(len), 0) != len || ::ftruncate(s, len) != 0)
        fail(state + ": " + std::strerror(errno));
    std::printf("%ld %llu\n", node, caller);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
