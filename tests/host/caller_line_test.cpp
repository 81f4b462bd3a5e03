// io's waits and prompts with the host's hooks in place: what the caller's
// time budget makes them say.
#include "host/hooks.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/io_fixture.h"

namespace iotest {
namespace {

class CallerLine : public DoorTest {
protected:
    void SetUp() override
    {
        DoorTest::SetUp();
        host::reset_pcboard_sys();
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
        host::install_io_hooks();
        host::user_rec.page_length = 23;
        host::user_rec.kit_flags = 0;
    }
};

Text read_line(int max, std::string_view caller_keys)
{
    for (char c : caller_keys) line_state.to_door.push_back(static_cast<std::uint8_t>(c));
    Text line;
    io::input_line(line, max);
    return line;
}

TEST_F(CallerLine, DisconnectWarning)
{
    struct Case {
        int minutes_left;
        char run_mode;
        const char* expected;  // nullptr: no warning
    };
    const Case cases[] = {
        {3, '-',
         "Warning: Automatic disconnect in (\x1b[1;32m"
         "3\x1b[1;31m) minutes!\r\n\a"},
        {3, '-', nullptr},  // the same minute does not warn twice
        {1, '-',
         "Warning: Automatic disconnect in (\x1b[1;32m"
         "1\x1b[1;31m) minute!\r\n\a"},
        {4, 'N', nullptr},
        {10, '-', nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes_left);
        host::pcb_sys.time_allowed = c.minutes_left;
        run::run_mode = c.run_mode;
        read_line(20, "\r");
        std::string out = caller();
        auto at = out.find("Warning: ");
        if (c.expected) {
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_EQ(out.substr(at), c.expected);
        } else {
            EXPECT_EQ(at, std::string::npos) << out;
        }
    }
}

TEST_F(CallerLine, MorePromptShape)
{
    io::set_graphics_mode(false);
    host::pcb_sys.time_allowed = 12;
    io::line_count = 24;
    caller_types("\r");
    io::check_more();
    std::string out = caller();
    std::string prompt = "(12 left) More: (Enter) or (Y)es, (N)o, (NS)non-stop? ";
    ASSERT_EQ(out.substr(0, prompt.size()), prompt);
    // Without graphics the prompt line is blanked with its length and 12 more.
    std::size_t width =
        std::string("More:").size() + std::string("(Enter) or (Y)es, (N)o, (NS)non-stop? ").size() + 12;
    EXPECT_EQ(out.substr(prompt.size()), "\r" + std::string(width, ' ') + "\r");
}

}  // namespace
}  // namespace iotest
