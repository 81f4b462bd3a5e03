// Sysop chat: who ends it, the colours by who typed, the wrap columns.
#include <functional>
#include <memory>
#include <string>

#include "console/chat.h"
#include "console/console_fixture.h"

namespace {

using consoletest::ConsoleTest;

// Runs once the door has echoed `trigger` to the caller (the sysop answers
// then, when the caller's keys have been read).
std::string trigger;
std::function<void()> after_echo;

class ChatLine : public iotest::FakeLine {
public:
    std::size_t send(const std::uint8_t* data, std::size_t n) override
    {
        std::size_t r = FakeLine::send(data, n);
        if (after_echo && iotest::line_state.sent.find(trigger) != std::string::npos) {
            auto f = std::move(after_echo);
            after_echo = nullptr;
            f();
        }
        return r;
    }
    // A chat that waits for a key that never comes would run for ever: two
    // minutes of the test clock drop the carrier, so such a test fails.
    bool dcd() override { return FakeLine::dcd() && support::seconds_of_day() < 12 * 3600 + 120; }
};

class ChatTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        after_echo = nullptr;
        pc::attach_line(0, std::make_unique<ChatLine>());
        host::pcb_config.event_active = false;
        host::pcb_config.caller_log_path.set("");
        console::status_start();
        caller();
    }
    static void sysop_types(std::string_view keys)
    {
        for (char c : keys) pc::push_char(static_cast<std::uint8_t>(c));
    }
};

TEST_F(ChatTest, CallerEscDoesNotEndChatSysopEscDoes)
{
    iotest::caller_types("hi\x1b"
                         "there");
    trigger = "there";
    after_echo = [] { sysop_types("\x1b"); };
    console::sysop_chat();
    std::string seen = caller();
    EXPECT_NE(seen.find("Sysop CHAT active at 12:00"), std::string::npos);
    EXPECT_NE(seen.find("there"), std::string::npos);
    EXPECT_NE(seen.find("Sysop CHAT ended at 12:00"), std::string::npos);
    EXPECT_FALSE(io::in_chat);
    EXPECT_EQ(console::activity_code, '7');
}

TEST_F(ChatTest, ColoursByWhoTyped)
{
    sysop_types("s");
    iotest::caller_types("c");
    trigger = "\x1b[1;37mc";
    after_echo = [] { sysop_types("\x1b"); };
    console::sysop_chat();
    std::string seen = caller();
    // Green before the sysop's key, white before the caller's, the default
    // colour once chat is over.
    EXPECT_NE(seen.find("\x1b[1;32ms\x1b[1;37mc"), std::string::npos);
    EXPECT_EQ(seen.substr(seen.size() - 4), "\x1b[0m");
}

// What the caller received between chat's opening and closing lines.
std::string chat_body(const std::string& seen)
{
    const std::string open = "Sysop CHAT active at ";
    const std::string after_open = "HH:MM\r\n\x1b[1;32m";
    const std::string close = "\r\n\x1b[1;37mSysop CHAT ended at";
    auto o = seen.find(open);
    auto c = seen.find(close);
    if (o == std::string::npos || c == std::string::npos) return "<" + seen + ">";
    o += open.size() + after_open.size();
    return seen.substr(o, c - o);
}

TEST_F(ChatTest, WrapColumns)
{
    // `lead` letters bring the cursor to column lead + 1 first.
    struct Case {
        const char* name;
        int lead;
        std::string keys, sent;
    } cases[] = {
        {"key after a space at column 69 wraps", 67, " x", " \r\nx"},
        {"key after a space at column 68 stays", 66, " x", " x"},
        {"key at column 79 wraps", 78, "x", "\r\nx"},
        {"key at column 78 stays", 77, "x", "x"},
        {"space past column 78 is a new line", 78, " ", "\r\n"},
        {"space at column 78 is sent", 77, " ", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lead(static_cast<std::size_t>(c.lead), 'a');
        sysop_types(lead + c.keys + "\x1b");
        io::line_count = 1;  // as at the prompt chat breaks into
        console::sysop_chat();
        EXPECT_EQ(chat_body(caller()), lead + c.sent);
        io::last_color = "none";
    }
}

TEST_F(ChatTest, BackspaceAtColumnOneSendsNothing)
{
    sysop_types("\b\x1b");
    console::sysop_chat();
    EXPECT_EQ(chat_body(caller()), "");
    io::last_color = "none";
    sysop_types("ab\b\x7f\x7f\x1b");
    console::sysop_chat();
    EXPECT_EQ(chat_body(caller()), "ab\b \b\b \b");
}

TEST_F(ChatTest, WrapsAndShowsLocallyWithoutTheLocalCopy)
{
    // Port mode P: the caller's output is not mirrored, except in chat.
    run::local_display = false;
    std::string lead(78, 'a');
    sysop_types(lead + "x\x1b");
    io::line_count = 1;
    console::sysop_chat();
    EXPECT_EQ(chat_body(caller()), lead + "\r\nx");
    EXPECT_FALSE(run::local_display);
    bool shown = false;
    for (int r = 1; r <= 23; ++r) shown = shown || row(r).find(std::string(78, 'a')) != std::string::npos;
    EXPECT_TRUE(shown);
    run::local_display = true;
}

TEST_F(ChatTest, WrapsWithTheLocalDisplaySwitchedOffDuringChat)
{
    // F9 first, then 100 letters: the local cursor no longer moves.
    pc::push_scan(0x43);
    sysop_types(std::string(100, 'a') + "\x1b");
    io::line_count = 1;
    console::sysop_chat();
    EXPECT_EQ(host::pcb_sys.display[0], ' ');
    EXPECT_EQ(chat_body(caller()), std::string(78, 'a') + "\r\n" + std::string(22, 'a'));
    // Back on: the cursor leads again, from wherever the copy stands.
    io::last_color = "none";
    pc::push_scan(0x43);
    pc::push_scan(0x43);
    sysop_types("b b\bb\rc" + std::string(79, 'd') + "\x1b");
    console::sysop_chat();
    EXPECT_EQ(chat_body(caller()), "b b\b \bb\r\nc" + std::string(77, 'd') + "\r\ndd");
    iotest::set_flag(host::pcb_sys.display, true);
}

TEST_F(ChatTest, ForcesTheDisplayOnAndGuardsReentry)
{
    iotest::set_flag(host::pcb_sys.display, false);
    {
        io::Reentry chatting(io::Nested::chat);
        console::sysop_chat();  // already chatting: returns at once
        EXPECT_EQ(host::pcb_sys.display[0], ' ');
        EXPECT_TRUE(caller().empty());
    }
    sysop_types("\x1b");
    console::sysop_chat();
    EXPECT_EQ(std::string(host::pcb_sys.display, 2), "-1");
}

TEST_F(ChatTest, CarrierLossEndsChatAndTheVisit)
{
    iotest::caller_types("ab");
    trigger = "ab";
    after_echo = [] { iotest::line_state.carrier = false; };
    console::sysop_chat();
    EXPECT_TRUE(io::visit_ending);
    EXPECT_FALSE(io::in_chat);
    std::string seen = caller();
    auto lost = seen.find("Carrier Lost ...");
    auto ended = seen.find("Sysop CHAT ended at 12:00");
    ASSERT_NE(ended, std::string::npos);
    EXPECT_NE(lost, std::string::npos);
    EXPECT_LT(lost, ended);
    // The end of input is not shown as a character.
    EXPECT_EQ(seen.find('\xe3'), std::string::npos);
}

}  // namespace
