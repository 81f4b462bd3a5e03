#include "pc/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/slice.h"
#include "pc/sysop_terminal.h"
#include "pc/transport.h"

namespace pc {

namespace {

bool runnable(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string mapped_runnable(std::string_view name)
{
    std::string_view n = name;
    while (!n.empty() && static_cast<unsigned char>(n.back()) <= ' ') n.remove_suffix(1);
    if (n.empty()) return {};
    MappedName m = map_dos_name(n);
    if (m.error || m.device) return {};
    return runnable(m.path) ? m.path : std::string{};
}

// The child's side: the sysop's terminal (or nothing) as its standard
// descriptors, no other descriptor of ours, default signals.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, int report_fd)
{
    int io = ::open(terminal_active() ? "/dev/tty" : "/dev/null", O_RDWR);
    if (io < 0) io = ::open("/dev/null", O_RDWR);
    if (io >= 0) {
        ::dup2(io, 0);
        ::dup2(io, 1);
        ::dup2(io, 2);
        if (io > 2) ::close(io);
    }
    // The caller's socket or line must not reach the shell.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != report_fd) ::close(fd);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    int e = errno;
    ssize_t w = ::write(report_fd, &e, sizeof e);
    (void)w;
    ::_exit(127);
}

}  // namespace

std::string shell_program(std::string_view comspec)
{
    if (std::string p = mapped_runnable(comspec); !p.empty()) return p;
    if (auto c = get_env("COMSPEC"); c)
        if (std::string p = mapped_runnable(*c); !p.empty()) return p;
    if (auto s = get_env("SHELL"); s && runnable(*s)) return *s;
    return "/bin/sh";
}

int run_program_wait(std::string_view program, std::string_view args)
{
    std::vector<std::string> argv{std::string(program)};
    std::string_view a = args;
    while (!a.empty()) {
        auto s = a.find(' ');
        std::string_view word = a.substr(0, s);
        if (!word.empty()) argv.emplace_back(word);
        if (s == std::string_view::npos) break;
        a.remove_prefix(s + 1);
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    terminal_suspend();
    pid_t pid = ::fork();
    if (pid == 0) exec_child(argv, report[1]);
    ::close(report[1]);
    int result = -1;
    if (pid > 0) {
        int exec_errno = 0;
        ssize_t n;
        do n = ::read(report[0], &exec_errno, sizeof exec_errno);
        while (n < 0 && errno == EINTR);
        int status = 0;
        int passed_on = 0;  // the signal handed to the shell, when the board took the node back
        std::int64_t passed_at = 0;
        for (;;) {
            pid_t r = ::waitpid(pid, &status, test_clock_set() && !hangup_signalled() ? 0 : WNOHANG);
            if (r == pid) break;
            if (r < 0 && errno != EINTR) break;
            // The board's hang-up or termination reaches the shell too, as a
            // closed terminal would; the board's SIGKILL follows within
            // seconds, so a shell that stays is not waited for long.
            if (hangup_signalled() && !passed_on) {
                passed_on = finish_now() ? SIGTERM : SIGHUP;
                passed_at = monotonic_ms();
                ::kill(pid, passed_on);
                ::kill(pid, SIGCONT);
            } else if (passed_on && monotonic_ms() - passed_at > 500) {
                ::kill(pid, SIGKILL);
                passed_at = monotonic_ms() + 60000;
            }
            // The caller's line is still served while the sysop is away.
            if (r == 0 || r < 0) release_time_slice(50);
        }
        if (n <= 0) result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(report[0]);
    // What the program did to the directories is not known here.
    dos_forget_names();
    terminal_resume();
    return result;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace pc
