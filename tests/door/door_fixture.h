// A door with a fake caller line (io's fixture) on a temporary host written by
// the host simulator, and a runner for the paths that end the program.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "door/exit.h"
#include "door/startup.h"
#include "harness/harness.h"
#include "hostsim.h"
#include "console/console_fixture.h"
#include "pc/dos.h"
#include "pc/runtime.h"

namespace doortest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) { return harness::read_file(p.string()); }

inline void spit(const fs::path& p, std::string_view bytes)
{
    harness::write_file(p.string(), std::string(bytes));
}

// The command line the door is started with.
inline void command_line(std::vector<std::string> args)
{
    static std::vector<std::string> keep;
    static std::vector<char*> argv;
    keep = std::move(args);
    keep.insert(keep.begin(), "vorlane");
    argv.clear();
    for (auto& a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    pc::set_command_line(static_cast<int>(keep.size()), argv.data());
}

class HostDoorTest : public consoletest::ConsoleTest {
protected:
    fs::path dir;
    fs::path old_cwd;

    void SetUp() override
    {
        ::setenv("TAV_CONSOLE", "none", 1);
        ::unsetenv("TAVDEBUG");
        ConsoleTest::SetUp();
        char tmpl[] = "/tmp/doortest.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_cwd = fs::current_path();
        // $door.err and DEBUG.OUT live in the current directory.
        fs::current_path(dir);
        run::local_start = false;
        door::event_ran = false;
        run::program_name = "Tavrin";
        host::close_debug_echo();
    }

    void TearDown() override
    {
        host::close_debug_echo();
        fs::current_path(old_cwd);
        std::error_code ec;
        fs::remove_all(dir, ec);
        ConsoleTest::TearDown();
    }

    void write_host(const std::string& description)
    {
        hostsim::write_host(hostsim::parse_description(description), dir.string());
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    // Reads the host's files into the door as a remote start does.
    void load_remote()
    {
        command_line({path("VORLANE.CFG"), dir.string()});
        door::door_environment_startup();
        door::hand_down(host::load_pcboard_sys());
        door::hand_down(host::load_pcboard_dat());
        host::load_user_record();
    }

    struct Ended {
        int code = -1;    // exit code, -1 when it did not exit
        std::string err;  // what went to stderr (the headless sysop console)
    };
    // Runs `body` in a child process, which must end the program.
    Ended run_to_end(const std::function<void()>& body)
    {
        fs::path err = dir / "child.err";
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::alarm(60);  // a child that hangs fails the test instead of the suite
            body();
            ::_exit(111);  // body returned: not an end of the program
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Ended e;
        if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
        e.err = slurp(err);
        return e;
    }
};

}  // namespace doortest
