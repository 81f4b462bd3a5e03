#include "pc/monitor_server.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/handed_fd.h"
#include "pc/monitor_socket.h"
#include "pc/runtime.h"
#include "pc/slice.h"
#include "pc/sysop_terminal.h"

namespace pc {

// note, info and key may each be left empty: notes then go to sysop_line_out, a summary carries
// just the node number over the defaults, and keys are swallowed without an answer.
MonitorHooks monitor_hooks;

namespace {

// One accepted connection. It moves from not greeted to a mode fixed by its hello, and at most one
// client at a time has `typing` set.
struct Client {
    int fd = -1;
    int id = 0;
    bool greeted = false;
    wire::Mode mode = wire::Mode::watch;
    bool typing = false;
    bool need_full = true;  // the next frame carries every cell
    bool leaving = false;   // close once the queue is sent (a summary request)
    std::string in;
    std::string out;
    // Bytes of `out` before this offset are already sent, so a partial send need not move the rest
    // of the string.
    std::size_t out_at = 0;
    std::int64_t opened_ms = 0;
    std::int64_t progress_ms = 0;  // last time the queue was empty or moved
    // Starts full, so a burst of keys right after the hello is accepted.
    double tokens = monitor_key_burst;
    std::int64_t tokens_ms = 0;
    std::size_t pending() const { return out.size() - out_at; }
};

struct Server {
    int listen_fd = -1;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    int node = 0;
    int next_id = 1;
    uid_t owner = ::geteuid();
    bool shutdown_registered = false;
    std::vector<Client> clients;
    wire::ScreenImage shown;
    unsigned bells_seen = 0;
};

// Built on first use, so `owner` starts as the effective uid at that moment.
Server& srv()
{
    static Server s;
    return s;
}

void note(const std::string& line)
{
    if (monitor_hooks.note) monitor_hooks.note(line);
    else sysop_line_out(line);
}

// A summary request is greeted but never counts as attached: it gets no frames, no keyboard and no
// end message.
bool attached(const Client& c) { return c.greeted && c.mode != wire::Mode::list; }

void want_output(const Client& c)
{
    // POLLOUT is asked for only while bytes are queued; an idle socket is nearly always writable
    // and would end each wait at once.
    add_wait_fd(c.fd, static_cast<short>(POLLIN | (c.pending() ? POLLOUT : 0)));
}

// Sends what the kernel takes now; false when the connection is broken.
bool flush(Client& c)
{
    while (c.pending()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.out_at, c.pending(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            c.out_at += static_cast<std::size_t>(n);
            c.progress_ms = monotonic_ms();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (!c.pending()) {
        c.out.clear();
        // The sent prefix is cut off only once it passes 64 KiB, to avoid moving the string after
        // each small send. With 100000 bytes queued and 70000 sent, the cut leaves 30000 and the
        // offset returns to 0.
        c.out_at = 0;
    } else if (c.out_at > 64 * 1024) {
        c.out.erase(0, c.out_at);
        c.out_at = 0;
    }
    want_output(c);
    return true;
}

void queue(Client& c, const std::string& msg)
{
    // An empty queue restarts the stall clock; otherwise a monitor that had nothing to read for a
    // while would look stalled as soon as new bytes came.
    if (!c.pending()) c.progress_ms = monotonic_ms();
    c.out += msg;
}

void hand_over_keyboard();

// Says why in one message (never blocking): the monitor tells its sysop.
void say_end(int fd, const std::string& why)
{
    std::string m =
        wire::message(wire::end, std::string(1, static_cast<char>(wire::EndReason::refused)) + why);
    ssize_t n = ::send(fd, m.data(), m.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)n;
}

// Closes a connection; `why` (if any) goes to the console.
void drop(std::size_t i, const std::string& why)
{
    Server& s = srv();
    Client& c = s.clients[i];
    if (!why.empty()) note("Monitor " + std::to_string(c.id) + " " + why);
    // The prefix picks the treatment and its 9 characters are cut off for the monitor: "dropped:
    // stopped reading" is sent as "dropped this monitor: stopped reading". Other reasons, such as
    // "detached", go to the console alone.
    if (why.rfind("dropped: ", 0) == 0 && c.greeted) {
        // After what is queued (whole messages): whatever the kernel takes now goes.
        queue(c, wire::message(wire::end, std::string(1, static_cast<char>(wire::EndReason::refused)) +
                                              "dropped this monitor: " + why.substr(9)));
        flush(c);
        // Closing on unread bytes would reset the connection before the
        // monitor reads the why: take what is there (a little) first.
        char buf[4096];
        for (int k = 0; k < 16 && ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) > 0; ++k) {}
    }
    remove_wait_fd(c.fd);
    ::close(c.fd);
    // Saved first, because the erase below makes `c` refer to another client or to none. Later
    // clients move down one place, so a caller's loop must look at index i again.
    bool was_typing = c.typing;
    s.clients.erase(s.clients.begin() + static_cast<std::ptrdiff_t>(i));
    if (was_typing) hand_over_keyboard();
}

void hand_over_keyboard()
{
    // Clients stand in the order they connected, so the earliest one still waiting to type gets
    // the keyboard. A failed flush is left for that client's own turn in serve.
    for (Client& c : srv().clients) {
        if (attached(c) && c.mode == wire::Mode::type && !c.typing) {
            c.typing = true;
            queue(c, wire::message(wire::keyboard, std::string(1, '\x01')));
            queue(c, wire::message(wire::text, "You have the keyboard now."));
            flush(c);
            return;
        }
    }
}

bool someone_typing()
{
    for (const Client& c : srv().clients)
        if (c.typing) return true;
    return false;
}

void turn_away(int fd, const std::string& why)
{
    say_end(fd, "refused this monitor: " + why);
    ::close(fd);
}

void accept_new()
{
    Server& s = srv();
    for (int tries = 0; tries < 16; ++tries) {
        int fd = keep_high(::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd < 0) return;
        long uid = peer_uid(fd);
        if (!peer_allowed(uid, s.owner)) {
            note("Monitor refused: uid " + std::to_string(uid) + " is not this door's user (uid " +
                 std::to_string(s.owner) + ")");
            turn_away(fd, "this door runs as another user");
            continue;
        }
        if (static_cast<int>(s.clients.size()) >= monitor_max_clients) {
            note("Monitor refused: already " + std::to_string(monitor_max_clients) + " connections");
            turn_away(fd, "too many monitors on this node");
            continue;
        }
        // A small kernel buffer: a monitor that stops reading shows as one soon.
        int buf = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
        Client c;
        c.fd = fd;
        c.id = s.next_id++;
        c.opened_ms = c.progress_ms = c.tokens_ms = monotonic_ms();
        s.clients.push_back(std::move(c));
        want_output(s.clients.back());
    }
}

// A hello: a summary, or a monitor that watches (and maybe types).
void greet(Client& c, wire::Mode mode)
{
    Server& s = srv();
    c.greeted = true;
    c.mode = mode;
    if (mode == wire::Mode::list) {
        wire::NodeInfo n;
        if (monitor_hooks.info) n = monitor_hooks.info();
        n.node = s.node;
        queue(c, wire::message(wire::info, wire::encode_info(n)));
        // serve ends the connection once the summary has gone out, with no reason given, so
        // nothing is noted.
        c.leaving = true;
        return;
    }
    // The keyboard goes to the first who asks; a later one stays in type mode and is found by
    // hand_over_keyboard when the typist leaves.
    c.typing = mode == wire::Mode::type && !someone_typing();
    queue(c, wire::message(wire::keyboard, std::string(1, c.typing ? '\x01' : '\x00')));
    if (mode == wire::Mode::type && !c.typing)
        queue(c, wire::message(wire::text, "Another monitor has the keyboard: watching until it leaves."));
    c.need_full = true;
    note("Monitor " + std::to_string(c.id) + " attached" + (c.typing ? " (typing)" : " (watching)"));
}

// Takes the client's bytes; false when it must be dropped (`why` says).
bool take_input(Client& c, std::string& why)
{
    if (!c.greeted) {
        // An incomplete hello is kept until more bytes arrive; monitor_hello_ms bounds the wait.
        if (c.in.size() < wire::hello_size) return true;
        auto mode = wire::parse_hello(std::string_view(c.in).substr(0, wire::hello_size));
        if (!mode) {
            why = "dropped: sent garbage";
            return false;
        }
        c.in.erase(0, wire::hello_size);
        greet(c, *mode);
    }
    std::size_t at = 0;
    // Only whole key records are taken. A partial one stays in `in` for the next read, and keys
    // that came along with the hello are handled in the same call.
    for (; at + wire::key_size <= c.in.size(); at += wire::key_size) {
        if (c.in[at] != wire::key_tag || c.mode == wire::Mode::list) {
            why = "dropped: sent garbage";
            return false;
        }
        std::int64_t now = monotonic_ms();
        // Token bucket: 500 ms adds half of monitor_keys_per_second, never beyond the burst size.
        // Each key costs one token, a watcher's ignored keys too, so watching is no way round the
        // limit.
        c.tokens = std::min<double>(monitor_key_burst,
                                    c.tokens + (now - c.tokens_ms) * monitor_keys_per_second / 1000.0);
        c.tokens_ms = now;
        if (--c.tokens < 0) {
            why = "dropped: flooded the keyboard";
            return false;
        }
        if (!c.typing) continue;  // a watcher's keys go nowhere
        KeyEvent k{static_cast<std::uint8_t>(c.in[at + 1]), static_cast<std::uint8_t>(c.in[at + 2])};
        std::string answer = monitor_hooks.key ? monitor_hooks.key(k) : std::string{};
        if (!answer.empty()) queue(c, wire::message(wire::text, answer));
    }
    c.in.erase(0, at);
    return true;
}

// One connection's turn; false when it has to go.
bool serve(Client& c, std::string& why)
{
    short ev = wait_fd_events(c.fd);
    if (ev & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        // Four reads of 4096 bytes bound one client's turn to 16 KiB; what remains is read in a
        // later turn.
        for (int rounds = 0; rounds < 4; ++rounds) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                c.in.append(buf, static_cast<std::size_t>(n));
                if (!take_input(c, why)) return false;
                if (c.in.size() > 64) {
                    why = "dropped: sent garbage";
                    return false;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // The monitor left (or its connection broke).
            if (attached(c)) why = "detached";
            return false;
        }
    }
    std::int64_t now = monotonic_ms();
    if (!c.greeted && now - c.opened_ms > monitor_hello_ms) {
        why = "dropped: said nothing";
        return false;
    }
    // Sending comes before the stall test, so bytes the kernel takes now count as progress.
    if (!flush(c)) {
        if (attached(c)) why = "detached";
        return false;
    }
    // Two limits: too much queued at all, or anything queued with no byte taken for
    // monitor_stall_ms.
    if (c.pending() > monitor_queue_hard || (c.pending() && now - c.progress_ms > monitor_stall_ms)) {
        why = "dropped: stopped reading";
        return false;
    }
    if (c.leaving && !c.pending()) return false;
    return true;
}

void shutdown_step() { monitor_finish(); }

}  // namespace

std::string monitor_open(const std::string& dir, int node)
{
    Server& s = srv();
    if (s.listen_fd >= 0) return {};
    if (std::string bad = check_monitor_dir(dir, true); !bad.empty()) return bad;
    std::string path = monitor_socket_path(dir, node);
    std::string error;
    int fd = monitor_listen(path, error);
    if (fd < 0) return error;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        s.dev = st.st_dev;
        s.ino = st.st_ino;
    }
    s.listen_fd = fd;
    s.path = path;
    s.node = node;
    s.bells_seen = ansi_bell_count();
    add_wait_fd(fd, POLLIN);
    add_slice_hook(monitor_service);
    add_pre_wait_hook(monitor_publish);
    if (!s.shutdown_registered) {
        s.shutdown_registered = true;
        at_shutdown(shutdown_step);
    }
    return {};
}

bool monitor_is_open() { return srv().listen_fd >= 0; }
// Still gives the last path after monitor_finish, which does not clear it.
const std::string& monitor_path() { return srv().path; }

int monitor_count()
{
    int n = 0;
    for (const Client& c : srv().clients) n += attached(c);
    return n;
}

// Checked when a connection is accepted; those already in stay.
void monitor_set_owner(uid_t uid) { srv().owner = uid; }

void monitor_service()
{
    Server& s = srv();
    if (s.listen_fd < 0) return;
    if (wait_fd_events(s.listen_fd) & POLLIN) accept_new();
    // The index moves on only when the client stays, since drop puts the next one in its place.
    for (std::size_t i = 0; i < s.clients.size();) {
        std::string why;
        if (serve(s.clients[i], why)) ++i;
        else drop(i, why);
    }
    // A monitor that has just attached sees the screen at once.
    for (const Client& c : s.clients)
        if (attached(c) && c.need_full) {
            // One call serves every attached client. The break is required: publishing may drop
            // clients, which would invalidate this loop's iterators.
            monitor_publish();
            break;
        }
}

void monitor_publish()
{
    Server& s = srv();
    bool any = false;
    for (const Client& c : s.clients) any = any || attached(c);
    if (!any) return;
    unsigned b = ansi_bell_count();
    // Unsigned subtraction stays right when the counter wraps: from 4294967295 to 1 gives 2.
    unsigned bells = b - s.bells_seen;
    s.bells_seen = b;
    // Built once and sent to every client that is up to date, so each of them has seen the same
    // chain of changes.
    std::string delta = wire::screen_frame(s.shown, bells);
    std::string full;
    for (std::size_t i = 0; i < s.clients.size();) {
        Client& c = s.clients[i];
        if (!attached(c)) {
            ++i;
            continue;
        }
        if (c.pending() > monitor_queue_soft) {
            // Behind: frames wait; one with every cell follows once it catches up.
            c.need_full = true;
        } else if (c.need_full) {
            // The full frame is built at most once per call, and only if some client needs it.
            if (full.empty()) {
                wire::ScreenImage fresh;
                full = wire::message(wire::screen, wire::screen_frame(fresh, bells));
            }
            queue(c, full);
            c.need_full = false;
        } else if (!delta.empty()) {
            queue(c, wire::message(wire::screen, delta));
        }
        if (!flush(c)) {
            drop(i, "detached");
            continue;
        }
        ++i;
    }
}

void monitor_finish()
{
    Server& s = srv();
    if (s.listen_fd < 0) return;
    monitor_publish();
    wire::EndReason r = monitor_hooks.end_reason ? monitor_hooks.end_reason() : wire::EndReason::unknown;
    std::string end = wire::message(wire::end, std::string(1, static_cast<char>(r)) +
                                                   std::string(wire::end_reason_text(r)));
    for (Client& c : s.clients)
        if (attached(c)) queue(c, end);
    // A moment for the monitors to take their last word; none can hold the end up.
    std::int64_t until = monotonic_ms() + 300;
    for (;;) {
        std::vector<pollfd> fds;
        for (Client& c : s.clients)
            if (c.pending() && flush(c) && c.pending()) fds.push_back(pollfd{c.fd, POLLOUT, 0});
        std::int64_t left = until - monotonic_ms();
        if (fds.empty() || left <= 0 || test_clock_set()) break;
        ::poll(fds.data(), fds.size(), static_cast<int>(left));
    }
    for (Client& c : s.clients) {
        remove_wait_fd(c.fd);
        ::close(c.fd);
    }
    s.clients.clear();
    remove_wait_fd(s.listen_fd);
    remove_slice_hook(monitor_service);
    remove_pre_wait_hook(monitor_publish);
    ::close(s.listen_fd);
    s.listen_fd = -1;
    // Only our own socket: never one another door has put there since.
    struct stat st;
    if (::lstat(s.path.c_str(), &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino)
        ::unlink(s.path.c_str());
    s.shown = wire::ScreenImage{};
}

}  // namespace pc
