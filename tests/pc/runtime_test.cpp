/*
 * Each run that ends the process happens in a forked child: its exit handler and shutdown step
 * write into a pipe, and the parent compares that text and the exit status. The last test catches
 * the raised error in the test process itself.
 */
#include "pc/runtime.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

int g_fd = -1;

void say(const char* s)
{
    ssize_t r = ::write(g_fd, s, std::char_traits<char>::length(s));
    (void)r;
}

pc::ExitProc g_prev = nullptr;

void handler()
{
    // Unhooked first, so that the halt below goes on with the earlier handler instead of entering
    // this one again.
    pc::exit_proc = g_prev;
    say(pc::error_addr_set ? "error " : "normal ");
    say(std::to_string(pc::exit_code).c_str());
    if (pc::error_addr_set) {
        pc::error_addr_set = false;
        pc::halt(99);  // a handler may end the program itself
    }
}

void last_step() { say(" shutdown"); }

// Runs `entry` in a child and returns what the exit handlers wrote and the code.
std::pair<std::string, int> run_child(void (*entry)())
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        g_fd = p[1];
        pc::at_shutdown(last_step);
        g_prev = pc::exit_proc;
        pc::exit_proc = handler;
        pc::run_program(entry);
    }
    // The parent must drop its own write end, or the read loop would never see end of file.
    close(p[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by a signal gives -1, which no expected code matches.
    return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

}  // namespace

TEST(Runtime, NormalReturnRunsChainAndShutdown)
{
    auto [out, code] = run_child([] {});
    EXPECT_EQ(out, "normal 0 shutdown");
    EXPECT_EQ(code, 0);
}

TEST(Runtime, RunErrorReachesTheChainAndHandlerMayHalt)
{
    auto [out, code] = run_child([] { pc::run_error(203); });
    EXPECT_EQ(out, "error 203 shutdown");
    EXPECT_EQ(code, 99);
}

TEST(Runtime, FatalSignalBecomesRunError)
{
    auto [out, code] = run_child([] { raise(SIGSEGV); });
    EXPECT_EQ(out, "error 216 shutdown");
    // The 99 comes from the handler's own halt, which replaces 216.
    EXPECT_EQ(code, 99);
}

TEST(Runtime, RunErrorCarriesCodeAndPlace)
{
    try {
        pc::run_error(200);
        FAIL() << "no error raised";
    } catch (const pc::RunError& e) {
        EXPECT_EQ(e.code, 200);
        EXPECT_NE(e.where, 0u);
    }
}
