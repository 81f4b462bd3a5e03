// tavrin-run: plays a caller against a door, for a door author's tests.
//
//   tavrin-run [OPTIONS] [--] DOOR [ARG...]
//
// Writes a drop file into a node directory, starts the door on it with the
// caller on a socket (DOOR32.SYS) or a pty (DOOR.SYS, DORINFOn.DEF), plays
// the caller's script, shows the caller's screen through a terminal emulator
// and prints it as text. Exit code 0 when every check held, 1 when one
// failed, 2 when the run could not be set up.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "caller_screen.h"
#include "hostsim.h"
#include "telnet_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The script commands live in three places that have to agree: this text, the known list in
// parse_args, which refuses other words before the door starts, and the chain of branches in play,
// which carries them out.
const char* const kUsage =
    "usage: tavrin-run [OPTIONS] [--] DOOR [ARG...]\n"
    "Starts DOOR on a drop file, plays a caller's script and prints the caller's screen.\n"
    "In ARG, %f is the drop file's path, %d the node directory, %n the node number, %% a %;\n"
    "without %f or %d the drop file's path is added as the last argument.\n"
    "  -s, --script FILE     the caller's script (- reads standard input)\n"
    "  -e, --run LINE        one script line (repeatable, after the script file)\n"
    "  --drop FORMAT         door32 (default), door.sys or dorinfo\n"
    "  --line socket|pty     the caller's line (default: socket for door32, else pty)\n"
    "  --name NAME           the caller's real name (default JOHN DOE)\n"
    "  --handle NAME         the caller's handle (default none)\n"
    "  --city TEXT           where the caller calls from (DOOR.SYS, DORINFO)\n"
    "  --node N              node number (default 1)\n"
    "  --minutes N           minutes left (default 60)\n"
    "  --plain               the caller has no ANSI\n"
    "  --set SECTION.KEY=V   any field of the drop file (see vorlane-hostsim fields)\n"
    "  --utf8                the caller's terminal is UTF-8 (default: a CP437 ANSI-BBS terminal)\n"
    "  --size COLSxROWS      the caller's window (default 80x25)\n"
    "  --dir DIR             node directory for the drop file (default: a new one, removed after)\n"
    "  --monitor-dir DIR     TAV_MONITOR_DIR for the door (default: a private one)\n"
    "  --timeout SECONDS     how long expect and exit wait (default 10)\n"
    "  --env NAME=VALUE      NAME set in the door's environment (repeatable)\n"
    "  --quiet               print the screen only when a check fails\n"
    "  --help, --version\n"
    "Script lines (# starts a comment; TEXT may be \"quoted\"; \\r \\n \\t \\e \\xNN \\\\ work):\n"
    "  env NAME=VALUE   the door starts with NAME set (wherever the line stands)\n"
    "  expect TEXT      wait until the screen shows TEXT\n"
    "  stderr TEXT      wait until the door's standard error holds TEXT\n"
    "  reject TEXT      the screen must not show TEXT now\n"
    "  send TEXT        the caller types TEXT\n"
    "  key NAME...      enter tab backspace esc up down left right home end pgup pgdn ins del f1..f12\n"
    "  wait SECONDS     let the door run\n"
    "  settle [MS]      wait until the door has been quiet MS milliseconds (default 300)\n"
    "  timeout SECONDS  how long the next waits last\n"
    "  resize COLS ROWS the caller's window changes\n"
    "  screen           print the screen now\n"
    "  hangup           the caller drops the line\n"
    "  signal NAME      send HUP, TERM, INT or KILL to the door\n"
    "  exit [CODE]      wait for the door to end (with CODE: and check its exit code)\n";

// Thrown for bad arguments, a failed setup and a failed check alike. The exit code depends on
// where main catches it: 2 up to and including Run::start, 1 from play. It does not derive from
// std::exception, so it needs its own catch clause.
struct Failure {
    std::string what;
};

// NAME=VALUE, NAME a plain environment name.
std::pair<std::string, std::string> env_arg(const std::string& kv, const std::string& what)
{
    // Splits at the first '=', so "A=b=c" gives A and "b=c", and "A=" gives an empty value.
    // Without any '=' the name comes out empty and is refused below.
    std::size_t eq = kv.find('=');
    std::string k = kv.substr(0, eq == std::string::npos ? 0 : eq);
    bool ok = !k.empty() && !std::isdigit(static_cast<unsigned char>(k[0]));
    for (char c : k) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) throw Failure{what + " wants NAME=VALUE, not '" + kv + "'"};
    return {k, kv.substr(eq + 1)};
}

