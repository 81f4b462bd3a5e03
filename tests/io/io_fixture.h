// A door on a fake line: the caller's bytes are captured and scripted, the
// clock is the settable one (every slice given up moves it 10 ms), and the
// local screen is the machine's video buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/display_files.h"
#include "io/hooks.h"
#include "io/input.h"
#include "io/output.h"
#include "io/reset.h"
#include "io/serial.h"
#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/com_ports.h"
#include "pc/keyboard.h"
#include "pc/reset.h"
#include "pc/slice.h"
#include "pc/transport.h"
#include "pc/video.h"
#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "support/utils.h"

namespace iotest {

// What the caller's side of the line holds. Kept outside the Line so tests
// can reach it after the port owns the line.
struct LineState {
    std::string sent;                                  // every byte the door sent
    std::vector<std::pair<std::int32_t, char>> bells;  // second of day of each BEL sent
    std::deque<std::uint8_t> to_door;                  // the caller's keys
    bool carrier = true;
};

inline LineState line_state;

// What the caller's records say, as io reads them through its hooks.
struct Caller {
    std::uint8_t page_length = 23;
    bool hot_keys = false;
    bool local_copy = true;
    bool caller_alarm = true;
};
inline Caller caller_rec;

class FakeLine : public pc::Line {
public:
    std::size_t send(const std::uint8_t* data, std::size_t n) override
    {
        for (std::size_t i = 0; i < n; ++i) {
            line_state.sent += static_cast<char>(data[i]);
            if (data[i] == 7) line_state.bells.emplace_back(support::seconds_of_day(), '\a');
        }
        return n;
    }
    bool can_send() override { return true; }
    void flush() override {}
    bool output_pending() const override { return false; }
    std::size_t waiting() const override { return line_state.to_door.size(); }
    std::uint8_t take() override
    {
        std::uint8_t c = line_state.to_door.front();
        line_state.to_door.pop_front();
        return c;
    }
    void pump() override {}
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    bool dcd() override { return line_state.carrier; }
    bool cts() override { return true; }
    int input_fd() const override { return -1; }
    int output_fd() const override { return -1; }
};

// The caller types these keys (they wait on the line until the door reads).
inline void caller_types(std::string_view keys)
{
    for (char c : keys) line_state.to_door.push_back(static_cast<std::uint8_t>(c));
}

inline void set_flag(char (&f)[2], bool on)
{
    f[0] = on ? '-' : ' ';
    f[1] = on ? '1' : '0';
}

class DoorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line_state = LineState{};
        pc::reset_pc();
        pc::set_test_clock(2026, 3, 2, 12, 0, 0);
        screen::local_screen_start();
        screen::reset_screen();
        run::reset_run_flags();
        support::reset_support();
        io::reset_io();
        io::reset_hooks();

        // A modem caller with ANSI, offered no file flagging, on the BIOS
        // serial service until com_open below.
        run::local_mode = false;
        io::set_graphics_mode(true);
        io::offer_flag = false;
        caller_rec = Caller{};
        io::host_hooks.page_length = [] { return caller_rec.page_length; };
        io::host_hooks.hot_keys = [] { return caller_rec.hot_keys; };
        io::host_hooks.local_copy = [] { return caller_rec.local_copy; };
        io::host_hooks.caller_alarm = [] { return caller_rec.caller_alarm; };

        pc::attach_line(0, std::make_unique<FakeLine>());
        io::com_reset_rings();
        io::com_open();
        line_state.sent.clear();
    }

    void TearDown() override
    {
        io::close_input_file();
        pc::use_real_clock();
    }

    // Everything the caller has received so far, and forget it.
    static std::string caller()
    {
        io::com_drain();
        pc::flush_lines();
        std::string s = std::move(line_state.sent);
        line_state.sent.clear();
        return s;
    }
    static std::string row(int r) { return pc::video_row_text(r - 1); }
};

}  // namespace iotest
