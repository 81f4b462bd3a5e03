#include "pc/runtime.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <regex>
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

// Runs `entry` in a child and returns what the exit handlers wrote (and,
// when `with_stderr`, the child's stderr) and the code.
std::pair<std::string, int> run_child(void (*entry)(), bool with_stderr = false)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        g_fd = p[1];
        if (with_stderr) dup2(p[1], 2);
        pc::at_shutdown(last_step);
        g_prev = pc::exit_proc;
        pc::exit_proc = handler;
        pc::run_program(entry);
    }
    close(p[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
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

std::string g_err_path;

// A fault is reported from the handler alone: the error file and stderr get
// the two lines, nothing of the program runs after it (no exit chain, no
// shutdown step), and the code is 99.
TEST(Runtime, FatalSignalIsReportedWithoutResuming)
{
    struct Case {
        const char* name;
        int sig;
        const char* code;
    } cases[] = {
        {"SIGSEGV", SIGSEGV, "216"},
        {"SIGBUS", SIGBUS, "216"},
        {"SIGFPE", SIGFPE, "200"},
    };
    char dir[] = "/tmp/runtime_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    g_err_path = std::string(dir) + "/$door.err";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(g_err_path.c_str());
        static int sig;
        sig = c.sig;
        auto [out, code] = run_child(
            [] {
                pc::prepare_crash_report(g_err_path, " Tavrin 3.0 of 06-02-89");
                raise(sig);
            },
            true);
        EXPECT_EQ(code, 99);
        std::string err;
        if (FILE* f = fopen(g_err_path.c_str(), "rb")) {
            char buf[512];
            err.append(buf, fread(buf, 1, sizeof buf, f));
            fclose(f);
        }
        std::string pattern = std::string(R"(\d\d-\d\d-\d\d \d\d:\d\d Tavrin 3\.0 of 06-02-89\r\n Runtime error: )") +
                              c.code + R"( PC=[0-9A-F]{4}:[0-9A-F]{4}\r\n)";
        EXPECT_TRUE(std::regex_match(err, std::regex(pattern))) << err;
        std::string plain = err;
        plain.erase(std::remove(plain.begin(), plain.end(), '\r'), plain.end());
        EXPECT_EQ(out, "\n" + plain);
    }
    unlink(g_err_path.c_str());
    rmdir(dir);
}

// Before start-up names the error file: the run-time's own line and code.
TEST(Runtime, FatalSignalBeforeTheReportIsPreparedSaysItTheRuntimesWay)
{
    auto [out, code] = run_child([] { raise(SIGSEGV); }, true);
    EXPECT_TRUE(std::regex_match(out, std::regex("Runtime error 216 at [0-9A-F]{4}:[0-9A-F]{4}\n"))) << out;
    EXPECT_EQ(code, 216);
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