std::string trim(const std::string& s)
{
    // '\r' is in the set so that a script saved with CRLF line ends reads the same as one with LF.
    // For a blank string a is npos, and the subtraction is then never evaluated.
    std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// TEXT of a script line: "quoted" or bare, with backslash escapes.
std::string unescape(const std::string& raw)
{
    // Blanks are trimmed before the quotes come off, so quoting is how a text keeps blanks at its
    // ends: " hi" in quotes stays three characters, while bare it becomes two.
    std::string t = trim(raw);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // A backslash that is the last character has nothing to escape and stands for itself.
        if (t[i] != '\\' || i + 1 == t.size()) {
            out += t[i];
            continue;
        }
        char n = t[++i];
        switch (n) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'e': out += '\x1b'; break;
        case 'x':
            // Exactly two hex digits are taken: \x414 gives 'A' followed by '4'. With fewer than
            // two the backslash is dropped and the x is kept as text.
            if (i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
                out += static_cast<char>(std::stoi(t.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += 'x';
            }
            break;
        default: out += n;
        }
    }
    return out;
}

double seconds_arg(const std::string& s, const std::string& what)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The whole string has to be a number, so "2s" is refused. The upper bound is a day, which
    // keeps the sum with the clock in pump_until's callers far from overflow.
    if (s.empty() || *end != '\0' || v < 0 || v > 86400) throw Failure{"bad " + what + ": '" + s + "'"};
    return v;
}

std::string rest_seconds(double s)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", s);
    return b;
}

int int_arg(const std::string& s, const std::string& what, int lo, int hi)
{
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // strtol clamps a number too big for a long to the largest or smallest long, which lies
    // outside lo..hi for the ranges used here, so overflow is refused as well. The check comes
    // before the cast to int for the same reason.
    if (s.empty() || *end != '\0' || v < lo || v > hi) throw Failure{"bad " + what + ": '" + s + "'"};
    return static_cast<int>(v);
}

// What parse_args hands on, already checked. Run keeps a reference to it, not a copy, so the
// object has to outlive the Run.
struct Options {
    std::vector<std::pair<int, std::string>> script;  // line number (0: -e), text
    std::string script_name = "-e";
    std::string drop = "door32";
    // Empty only while parsing: parse_args then fills it from the drop format, and start and
    // write_drop rely on finding one of the two words.
    std::string line;  // socket | pty
    std::string name = "JOHN DOE", handle, city = "ANYTOWN, USA";
    int node = 1, minutes = 60;
    bool plain = false, utf8 = false, quiet = false;
    std::vector<std::string> sets;
    std::vector<std::pair<std::string, std::string>> env;  // for the door, from --env and env lines
    int cols = 80, rows = 25;
    // Empty means that main makes a temporary directory and removes it at the end; a directory
    // named by the user is left in place.
    std::string dir, monitor_dir;
    double timeout = 10;
    // The program first, then its arguments with their % marks still unexpanded; door_argv expands
    // them once the drop file's path is known.
    std::vector<std::string> door;
};

// The door under test with the caller's end of its line.
class Run {
public:
    // The Screen takes rows before cols, the reverse of the order on the command line. The
    // callback set below captures this, so a Run must stay at one address; main holds it through a
    // unique_ptr.
    Run(const Options& o) : o_(o), screen_(!o.utf8, o.rows, o.cols)
    {
        telnet_.cols = o.cols;
        telnet_.rows = o.rows;
        // The terminal's answers (cursor reports) go back down the line.
        screen_.set_output([this](const std::string& s) { send(s); });
    }
    ~Run()
    {
        // After start's setsid the door leads its own process group, so the negative pid also
        // reaches programs it started. The second kill covers a child that has not yet got as far
        // as setsid. A door already reaped gets no signal, because its pid may belong to another
        // process by then.
        if (pid_ > 0 && !exited_) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        for (int fd : {line_, err_})
            if (fd >= 0) close(fd);
    }

