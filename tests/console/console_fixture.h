// The door on a fake line (io_fixture.h) with the host's records of a
// caller and the hooks of the host and the console in place, as start-up
// leaves them.
#pragma once

#include "console/chat.h"
#include "console/hooks.h"
#include "console/status.h"
#include "host/caller_log.h"
#include "host/hooks.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/reset.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/io_fixture.h"

namespace consoletest {

class ConsoleTest : public iotest::DoorTest {
protected:
    void SetUp() override
    {
        DoorTest::SetUp();
        host::reset_host();
        console::reset_console();
        iotest::set_flag(host::pcb_sys.display, true);
        iotest::set_flag(host::pcb_sys.caller_alarm, true);
        iotest::set_flag(host::pcb_sys.printer, false);
        // A caller with an hour left, logged on just now.
        host::pcb_sys.logon_minute = 12 * 60;
        host::pcb_sys.time_allowed = 60;
        host::pcb_sys.time_adjust = 0;
        host::pcb_sys.credit_minutes = 0;
        host::pcb_sys.conference_time = 0;
        host::user_rec.page_length = 23;
        host::user_rec.kit_flags = 0;
        io::reset_hooks();
        host::install_io_hooks();
        console::install_io_hooks();
    }
};

}  // namespace consoletest
