// Keys from the monitor reach the local keyboard as console keys, all but
// the shell, which needs the console's own terminal.
#include "console/monitor.h"

#include <gtest/gtest.h>

#include "pc/keyboard.h"

namespace {

TEST(MonitorKeys, GoToTheLocalKeyboardExceptTheShell)
{
    pc::clear_keys();
    const pc::KeyEvent keys[] = {{0, 0x44}, {0, 0x48}, {'a', 0}, {11, 0}, {27, 0}, {0, 0x32}};
    for (const pc::KeyEvent& k : keys) EXPECT_EQ(console::monitor_key(k), "");
    for (const pc::KeyEvent& k : keys) {
        auto got = pc::poll_key();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, k);
    }
    std::string said = console::monitor_key({0, 0x3F});
    EXPECT_NE(said.find("shell needs the door's own console"), std::string::npos);
    EXPECT_FALSE(pc::poll_key().has_value());
}

}  // namespace