    // Opens the caller's line and a pipe for the door's standard error, then forks and runs the
    // door. Called once, before anything that pumps or sends. The door finds a socket line on
    // descriptor 3, or a pty on 0 and 1.
    void start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_set)
    {
        socket_ = o_.line == "socket";
        int child = -1;
        if (socket_) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw Failure{"socketpair failed"};
            line_ = sv[0];
            child = sv[1];
        } else {
            winsize ws{static_cast<unsigned short>(o_.rows), static_cast<unsigned short>(o_.cols), 0, 0};
            if (openpty(&line_, &child, nullptr, nullptr, &ws) != 0) throw Failure{"openpty failed"};
            // openpty has no close-on-exec option as socketpair and pipe2 have, so the flag is set
            // afterwards.
            fcntl(line_, F_SETFD, FD_CLOEXEC);
        }
        int errp[2];
        if (pipe2(errp, O_CLOEXEC) != 0) throw Failure{"pipe failed"};
        err_ = errp[0];
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);

        // Built before fork: the child only execs.
        std::vector<std::string> envs;
        // The door inherits this program's environment except names that env_set replaces.
        // TAV_COM1 and TAV_COM2 are dropped so that a setting in the tester's shell can't redirect
        // the line; given through --env or an env line they still arrive, since env_set is added
        // after this loop.
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            std::string k = kv.substr(0, kv.find('='));
            if (!env_set.count(k) && k != "TAV_COM1" && k != "TAV_COM2") envs.push_back(kv);
        }
        for (const auto& [k, v] : env_set) envs.push_back(k + "=" + v);
        // These arrays hold bare pointers into envs and argv_copy, so neither vector may change
        // from here until the exec.
        std::vector<char*> envp, args;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_copy = argv;
        for (auto& a : argv_copy) args.push_back(a.data());
        args.push_back(nullptr);

        pid_ = fork();
        if (pid_ < 0) throw Failure{"fork failed"};
        if (pid_ == 0) {
            // A new session has no controlling terminal, which TIOCSCTTY below requires, and its
            // process group number equals the pid, which the destructor's group kill uses.
            setsid();
            if (socket_) {
                dup2(devnull, 0);
                dup2(devnull, 1);
                // The number 3 has to match the handle that write_drop puts in the drop file. A
                // dup2 copy does not inherit close-on-exec, so it survives the exec while the
                // original closes.
                dup2(child, 3);
            } else {
                // A stdio door: the pty is the caller's terminal.
                ioctl(child, TIOCSCTTY, 0);
                dup2(child, 0);
                dup2(child, 1);
                dup2(devnull, 3);
            }
            // From here the child's error output goes into the pipe, so a failed exec below is
            // reported there too and can be seen by the script's stderr command.
            dup2(errp[1], 2);
            // Closes descriptors this program may itself have inherited without close-on-exec, so
            // the door starts with 0 to 3 and no stray ones in this range.
            for (int fd = 4; fd < 1024; ++fd) close(fd);
            // main ignores SIGPIPE, and an ignored signal stays ignored across exec; without this
            // the door would run under a disposition it did not choose.
            signal(SIGPIPE, SIG_DFL);
            execvpe(args[0], args.data(), envp.data());
            std::fprintf(stderr, "tavrin-run: can't run %s: %s\n", args[0], std::strerror(errno));
            // Reached only when exec failed. 127 is the shell's code for a command that can't be
            // run, and _exit skips flushing output buffers copied from the parent, which would
            // print their contents twice.
            _exit(127);
        }
        // While the parent held the write end, reading the door's standard error would never come
        // to an end of file.
        close(errp[1]);
        close(devnull);
        // A pty keeps its slave here so the door's last output is still read
        // after it exits; a socket's child end goes now, so a door that ends
        // closes the line.
        if (socket_) close(child);
        else pty_slave_ = child;
        // Starts the quiet period that settle measures, so a door that has sent nothing yet is
        // timed from its launch.
        last_data_ = Clock::now();
    }

    // Reads what arrives until `until` or `done` says so; false on timeout.
    template <class Pred> bool pump_until(Clock::time_point until, Pred done)
    {
        for (;;) {
            // The condition is tested before the clock and before reading, so one that already
            // holds succeeds even when the time is up.
            if (done()) return true;
            auto now = Clock::now();
            if (now >= until) return false;
            int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
            // Waits are cut into slices of at most 50 ms because a door's exit does not have to
            // wake poll. Each slice ends with a reap, so conditions on the exit or on elapsed time
            // are noticed soon after they become true.
            pump(std::min(ms, 50));
        }
    }
    void pump_for(double seconds)
    {
        // The condition is never true, so the time limit is what ends this; the false result is
        // the expected one and is ignored.
        pump_until(Clock::now() + secs(seconds), [] { return false; });
    }

    void send(const std::string& bytes)
    {
        // The socket line speaks telnet, so typed bytes are escaped; on a pty they go as they are.
        // Telnet commands such as the window size must go straight to write_all, or they would be
        // escaped into plain data.
        std::string out = socket_ ? callerkit::TelnetClient::escape(bytes) : bytes;
        write_all(out);
    }
    void key(const std::string& name)
    {
        static const std::map<std::string, int> keys = {
            {"enter", callerkit::kEnter}, {"tab", callerkit::kTab},   {"backspace", callerkit::kBackspace},
            {"esc", callerkit::kEscape},  {"up", callerkit::kUp},     {"down", callerkit::kDown},
            {"left", callerkit::kLeft},   {"right", callerkit::kRight}, {"home", callerkit::kHome},
            {"end", callerkit::kEnd},     {"pgup", callerkit::kPgUp}, {"pgdn", callerkit::kPgDn},
            {"ins", callerkit::kIns},     {"del", callerkit::kDel},
        };
        std::string k;
        // Names are matched in lower case, so "PgUp" and "pgup" are the same key.
        for (char c : name) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto it = keys.find(k); it != keys.end()) {
            // Nothing is written here: the Screen is told which key it was, and what it emits
            // reaches the line through the callback set in the constructor.
            screen_.key(it->second);
            return;
        }
        if (k.size() >= 2 && k[0] == 'f') {
            // "f12" gives 12; "f13" or "fx" fails with a message about the function key.
            int n = int_arg(k.substr(1), "function key", 1, 12);
            screen_.function_key(n);
            return;
        }
        throw Failure{"unknown key '" + name + "'"};
    }
    void resize(int cols, int rows)
    {
        screen_.resize(rows, cols);
        // A socket has no window size of its own, so the new one travels as a telnet message; on a
        // pty the kernel keeps it, and setting it there signals the foreground process group when
        // the size changes.
        if (socket_) {
            write_all(callerkit::TelnetClient::naws(cols, rows));
        } else {
            winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
            ioctl(line_, TIOCSWINSZ, &ws);
        }
    }
    void hangup()
    {
        // Makes a second hang-up harmless: a script may hang up and end_door then does so again.
        if (line_ < 0) return;
        if (socket_) shutdown(line_, SHUT_RDWR);
        close(line_);
        // Marks the line as gone: write_all and pump both skip a negative descriptor, so later
        // sends do nothing while the door's standard error is still read.
        line_ = -1;
        // The slave copy held since start has to go as well, or this program would keep its own
        // side of the pty in use after the hang-up.
        if (pty_slave_ >= 0) {
            close(pty_slave_);
            pty_slave_ = -1;
        }
    }
    void signal_door(int sig)
    {
        // Signals the door's process alone, not its group, unlike the destructor. A reaped door is
        // skipped because its pid may have been reused.
        if (pid_ > 0 && !exited_) kill(pid_, sig);
    }
    bool exited()
    {
        // Polls for the exit on each call, which is why this is not const.
        reap();
        return exited_;
    }
    // Has a meaning only once exited() is true. Before that it is 0, which describe_exit would
    // report as "exited with code 0".
    int status() const { return status_; }
    bool line_open() const { return line_ >= 0; }
    Clock::time_point last_data() const { return last_data_; }
    const callerkit::Screen& screen() const { return screen_; }
    const std::string& stderr_text() const { return stderr_; }

    static std::chrono::nanoseconds secs(double s)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
    }

