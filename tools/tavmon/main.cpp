// tavmon: the sysop's monitor for doors that run without a console.
//
//   tavmon          lists the nodes whose door is running
//   tavmon N        shows node N's local screen and types at its keyboard
//   tavmon -w N     only watches
//
// The screen is painted by the same painter the door's own console uses,
// from the cells the door sends, so both show the same thing.
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/monitor_socket.h"
#include "pc/monitor_wire.h"
#include "pc/slice.h"
#include "pc/sysop_terminal.h"
#include "pc/video.h"

namespace {

// Ctrl-]: no door key, so leaving never touches the visit.
constexpr std::uint8_t detach_key = 0x1D;
constexpr int note_ms = 4000;

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage(FILE* to)
{
    std::fputs("Usage: tavmon             list the nodes whose door is running\n"
               "       tavmon NODE        watch node NODE and type at its keyboard\n"
               "       tavmon -w NODE     watch only (no key is sent)\n"
               "       tavmon --version | --help\n"
               "Ctrl-] leaves the monitor; the visit goes on.\n"
               "Sockets are in TAV_MONITOR_DIR (default $XDG_RUNTIME_DIR/tavrin, else /tmp/tavrin-UID).\n",
               to);
}

bool write_all(int fd, const std::string& b)
{
    std::size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Connects to a node's door, which must run as this user. -1 with a line
// on stderr when `quiet` is false; `stale` says nobody listens there.
int connect_node(const std::string& path, bool quiet, bool* stale = nullptr)
{
    std::string error;
    int fd = pc::monitor_connect(path, error, stale);
    if (fd < 0) {
        if (!quiet) std::fprintf(stderr, "tavmon: %s\n", error.c_str());
        return -1;
    }
    if (!pc::peer_allowed(pc::peer_uid(fd), ::geteuid())) {
        if (!quiet) std::fprintf(stderr, "tavmon: %s is not served by this user's door\n", path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to `ms` for the next message.
bool read_message(int fd, pc::wire::Reader& r, pc::wire::Type& t, std::string& payload, int ms)
{
    for (;;) {
        if (r.next(t, payload)) return true;
        if (r.bad()) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        r.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

std::string activity_text(char code)
{
    switch (code) {
    case '7': return "chat with sysop";
    case '0': return "in the door";
    default: return std::string("code ") + code;
    }
}

// Where to look: every directory this user's doors may use (a door run by a
// service has no $XDG_RUNTIME_DIR). Directories that are not private are
// passed over.
std::vector<std::string> search_dirs(std::string& error)
{
    std::vector<std::string> dirs;
    for (const std::string& d : pc::monitor_dirs()) {
        if (::access(d.c_str(), F_OK) != 0) continue;
        if (std::string bad = pc::check_monitor_dir(d, false); !bad.empty()) {
            error = bad;
            continue;
        }
        dirs.push_back(d);
    }
    return dirs;
}

// " (looked in A, B)": a sysop told that no door runs can see where.
std::string looked_in()
{
    std::string s;
    for (const std::string& d : pc::monitor_dirs()) s += (s.empty() ? " (looked in " : ", ") + d;
    return s + ")";
}

std::vector<int> socket_nodes(const std::string& dir)
{
    std::vector<int> nodes;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            int n = 0;
            char tail[8] = {};
            if (std::sscanf(e->d_name, "node%d%7s", &n, tail) == 2 && std::strcmp(tail, ".sock") == 0 &&
                n > 0 && e->d_name == "node" + std::to_string(n) + ".sock")
                nodes.push_back(n);
        }
        ::closedir(d);
    }
    return nodes;
}

// The summary of the door behind `path`; false when none answers (a socket
// nobody listens on is a door that was killed).
bool node_summary(const std::string& path, pc::wire::NodeInfo& info)
{
    int fd = connect_node(path, true);
    if (fd < 0) return false;
    pc::wire::Reader r;
    pc::wire::Type t;
    std::string payload;
    bool got = false;
    if (write_all(fd, pc::wire::hello(pc::wire::Mode::list)))
        while (!got && read_message(fd, r, t, payload, 1000))
            if (t == pc::wire::info) {
                info = pc::wire::decode_info(payload);
                got = true;
            }
    ::close(fd);
    return got;
}

int list_nodes(const std::vector<std::string>& dirs)
{
    std::vector<pc::wire::NodeInfo> live;
    for (const std::string& dir : dirs)
        for (int n : socket_nodes(dir)) {
            if (std::any_of(live.begin(), live.end(), [n](const auto& i) { return i.node == n; })) continue;
            pc::wire::NodeInfo info;
            if (node_summary(pc::monitor_socket_path(dir, n), info)) live.push_back(info);
        }
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.node < b.node; });
    if (live.empty()) {
        std::printf("No door is running%s.\n", looked_in().c_str());
        return 0;
    }
    std::printf("Node  Caller                          Activity          Left\n");
    for (const auto& i : live) {
        std::string caller = pc::cp437_to_utf8(i.caller);
        std::printf("%4d  %-30s  %-16s %5d min\n", i.node, caller.c_str(), activity_text(i.activity).c_str(),
                    i.minutes_left);
    }
    return 0;
}

struct Attach {
    int fd = -1;
    int node = 0;
    bool watch_only = false;
    bool typing = false;
    bool refused = false;
    std::int64_t note_until = 0;
    pc::wire::Reader reader;
};

void show_note(Attach& a, const std::string& text)
{
    pc::terminal_note(text);
    a.note_until = pc::monotonic_ms() + note_ms;
}

// Below the screen, where the terminal has room: which node, who types, how to leave.
void show_state(const Attach& a)
{
    if (a.note_until) return;  // a message is up; this comes back after it
    std::string s = "tavmon: node " + std::to_string(a.node) + ", " +
                    (a.watch_only ? "watching only"
                     : a.typing   ? "typing"
                                  : "watching (another monitor types)") +
                    ". Ctrl-] leaves.";
    pc::terminal_note(s, false);
}

// What the door sent; false with `end` set once there is nothing more.
bool take_messages(Attach& a, std::string& end)
{
    pc::wire::Type t;
    std::string p;
    while (a.reader.next(t, p)) {
        switch (t) {
        case pc::wire::screen: {
            unsigned bells = 0;
            if (!pc::wire::apply_screen_frame(p, bells)) {
                end = "the door sent a bad screen frame";
                return false;
            }
            // Through the console driver, so the painter rings as the door's console does.
            for (unsigned i = 0; i < bells; ++i) pc::stdout_write("\a");
            break;
        }
        case pc::wire::text: show_note(a, pc::cp437_to_utf8(p)); break;
        case pc::wire::keyboard:
            a.typing = !p.empty() && p[0] == 1;
            show_state(a);
            break;
        case pc::wire::end:
            if (!p.empty() && p[0] == static_cast<char>(pc::wire::EndReason::refused)) {
                end = "node " + std::to_string(a.node) + " " + p.substr(1);
                a.refused = true;
            } else {
                end = "node " + std::to_string(a.node) +
                      " ended: " + (p.size() > 1 ? p.substr(1) : "door ended");
            }
            return false;
        default: break;  // a later door's message: not for us
        }
    }
    if (a.reader.bad()) {
        end = "the door sent garbage";
        return false;
    }
    return true;
}

int attach(const std::vector<std::string>& dirs, int node, bool watch_only)
{
    Attach a;
    a.node = node;
    a.watch_only = watch_only;
    int why = ENOENT;
    for (const std::string& dir : dirs) {
        bool stale = false;
        a.fd = connect_node(pc::monitor_socket_path(dir, node), true, &stale);
        if (a.fd >= 0) break;
        if (!stale && errno != ENOENT) why = errno;
    }
    if (a.fd < 0) {
        if (why == ENOENT)
            std::fprintf(stderr, "tavmon: no door is running on node %d%s\n", node, looked_in().c_str());
        else std::fprintf(stderr, "tavmon: cannot reach node %d: %s\n", node, std::strerror(why));
        return 1;
    }
    // The monitor's terminal is its own console, whatever the door's settings
    // say; without one the door is never greeted.
    ::setenv("TAV_CONSOLE", "tty", 1);
    if (!pc::terminal_start()) {
        std::fprintf(stderr, "tavmon: needs a terminal (80x25) to show node %d\n", node);
        ::close(a.fd);
        return 2;
    }
    if (!write_all(a.fd, pc::wire::hello(watch_only ? pc::wire::Mode::watch : pc::wire::Mode::type))) {
        pc::terminal_stop();
        std::fprintf(stderr, "tavmon: node %d closed the connection\n", node);
        return 1;
    }
    pc::add_wait_fd(a.fd, POLLIN);
    std::string last;
    int code = 0;
    while (!g_stop) {
        pc::release_time_slice(250);
        if (pc::wait_fd_events(a.fd)) {
            char buf[16384];
            ssize_t n = ::recv(a.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                a.reader.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (!take_messages(a, last)) break;
                last = "node " + std::to_string(node) + ": the door is gone (connection lost)";
                code = 1;
                break;
            }
        }
        if (!take_messages(a, last)) break;
        bool leave = false;
        while (auto k = pc::poll_key()) {
            if (k->ch == detach_key && k->scan == 0) {
                leave = true;
                break;
            }
            if (a.watch_only) continue;
            if (!a.typing) {
                show_note(a, "Watching only: another monitor has the keyboard.");
                continue;
            }
            if (!write_all(a.fd, pc::wire::key(*k))) break;
        }
        if (leave) {
            last = "detached from node " + std::to_string(node) + "; the visit goes on";
            break;
        }
        if (a.note_until && pc::monotonic_ms() > a.note_until) {
            a.note_until = 0;
            pc::terminal_note("");
            show_state(a);
        }
    }
    if (g_stop && last.empty()) last = "detached from node " + std::to_string(node) + "; the visit goes on";
    pc::terminal_note("");  // the door's last screen stays, the monitor's own line goes
    pc::terminal_stop();
    ::close(a.fd);
    std::printf("\ntavmon: %s.\n", last.c_str());
    return a.refused ? 1 : code;
}

}  // namespace

int main(int argc, char** argv)
{
    bool watch_only = false;
    int node = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("tavmon %s\n", TAVMON_VERSION);
            return 0;
        }
        if (a == "-w" || a == "--watch") {
            watch_only = true;
            continue;
        }
        char* end = nullptr;
        long n = std::strtol(a.c_str(), &end, 10);
        if (node || !end || *end || n < 1 || n > 65535) {
            usage(stderr);
            return 2;
        }
        node = static_cast<int>(n);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::string refused;
    std::vector<std::string> dirs = search_dirs(refused);
    if (!refused.empty()) std::fprintf(stderr, "tavmon: %s\n", refused.c_str());
    if (dirs.empty() && !refused.empty()) return 1;
    if (!node) return list_nodes(dirs);
    return attach(dirs, node, watch_only);
}
