// Shared set-up for the host-interface tests: a temporary system directory
// written by the host simulator, the door's globals reset, a settable clock,
// and a child-process runner for the paths that end the program.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "harness/harness.h"
#include "hostsim.h"
#include "host/caller_log.h"
#include "host/hooks.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/reset.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/hooks.h"
#include "io/input.h"
#include "io/output.h"
#include "io/reset.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/reset.h"
#include "pc/runtime.h"
#include "support/utils.h"

namespace hosttest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) { return harness::read_file(p.string()); }

inline void spit(const fs::path& p, std::string_view bytes)
{
    harness::write_file(p.string(), std::string(bytes));
}

class HostTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path old_cwd;

    void SetUp() override
    {
        char tmpl[] = "/tmp/hosttest.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_cwd = fs::current_path();
        // $door.err and DEBUG.OUT go to the current directory.
        fs::current_path(dir);
        ::setenv("TAV_CONSOLE", "none", 1);
        pc::reset_pc();
        pc::set_test_clock(2026, 12, 22, 12, 0, 0);
        screen::local_screen_start();
        screen::reset_screen();
        run::reset_run_flags();
        support::reset_support();
        io::reset_io();
        io::reset_hooks();
        host::install_io_hooks();
        host::reset_host();

        run::system_dir = dir.string();
        run::pcboard_sys_path = (dir / "PCBOARD.SYS").string();
        run::door_bat_path = (dir / "$DOOR.BAT").string();
        run::program_name = "Tavrin";
    }

    void TearDown() override
    {
        host::close_debug_echo();
        fs::current_path(old_cwd);
        std::error_code ec;
        fs::remove_all(dir, ec);
        pc::use_real_clock();
    }

    // Writes the host's files from a description.
    void write_host(const std::string& description)
    {
        hostsim::write_host(hostsim::parse_description(description), dir.string());
    }

    // Loads PCBOARD.DAT as the door does (system_dir already set).
    host::DatFacts load_dat() { return host::load_pcboard_dat(); }

    std::string file(const std::string& name) const { return slurp(dir / name); }

    // What disp sends, read back through the debug echo.
    void start_capture()
    {
        host::debug_file_name = (dir / "capture.out").string();
        spit(dir / "capture.out", "");
        host::open_debug_echo();
        ASSERT_TRUE(io::debug_echo);
    }
    std::string end_capture()
    {
        host::close_debug_echo();
        std::string s = slurp(dir / "capture.out");
        fs::remove(dir / "capture.out");
        return s;
    }

    // Runs fn in a child process; returns its exit code (-1 when it was
    // killed by a signal). The child never returns into the test.
    static int run_child(const std::function<void()>& fn)
    {
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            try {
                fn();
                pc::halt(0);
            } catch (const pc::RunError& e) {
                pc::halt_on_error(e.code, e.where);
            } catch (...) {
                pc::halt_on_error(217, 0);
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace hosttest