private:
    // Sends the whole string or stops at the first real error without reporting it; a script
    // learns of a lost door from its next expect or exit. It counts on main ignoring SIGPIPE,
    // which would otherwise end this program on a write to a closed line.
    void write_all(const std::string& s)
    {
        std::size_t off = 0;
        while (line_ >= 0 && off < s.size()) {
            ssize_t n = ::write(line_, s.data() + off, s.size() - off);
            if (n > 0) {
                off += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                pump(10);
            } else {
                return;  // the door has gone
            }
        }
    }
    void reap()
    {
        // waitpid hands out an exit status once, so exited_ guards against asking again. WNOHANG
        // leaves the call from waiting on a door that still runs.
        if (pid_ > 0 && !exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    }
    // One round: waits up to ms for output, reads at most 4096 bytes from each source, and checks
    // for the door's exit. Longer output takes several rounds, which is why callers keep pumping.
    void pump(int ms)
    {
        pollfd fds[2];
        int n = 0, il = -1, ie = -1;
        // il and ie remember which slot each source got, or stay -1 when it is left out. With the
        // line closed, standard error moves to slot 0.
        if (line_ >= 0 && !line_eof_) il = n, fds[n++] = {line_, POLLIN, 0};
        if (err_ >= 0 && !err_eof_) ie = n, fds[n++] = {err_, POLLIN, 0};
        if (n == 0) {
            // With both sources finished there is nothing to poll, and without this pause
            // pump_until would spin at full speed until its limit.
            usleep(static_cast<useconds_t>(ms) * 1000);
        } else if (poll(fds, static_cast<nfds_t>(n), ms) > 0) {
            char buf[4096];
            if (il >= 0 && (fds[il].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t r = ::read(line_, buf, sizeof buf);
                if (r > 0) {
                    take_line(std::string(buf, static_cast<std::size_t>(r)));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // A finished source would make poll return at once every time, so it is left
                    // out of later rounds. line_ itself stays open until hangup or the destructor.
                    line_eof_ = true;  // a pty reads EIO once the door has closed it
                }
            }
            if (ie >= 0 && (fds[ie].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t r = ::read(err_, buf, sizeof buf);
                if (r > 0) {
                    // Keeps roughly the first 64 KB: the size is tested before appending, so one
                    // last read may go past it. Later output is still read and thrown away, since
                    // a full pipe would block the door.
                    if (stderr_.size() < 65536) stderr_.append(buf, static_cast<std::size_t>(r));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    err_eof_ = true;
                }
            }
        }
        reap();
    }
    void take_line(const std::string& bytes)
    {
        // Counts bytes on the caller's line, telnet commands included; output on standard error
        // does not touch it, so a door that only logs counts as quiet for settle.
        last_data_ = Clock::now();
        if (!socket_) {
            screen_.feed(bytes);
            return;
        }
        std::string text, reply;
        // Separates what the caller sees from the telnet negotiation. The answers are complete
        // telnet commands, so they go to write_all and not through send, which would escape them.
        telnet_.feed(bytes, text, reply);
        screen_.feed(text);
        if (!reply.empty()) write_all(reply);
    }

    // Refers to main's Options, which is declared before the Run and so outlives it.
    const Options& o_;
    callerkit::Screen screen_;
    callerkit::TelnetClient telnet_;
    bool socket_ = true;
    pid_t pid_ = -1;
    // -1 stands for not open or already closed. pty_slave_ is used for a pty only.
    int line_ = -1, pty_slave_ = -1, err_ = -1;
    bool line_eof_ = false, err_eof_ = false, exited_ = false;
    int status_ = 0;
    std::string stderr_;
    Clock::time_point last_data_;
};

// The screen as text: every row, trailing blanks and empty rows at the end dropped.
std::string screen_text(const callerkit::Screen& s)
{
    std::string t = s.text();
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    // One newline is put back, so a blank screen prints as a single empty line.
    return t + "\n";
}

std::string describe_exit(int status)
{
    if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
    // Builds names such as SIGTERM: WTERMSIG gives the number and sigabbrev_np, a glibc function,
    // the name without its SIG.
    if (WIFSIGNALED(status)) return std::string("was killed by SIG") + sigabbrev_np(WTERMSIG(status));
    return "ended";
}

int signal_number(const std::string& name)
{
    // "SIGTERM" and "TERM" are the same here, but the match is case-sensitive, so "term" is
    // refused.
    std::string n = name.rfind("SIG", 0) == 0 ? name.substr(3) : name;
    static const std::map<std::string, int> sigs = {
        {"HUP", SIGHUP}, {"TERM", SIGTERM}, {"INT", SIGINT}, {"KILL", SIGKILL}, {"QUIT", SIGQUIT},
        {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
    };
    auto it = sigs.find(n);
    if (it == sigs.end()) throw Failure{"unknown signal '" + name + "'"};
    return it->second;
}

// Plays the script; a failed check throws Failure with what was awaited.
void play(Run& run, const Options& o, int& line_no)
{
    // A copy, so that the script's timeout command changes the waits after it and leaves the
    // options alone.
    double timeout = o.timeout;
    for (const auto& [no, raw] : o.script) {
        // Set before the line is carried out, so that main can name the place when a Failure comes
        // out of it. Lines from -e carry 0 and are reported as "-e".
        line_no = no;
        std::string line = trim(raw);
        // A # counts only as the first character that is not blank; further along the line it is
        // part of the text.
        if (line.empty() || line[0] == '#') continue;
        std::size_t sp = line.find_first_of(" \t");
        std::string cmd = line.substr(0, sp), rest = sp == std::string::npos ? "" : trim(line.substr(sp));
        if (cmd == "env") {
            continue;  // taken before the door started
        } else if (cmd == "expect") {
            std::string text = unescape(rest);
            if (text.empty()) throw Failure{"expect needs a text"};
            auto until = Clock::now() + Run::secs(timeout);
            // Looks at the screen as it stands, so a text left from an earlier step passes at once
            // and one that has scrolled away is not found. An exit ends the wait early, as the
            // remaining time could bring nothing but bytes already sent.
            if (!run.pump_until(until, [&] { return run.screen().contains(text) || run.exited(); }) ||
                !run.screen().contains(text)) {
                // The door's last bytes may arrive just after it ends.
                run.pump_for(0.1);
                if (!run.screen().contains(text))
                    throw Failure{"expect \"" + text + "\": not on the screen" +
                                  (run.exited() ? " (the door " + describe_exit(run.status()) + ")"
                                                : " within " + trim(rest_seconds(timeout)) + " s")};
            }
        } else if (cmd == "stderr") {
            // What the door logs, such as the line its own cleanup writes.
            std::string text = unescape(rest);
            if (text.empty()) throw Failure{"stderr needs a text"};
            // Searches what was collected since the door started, so one logged line can satisfy
            // two stderr commands.
            auto holds = [&] { return run.stderr_text().find(text) != std::string::npos; };
            auto until = Clock::now() + Run::secs(timeout);
            if (!run.pump_until(until, [&] { return holds() || run.exited(); }) || !holds()) {
                run.pump_for(0.1);
                if (!holds())
                    throw Failure{"stderr \"" + text + "\": not in the door's standard error" +
                                  (run.exited() ? " (the door " + describe_exit(run.status()) + ")"
                                                : " within " + trim(rest_seconds(timeout)) + " s")};
            }
        } else if (cmd == "reject") {
            std::string text = unescape(rest);
            run.pump_for(0);
            if (run.screen().contains(text)) throw Failure{"reject \"" + text + "\": it is on the screen"};
        } else if (cmd == "send") {
            run.send(unescape(rest));
        } else if (cmd == "key") {
            std::istringstream in(rest);
            std::string k;
            bool any = false;
            // Several keys may stand on one line, as in "key down down enter"; a wrong name stops
            // after the keys before it were sent.
            while (in >> k) {
                run.key(k);
                any = true;
            }
            if (!any) throw Failure{"key needs a key name"};
        } else if (cmd == "wait") {
            run.pump_for(seconds_arg(rest, "wait"));
        } else if (cmd == "settle") {
            // The argument is in milliseconds, unlike those of wait and timeout: "settle 500" asks
            // for 0.5 s of quiet.
            double quiet = rest.empty() ? 0.3 : int_arg(rest, "settle", 0, 600000) / 1000.0;
            auto until = Clock::now() + Run::secs(timeout);
            // Quiet is measured from the last byte received, not from this command, so a line that
            // has long been silent passes at once. The result is ignored on purpose: a door that
            // never falls quiet delays the script by the timeout but does not fail it.
            run.pump_until(until, [&] {
                return run.exited() || Clock::now() - run.last_data() >= Run::secs(quiet);
            });
        } else if (cmd == "timeout") {
            timeout = seconds_arg(rest, "timeout");
        } else if (cmd == "resize") {
            std::istringstream in(rest);
            std::string c, r;
            in >> c >> r;
            // A missing number leaves its string empty, which int_arg refuses, so "resize 80"
            // fails with a message about the rows.
            run.resize(int_arg(c, "columns", 20, 500), int_arg(r, "rows", 5, 300));
        } else if (cmd == "screen") {
            run.pump_for(0);
            std::cout << screen_text(run.screen()) << std::flush;
        } else if (cmd == "hangup") {
            run.hangup();
        } else if (cmd == "signal") {
            run.signal_door(signal_number(rest));
        } else if (cmd == "exit") {
            auto until = Clock::now() + Run::secs(timeout);
            if (!run.pump_until(until, [&] { return run.exited(); }))
                throw Failure{"exit: the door still runs after " + rest_seconds(timeout) + " s"};
            // Output written just before the exit may still be in the line or the pipe; this
            // collects it before the script goes on.
            run.pump_for(0.05);
            if (!rest.empty()) {
                int want = int_arg(rest, "exit code", 0, 255);
                int st = run.status();
                // A door killed by a signal has no exit code and so fails whichever code was
                // wanted. Without a code, any kind of ending passes.
                if (!WIFEXITED(st) || WEXITSTATUS(st) != want)
                    throw Failure{"exit " + rest + ": the door " + describe_exit(st)};
            }
        } else {
            throw Failure{"unknown script command '" + cmd + "'"};
        }
    }
    line_no = -1;
}

// The end of a board's call: the line drops and SIGHUP comes with it, then
// SIGTERM and SIGKILL five seconds apart, until the door has gone.
void end_door(Run& run)
{
    // A door that ended by itself is not hung up, so its line stays as the script left it.
    if (run.exited()) return;
    run.hangup();
    run.signal_door(SIGHUP);
    for (int sig : {SIGTERM, SIGKILL}) {
        // Each turn first waits for the previous signal to work: SIGHUP goes out at once, SIGTERM
        // after 5 s, SIGKILL after 10 s, and the last wait ends at 15 s. The pumping also collects
        // what the door logs while it cleans up.
        if (run.pump_until(Clock::now() + Run::secs(5), [&] { return run.exited(); })) return;
        run.signal_door(sig);
    }
    run.pump_until(Clock::now() + Run::secs(5), [&] { return run.exited(); });
}

std::vector<std::string> door_argv(const Options& o, const std::string& drop_path, const std::string& dir)
{
    std::vector<std::string> argv;
    bool placed = false;
    for (std::size_t i = 0; i < o.door.size(); ++i) {
        const std::string& a = o.door[i];
        // The program's own name is taken literally, so a path with a % in it still works.
        if (i == 0) {
            argv.push_back(a);
            continue;
        }
        std::string out;
        for (std::size_t j = 0; j < a.size(); ++j) {
            // A % at the very end has no letter after it and is kept. An unknown pair such as %x
            // is kept whole by the last branch below.
            if (a[j] != '%' || j + 1 == a.size()) {
                out += a[j];
                continue;
            }
            char c = a[++j];
            // placed records that the door was told where to look. %n does not count: with node 3,
            // "-n%n" becomes "-n3" and the path is still added at the end.
            if (c == 'f') out += drop_path, placed = true;
            else if (c == 'd') out += dir, placed = true;
            else if (c == 'n') out += std::to_string(o.node);
            else if (c == '%') out += '%';
            else out += std::string("%") + c;
        }
        argv.push_back(out);
    }
    if (!placed) argv.push_back(drop_path);
    return argv;
}

void read_script(Options& o, const std::string& file)
{
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream f(file, std::ios::binary);
        if (!f) throw Failure{"can't read the script " + file};
        text.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Kept for messages, which then read like "visit.txt:7". Blank lines and comments are counted
    // too, so the number matches an editor's.
    o.script_name = file;
    std::istringstream in(text);
    std::string l;
    int n = 0;
    while (std::getline(in, l)) o.script.emplace_back(++n, l);
}

Options parse_args(int argc, char** argv)
{
    Options o;
    std::vector<std::string> runs;
    std::string script_file;
    int i = 1;
    // Takes the argument after an option and steps i onto it; the loop's own ++i then moves past
    // it.
    auto value = [&](const std::string& opt) -> std::string {
        if (i + 1 >= argc) throw Failure{opt + " needs a value"};
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        // The first word without a dash is the door. Parsing stops there, so options after it
        // belong to the door and not to this program.
        if (a.empty() || a[0] != '-') break;
        if (a == "-s" || a == "--script") script_file = value(a);
        else if (a == "-e" || a == "--run") runs.push_back(value(a));
        else if (a == "--drop") o.drop = value(a);
        else if (a == "--line") o.line = value(a);
        else if (a == "--name") o.name = value(a);
        else if (a == "--handle") o.handle = value(a);
        else if (a == "--city") o.city = value(a);
        else if (a == "--node") o.node = int_arg(value(a), "node", 1, 65535);
        else if (a == "--minutes") o.minutes = int_arg(value(a), "minutes", 0, 32767);
        else if (a == "--plain") o.plain = true;
        else if (a == "--set") o.sets.push_back(value(a));
        else if (a == "--utf8") o.utf8 = true;
        else if (a == "--size") {
            std::string v = value(a);
            std::size_t x = v.find('x');
            // "132x50" gives 132 columns and 50 rows.
            if (x == std::string::npos) throw Failure{"--size wants COLSxROWS: " + v};
            o.cols = int_arg(v.substr(0, x), "columns", 20, 500);
            o.rows = int_arg(v.substr(x + 1), "rows", 5, 300);
        } else if (a == "--dir") o.dir = value(a);
        else if (a == "--monitor-dir") o.monitor_dir = value(a);
        else if (a == "--timeout") o.timeout = seconds_arg(value(a), "timeout");
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--env") o.env.push_back(env_arg(value(a), "--env"));
        else throw Failure{"unknown option " + a};
    }
    for (; i < argc; ++i) o.door.push_back(argv[i]);
    if (o.door.empty()) throw Failure{"no door to run"};
    if (o.drop != "door32" && o.drop != "door.sys" && o.drop != "dorinfo")
        throw Failure{"--drop is door32, door.sys or dorinfo, not " + o.drop};
    // Filled in after the loop because it depends on --drop, which may come before or after
    // --line.
    if (o.line.empty()) o.line = o.drop == "door32" ? "socket" : "pty";
    if (o.line != "socket" && o.line != "pty") throw Failure{"--line is socket or pty, not " + o.line};
    // Read after the loop, so the file's lines come ahead of the -e lines whatever the order on
    // the command line. When -s is given twice the last one counts.
    if (!script_file.empty()) read_script(o, script_file);
    for (const auto& r : runs) o.script.emplace_back(0, r);
    // A misspelt command fails before the door starts, not halfway through a visit.
    static const char* const known[] = {"env",     "expect", "stderr", "reject", "send",   "key",  "wait",
                                        "settle",  "timeout", "resize", "screen", "hangup", "signal", "exit"};
    for (const auto& [no, raw] : o.script) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::string cmd = line.substr(0, line.find_first_of(" \t"));
        std::string where = no > 0 ? o.script_name + ":" + std::to_string(no) : std::string("-e");
        if (std::find(std::begin(known), std::end(known), cmd) == std::end(known))
            throw Failure{where + ": unknown script command '" + cmd + "'"};
        // The door's environment is the script's too: a door's test may
        // need a setting (a fixed seed, a log path) to mean anything.
        if (cmd == "env") o.env.push_back(env_arg(trim(line.substr(3)), where + ": env"));
    }
    return o;
}

// The drop file a board would write for this caller; returns its path.
std::string write_drop(const Options& o, const std::string& dir)
{
    hostsim::Description d;
    // "JOHN DOE" gives "JOHN"; for a name without a blank, find returns npos and the whole name is
    // used.
    std::string first = o.name.substr(0, o.name.find(' '));
    hostsim::apply(d, "pcboard.sys", "name_full", o.name);
    hostsim::apply(d, "pcboard.sys", "name_first", first);
    hostsim::apply(d, "pcboard.sys", "graphics", o.plain ? "N" : "Y");
    hostsim::apply(d, "pcboard.sys", "connect_speed", "38400");
    hostsim::apply(d, "pcboard.sys", "time_allowed", std::to_string(o.minutes));
    hostsim::apply(d, "user 1", "name", o.name);
    hostsim::apply(d, "user 1", "city", o.city);
    hostsim::apply(d, "drop", "format", o.drop);
    hostsim::apply(d, "drop", "node", std::to_string(o.node));
    hostsim::apply(d, "drop", "board", "TAVRIN-RUN");
    if (!o.handle.empty()) hostsim::apply(d, "drop", "alias", o.handle);
    // On a socket the door's line is the descriptor tavrin-run hands it;
    // on a pty, COM1 is standard input and output.
    if (o.line == "socket") {
        hostsim::apply(d, "drop", "comm", "2");
        // The descriptor number on which Run::start places the door's end of the socket; change
        // the two together.
        hostsim::apply(d, "drop", "handle", "3");
    }
    // Applied last, so that --set overrides the values worked out above.
    for (const auto& s : o.sets) hostsim::apply_setting(d, s);
    auto [name, bytes] = hostsim::encode_drop(d);
    std::string path = (fs::path(dir) / name).string();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One test covers both a file that could not be opened and a write that failed.
    if (!f) throw Failure{"can't write " + path};
    return path;
}

std::string make_temp_dir(const char* what)
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/tavrin-run-" + what + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its own
    // terminating zero. The directory it makes is accessible to this user only.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw Failure{std::string("can't make a temporary directory: ") + std::strerror(errno)};
    return buf.data();
}

}  // namespace

