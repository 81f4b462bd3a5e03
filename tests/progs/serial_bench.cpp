// Load for the serial benchmark: the door's driver alone on a real line.
//
//   serial_bench wait SECONDS   wait for keys as get_key does (char ready,
//                               time slice), report the CPU time used
//   serial_bench send FILE      send the file in 255-byte texts, drain,
//                               hang up; report the time from first byte out
//   serial_bench show FILE      the same through display_file (output layer,
//                               local copy, macros), non-stop
//
// The line is TAV_COM1 (for example telnet:listen:2323).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

#include "door/startup.h"
#include "host/hooks.h"
#include "io/hooks.h"
#include "host/pcboard_dat.h"
#include "screen/local_screen.h"
#include "host/pcboard_sys.h"
#include "io/display_files.h"
#include "io/output.h"
#include "io/serial.h"
#include "pc/transport.h"
#include "pc/uart.h"
#include "support/utils.h"

namespace {

double cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void open_port()
{
    run::local_mode = false;
    // The host's records as they stand (no local copy, macros expanded).
    host::install_io_hooks();
    io::host_config.com_port = 0;
    run::use_bios_serial = false;
    io::com_reset_rings();
    io::com_open();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: serial_bench wait SECONDS | send FILE | show FILE\n");
        return 2;
    }
    std::string mode = argv[1];
    screen::local_screen_start();
    open_port();  // waits for the caller when the line listens
    using clock = std::chrono::steady_clock;
    if (mode == "wait") {
        double secs = std::stod(argv[2]);
        double cpu0 = cpu_seconds();
        auto t0 = clock::now();
        long keys = 0, slices = 0;
        while (std::chrono::duration<double>(clock::now() - t0).count() < secs && io::com_carrier()) {
            if (io::com_char_ready()) {
                io::com_read();
                ++keys;
            } else {
                support::give_up_slice();
                ++slices;
            }
        }
        double wall = std::chrono::duration<double>(clock::now() - t0).count();
        double cpu = cpu_seconds() - cpu0;
        std::printf("wait: %.1f s wall, %.3f s CPU (%.2f%% of one core), %ld slices, %ld keys\n", wall,
                    cpu, 100.0 * cpu / wall, slices, keys);
    } else if (mode == "send") {
        std::ifstream f(argv[2], std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto t0 = clock::now();
        for (std::size_t i = 0; i < data.size(); i += 255)
            io::com_send(std::string_view(data).substr(i, 255));
        io::com_drain();
        io::com_lower_dtr();  // the batch goes out, then the line is shut
        double wall = std::chrono::duration<double>(clock::now() - t0).count();
        std::printf("send: %zu bytes in %.4f s (%.1f MB/s)\n", data.size(), wall,
                    static_cast<double>(data.size()) / wall / 1e6);
    } else if (mode == "show") {
        io::line_count = -30000;  // as after an answer of NS: no More prompt, no cut at 2000 lines
        run::run_mode = 'G';     // no time limit cuts the file short
        auto t0 = clock::now();
        io::display_file(argv[2]);
        io::com_drain();
        io::com_lower_dtr();
        double wall = std::chrono::duration<double>(clock::now() - t0).count();
        std::printf("show: file in %.4f s\n", wall);
    }
    io::com_close();
    return 0;
}
