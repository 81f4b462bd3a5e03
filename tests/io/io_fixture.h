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

#include "console/chat.h"
#include "console/local_screen.h"
#include "console/status.h"
#include "door/startup.h"
#include "host/caller_log.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/slice.h"
#include "pc/transport.h"
#include "pc/uart.h"
#include "pc/video.h"
#include "support/utils.h"

namespace iotest {

// What the caller's side of the line holds. Kept outside the Line so tests
// can reach it after the chip owns the line.
struct LineState {
    std::string sent;                                      // every byte the door sent
    std::vector<std::pair<std::int32_t, char>> bells;      // second of day of each BEL sent
    std::deque<std::uint8_t> to_door;                      // the caller's keys
    bool carrier = true;
};

inline LineState line_state;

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
        pc::reset_machine();
        pc::reset_line_state();
        pc::set_test_clock(2026, 3, 2, 12, 0, 0);
        pc::clear_keys();
        pc::video_reset();
        pc::ansi_reset();
        console::local_screen_start();
        console::status_shown = false;
        console::in_chat = false;

        host::reset_pcboard_sys();
        host::local_mode = false;
        host::graphics_mode = true;
        set_flag(host::pcb_sys.display, true);
        set_flag(host::pcb_sys.caller_alarm, true);
        set_flag(host::pcb_sys.printer, false);
        // A caller with an hour left, logged on just now.
        host::pcb_sys.logon_minute = 12 * 60;
        host::pcb_sys.time_allowed = 60;
        host::pcb_sys.time_adjust = 0;
        host::pcb_sys.credit_minutes = 0;
        host::pcb_sys.conference_time = 0;
        host::accounting_time = support::seconds_of_day();
        host::printer_echo = false;
        host::debug_echo = false;
        host::pcb_config.com_port = 0;
        host::pcb_config.kbd_limit = 0;
        host::pcb_config.allow_all_chars = false;
        host::user_rec.page_length = 23;
        host::user_rec.kit_flags = 0;
        host::language_ext = "";

        door::run_mode = '-';
        door::no_paging = false;
        door::local_display = true;
        door::use_bios_serial = true;
        door::exit_state = -99;

        io::type_ahead.clear();
        io::line_count = 0;
        io::last_color = "none";
        io::visit_ending = false;
        io::last_warning = 99;
        io::hotkey_set.clear();
        io::local_keys_only = false;
        io::close_input_file();
        io::answer_line.clear();
        io::answer_word.clear();
        io::flagged_files.clear();
        io::offer_flag = false;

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
        pc::service_lines();
        std::string s = std::move(line_state.sent);
        line_state.sent.clear();
        return s;
    }
    static std::string row(int r) { return pc::video_row_text(r - 1); }
};

}  // namespace iotest