int main(int argc, char** argv)
{
    // Looks for --help and --version ahead of the real parsing, so that they work without a door.
    // It stops at "--" or at the first word without a dash, which leaves the door its own --help.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "tavrin-run " << TAVRIN_RUN_VERSION << "\n";
            return 0;
        }
        if (a.empty() || a[0] != '-') break;
    }
    signal(SIGPIPE, SIG_IGN);  // a door that has gone fails a write, it does not end us
    Options o;
    try {
        o = parse_args(argc, argv);
    } catch (const Failure& f) {
        std::cerr << "tavrin-run: " << f.what << " (tavrin-run --help says more)\n";
        return 2;
    } catch (const hostsim::Error& e) {
        std::cerr << "tavrin-run: " << e.what() << "\n";
        return 2;
    }

    // Holds only the directories made here, never one given with --dir or --monitor-dir, since the
    // whole tree under each entry is deleted at the end.
    std::vector<std::string> cleanup;
    int rc = 0;
    {
        // Lives in an inner block so that its destructor has killed and reaped any door still
        // running before the temporary directories are removed.
        std::unique_ptr<Run> run;
        int line_no = -1;
        try {
            std::string dir = o.dir;
            if (dir.empty()) cleanup.push_back(dir = make_temp_dir("node"));
            else fs::create_directories(dir);
            std::string mon = o.monitor_dir;
            if (mon.empty()) cleanup.push_back(mon = make_temp_dir("mon"));
            // Has to come before start: the door may read the file at once, and door_argv needs
            // its path.
            std::string drop = write_drop(o, dir);
            run = std::make_unique<Run>(o);
            std::map<std::string, std::string> env = {
                {"TAV_CONSOLE", "none"}, {"TAV_MONITOR_DIR", mon}, {"TERM", "ansi"}};
            // The user's settings replace the defaults above. For a name given twice the later
            // entry wins, and env lines from the script were stored after the --env options.
            for (const auto& [k, v] : o.env) env[k] = v;
            run->start(door_argv(o, drop, dir), env);
        } catch (const Failure& f) {
            std::cerr << "tavrin-run: " << f.what << "\n";
            rc = 2;
        } catch (const std::exception& e) {
            std::cerr << "tavrin-run: " << e.what() << "\n";
            rc = 2;
        }
        if (rc == 0) {
            try {
                play(*run, o, line_no);
            } catch (const Failure& f) {
                std::string where = line_no > 0 ? o.script_name + ":" + std::to_string(line_no) : "-e";
                std::cerr << "tavrin-run: " << where << ": " << f.what << "\n";
                rc = 1;
            } catch (const hostsim::Error& e) {
                std::cerr << "tavrin-run: " << e.what() << "\n";
                rc = 1;
            }
            // Has to be asked before end_door, which makes the door exit in any case.
            bool ran_out = !run->exited();
            end_door(*run);
            if (rc != 0) {
                std::cerr << "caller's screen:\n" << run->screen().dump();
                if (!run->stderr_text().empty()) std::cerr << "the door's stderr:\n" << run->stderr_text();
                // Closes the report with a line end when the door's last line lacks one, or when
                // it logged nothing.
                if (run->stderr_text().empty() || run->stderr_text().back() != '\n') std::cerr << "\n";
            } else if (!o.quiet) {
                std::cout << screen_text(run->screen());
            }
            // Goes to standard error, so that standard output carries screen text alone. The
            // door's own exit code does not affect rc; a script that cares about it uses "exit
            // CODE".
            std::cerr << "tavrin-run: the door " << describe_exit(run->status())
                      << (ran_out ? " after the script's end (hang-up)" : "") << "\n";
        }
    }
    // With an error_code remove_all does not throw for a file system error, so a leftover
    // directory can't change the result of the run.
    std::error_code ec;
    for (const auto& d : cleanup) fs::remove_all(d, ec);
    return rc;
}
