// The machine layer on a real terminal: a CP437 frame and colours through the
// standard output device, a reverse row and control-code glyphs through the
// local screen's video channel, then five keys read back as BIOS key events.
// With SHELL as an argument, the command interpreter runs on the terminal
// first and the screen comes back afterwards; with CRASH the program faults
// once the screen is drawn.
//   prog_screen_demo [SHELL|CRASH] [LOCAL]
#include <cstdio>

#include "screen/local_screen.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "pc/runtime.h"
#include "pc/slice.h"

namespace {

void record(std::uint8_t ch, std::uint8_t scan, int n)
{
    char line[32];
    std::snprintf(line, sizeof line, "KEY %02X %02X", ch, scan);
    screen::attr_normal();
    screen::local_goto(1, static_cast<std::uint8_t>(12 + n));
    screen::window_console.write(line);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

void demo()
{
    screen::local_screen_start();
    auto& out = screen::stdout_console;
    out.write("\x1b[2J\x1b[2;5H\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    out.write("\x1b[3;5H\xBA\x1b[1;33;44m YELLOW   \x1b[0m\xBA");
    out.write("\x1b[4;5H\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    out.write("\x1b[5;5H\x1b[32mgreen\x1b[0m \x1b[5;31mblink\x1b[0m");

    screen::attr_reverse();
    screen::local_goto(1, 8);
    screen::window_console.write(" STATUS ROW IN REVERSE ");
    screen::attr_normal();
    screen::local_goto(1, 9);
    screen::window_console.write("\x01\x02\x03\x7f\x18\x19 glyphs");
    if (pc::param_str(1) == "SHELL") {
        int code = pc::run_program_wait(pc::shell_program(""));
        std::fprintf(stderr, "shell ended %d\n", code);
        std::fflush(stderr);
    }
    screen::local_goto(1, 11);
    screen::window_console.write("Press five keys");
    if (pc::param_str(1) == "CRASH") {
        pc::release_time_slice(0);  // the screen is painted at the wait
        *static_cast<volatile int*>(nullptr) = 1;
    }

    for (int n = 0; n < 5; ++n) {
        std::uint8_t ch = screen::local_read_key();
        std::uint8_t scan = ch == 0 ? screen::local_read_key() : 0;
        record(ch, scan, n);
    }
    screen::local_goto(1, 18);
    screen::window_console.write("done");
}

}  // namespace

int main(int argc, char** argv)
{
    pc::set_command_line(argc, argv);
    pc::run_program(demo);
}
