// The serial port driver over a fake line side: what the caller, the line
// and the modem lines get in each way.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../pc/serial_fake_line.h"
#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "io/hooks.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "pc/clock.h"
#include "pc/com_ports.h"
#include "pc/reset.h"
#include "pc/slice.h"
#include "pc/keyboard.h"
#include "pc/terminal_link.h"
#include "pc/transport.h"
#include "support/utils.h"

namespace {

// Drives the serial port driver in io over a modelled UART and interrupt controller, and checks
// both what reaches the caller's end and what state the driver keeps. Bytes from io::com_send pass
// through com.tx_ring and the chip to a fake line, and the caller's bytes come back through
// com.rx_ring when a time slice is given up. The fake line's room, clear_to_send and carrier let a
// test stall or cut the connection, and on_slice lets it do so while the driver is waiting.
// Driver, chip and run flags are global, so each test starts by resetting them. The last test
// swaps the fake line for a telnet line on a socket pair.
std::function<void()> on_slice;
int slices = 0;
// The count goes up before on_slice runs, so a callback comparing slices with 20 acts during the
// twentieth slice itself. With on_slice empty the hook merely counts, which is how a test shows
// that a call did not wait.
void test_hook()
{
    ++slices;
    if (on_slice) on_slice();
}

class SerialDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::reset_pc();
        pc::set_test_clock(2026, 12, 22, 10, 0, 0);
        auto l = std::make_unique<FakeLine>();
        line = l.get();
        pc::attach_line(0, std::move(l));
        pc::add_slice_hook(test_hook);
        on_slice = nullptr;
        slices = 0;
        io::com = io::ComPort{};
        run::local_mode = false;
        io::strip_high_bit = false;
        io::host_config.com_port = 0;
        io::host_config.ignore_cts = false;
        run::use_bios_serial = false;
        run::local_display = true;
        io::line_count = 0;
        io::type_ahead.clear();
        line->touches = 0;
    }
    void TearDown() override
    {
        pc::remove_slice_hook(test_hook);
        on_slice = nullptr;
        io::com = io::ComPort{};
        run::use_bios_serial = true;
        pc::reset_pc();
        pc::use_real_clock();
    }
    // The caller's bytes arrive; the driver takes them in after the next slice.
    void arrive(std::string_view s)
    {
        line->type(s);
        pc::release_time_slice(0);
        io::com_catch_up();
    }
    std::string queued() const
    {
        std::string s;
        const io::Ring& r = io::com.tx_ring;
        for (int i = 0, p = r.tail; i < r.count; ++i, p = p >= io::ring_size ? 1 : p + 1)
            s += static_cast<char>(r.data[p]);
        return s;
    }
    FakeLine* line = nullptr;
};

TEST_F(SerialDriver, CloseLeavesTheModemLinesAsTheHostLeftThemAndSwitchesToBios)
{
    io::com_open();
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(line->rts);
    io::com_lower_dtr();  // a hang-up on the way out
    io::com_close();
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(line->rts);
    EXPECT_EQ(line->dtr_drops, 1);
    EXPECT_TRUE(run::use_bios_serial);
    io::com_send("after");  // the exit's last words go by the BIOS
    EXPECT_EQ(line->sent, "after");
}

TEST_F(SerialDriver, CloseWithoutInterruptOpenTouchesNothingButSwitchesToBios)
{
    io::com_close();
    EXPECT_EQ(line->touches, 0);
    EXPECT_TRUE(run::use_bios_serial);
}

TEST_F(SerialDriver, LocalCallerTouchesNoPort)
{
    run::local_mode = true;
    run::use_bios_serial = true;  // start-up never picks the UART driver for a local caller
    io::com_open();
    EXPECT_EQ(io::com.port, -1);
    io::com_send("hello");
    io::com_drain();
    io::com_lower_dtr();
    io::com_raise_dtr();
    io::com_char_ready();
    io::com_close();
    EXPECT_EQ(line->touches, 0);
    EXPECT_EQ(line->sent, "");
}

TEST_F(SerialDriver, TextGoesOutInTheInterruptWay)
{
    io::com_open();
    io::com_send("Hello, caller\r\n");
    io::com_send("second");
    io::com_drain();
    EXPECT_EQ(line->sent, "Hello, caller\r\nsecond");
    EXPECT_EQ(io::com.tx_ring.count, 0);
}

TEST_F(SerialDriver, SendWaitsDownTo2400WhenMoreThan2700AreQueued)
{
    struct Case {
        int queued;
        bool waits;
    };
    for (Case c : {Case{2700, false}, Case{2800, true}}) {
        SCOPED_TRACE(c.queued);
        SetUp();
        io::com_open();
        line->room = 0;
        std::string block(255, 'q');
        while (io::com.tx_ring.count + 255 <= c.queued) io::com_send(block);
        io::com_send(std::string(c.queued - io::com.tx_ring.count, 'q'));
        ASSERT_EQ(io::com.tx_ring.count, c.queued);
        int last_seen = -1;
        on_slice = [&] {
            last_seen = io::com.tx_ring.count;
            line->room += 50;  // the caller takes 50 characters per slice
        };
        const int sent_before = static_cast<int>(line->sent.size());
        io::com_send(std::string(255, 'z'));
        if (c.waits) {
            EXPECT_GT(slices, 0);
            EXPECT_GT(last_seen, 2350);  // it did not wait longer than needed ...
            EXPECT_LE(last_seen, 2450);  // ... nor stop at 2700
        } else {
            EXPECT_EQ(slices, 0);
        }
        const int total = static_cast<int>(line->sent.size()) - sent_before + io::com.tx_ring.count;
        EXPECT_EQ(total, c.queued - 1 + 255 + 1);  // nothing lost (one is held for the line)
        TearDown();
    }
}

// 227 is what com_read returns when the carrier is gone, so the same value arriving from the
// caller has to be dropped, or it would read as a lost call.
TEST_F(SerialDriver, ReservedValue227NeverArrivesAsAKey)
{
    io::com_open();
    // The literal is in two parts because b is a hex digit and would otherwise be taken into the
    // \xE3 escape.
    arrive("a\xE3"
           "b");
    EXPECT_EQ(io::com_read(), 'a');
    EXPECT_EQ(io::com_read(), 'b');
    EXPECT_FALSE(io::com_char_ready());
}

TEST_F(SerialDriver, HighBitStrippedOnlyInTheInterruptWay)
{
    struct Case {
        bool bios;
        std::uint8_t want;
    };
    // 0xC1 is 193, and without its top bit 193 - 128 = 65. The BIOS way hands over the full 193
    // although strip_high_bit is set.
    for (Case c : {Case{false, 65}, Case{true, 193}}) {
        SCOPED_TRACE(c.bios ? "BIOS" : "UART");
        SetUp();
        run::use_bios_serial = c.bios;
        io::strip_high_bit = true;
        io::com_open();
        arrive("\xC1");
        ASSERT_TRUE(io::com_char_ready());
        EXPECT_EQ(io::com_read(), c.want);
        TearDown();
    }
}

TEST_F(SerialDriver, NothingIsSentWhileCtsIsLowAndSendingResumesAtTheNextService)
{
    io::com_open();
    line->clear_to_send = false;
    io::com_send("abc");
    for (int i = 0; i < 5; ++i) pc::release_time_slice(0);
    EXPECT_EQ(line->sent, "");
    line->clear_to_send = true;
    pc::release_time_slice(0);
    EXPECT_EQ(line->sent, "");  // no transmit interrupt comes while nothing is written
    io::com_service();
    EXPECT_EQ(line->sent, "abc");
}

TEST_F(SerialDriver, IgnoreCtsSendsRegardless)
{
    io::host_config.ignore_cts = true;
    io::com_open();
    line->clear_to_send = false;
    io::com_send("abc");
    // Checked without a drain or a slice: with CTS ignored the send itself gets the text out.
    EXPECT_EQ(line->sent, "abc");
}

TEST_F(SerialDriver, CtrlSPausesAfterTheCharacterHeldForTheLineAndAnyKeyResumes)
{
    io::com_open();
    line->room = 2;
    io::com_send("12345");
    EXPECT_EQ(line->sent, "12");
    arrive("\x13");
    EXPECT_TRUE(io::com.xoff_received);
    line->room = 100;
    for (int i = 0; i < 3; ++i) pc::release_time_slice(0);
    io::com_service();
    EXPECT_EQ(line->sent, "123");  // the one held for the line goes; the ring holds
    arrive("x");
    io::com_drain();
    EXPECT_EQ(line->sent, "12345");
    EXPECT_FALSE(io::com_char_ready());  // the resuming key is not a key
}

TEST_F(SerialDriver, CtrlSIsAKeyWhileAKeyIsAwaited)
{
    io::com_open();
    // 255 takes the place of Ctrl-S as the pause character, so the 19 that arrives matches nothing
    // and is stored as an ordinary key.
    io::com.xoff_char = 255;
    arrive("\x13");
    EXPECT_FALSE(io::com.xoff_received);
    ASSERT_TRUE(io::com_char_ready());
    EXPECT_EQ(io::com_read(), 19);
    io::com_send("");  // sending sets the pause character back
    EXPECT_EQ(io::com.xoff_char, 19);
}

// A Ctrl-K that came with the last slice is taken before the next text is
// stored: what was queued goes, the byte held for the line and the new text
// stay. So it is too while a send waits for room.
TEST_F(SerialDriver, CtrlKCancelsQueuedOutputEvenWhileASendWaits)
{
    io::com_open();
    line->room = 0;
    io::com_send("AAAA");  // 'A' is held for the line, "AAA" in the ring
    line->type("\x0B");
    pc::release_time_slice(0);
    io::com_send("BCDEF");
    EXPECT_EQ(queued(), "BCDEF");
    EXPECT_EQ(io::line_count, 2000);
    EXPECT_EQ(io::type_ahead.view(), "\r");
    line->room = 100;
    io::com_drain();
    EXPECT_EQ(line->sent, "ABCDEF");
    EXPECT_FALSE(io::com_char_ready());

    TearDown();
    SetUp();
    io::com_open();
    line->room = 0;
    for (int i = 0; i < 11; ++i) io::com_send(std::string(255, 'w'));  // 2804 queued
    on_slice = [&] {
        if (slices == 3) line->type("\x0B");
    };
    io::com_send("tail");  // waits for room; the Ctrl-K makes it
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(queued(), "tail");
    EXPECT_EQ(io::line_count, 2000);
}

TEST_F(SerialDriver, LostCarrierEndsDrainAndWaitForRoomEvenWhilePaused)
{
    struct Case {
        const char* name;
        void (*wait)();
    };
    for (Case c : {Case{"drain", io::com_drain}, Case{"room", io::com_wait_room}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        io::com_open();
        line->room = 1;
        // Eleven blocks are 2805 bytes. One is sent and one sits in the transmit register, leaving
        // 2803 queued, which is above 2700, so com_wait_room has a reason to wait as well as
        // com_drain.
        for (int i = 0; i < 11; ++i) io::com_send(std::string(255, 'w'));
        arrive("\x13");  // the caller pauses output ...
        on_slice = [&] {
            if (slices == 20) line->carrier = false;  // ... and hangs up
        };
        c.wait();
        // The slice that arrive gave up is counted too. Exactly 20 means the wait ended as soon as
        // the carrier fell, though the pause was still on.
        EXPECT_EQ(slices, 20);
        EXPECT_EQ(io::com.tx_ring.count, 0);  // what can never be sent is dropped
        TearDown();
    }
}

TEST_F(SerialDriver, ReadReports227WhenTheCarrierIsGone)
{
    for (bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "UART");
        SetUp();
        run::use_bios_serial = bios;
        io::com_open();
        arrive("k");
        line->carrier = false;
        EXPECT_FALSE(io::com_carrier());
        EXPECT_EQ(io::com_read(), 'k');  // what came first is still read
        EXPECT_EQ(io::com_read(), 227);
        TearDown();
    }
}

TEST_F(SerialDriver, BiosWaySendsAndReadsCharacterByCharacter)
{
    run::use_bios_serial = true;
    io::com_open();
    io::com_send("hi\xFF");
    EXPECT_EQ(line->sent, "hi\xFF");
    arrive("\x13\x0B");  // no pause and no cancel in this way
    ASSERT_TRUE(io::com_char_ready());
    EXPECT_EQ(io::com_read(), 19);
    ASSERT_TRUE(io::com_char_ready());
    EXPECT_EQ(io::com_read(), 11);
    EXPECT_TRUE(io::com_carrier());
}

// In the BIOS way, asking for the carrier also moves a waiting character into the receive ring, so
// the question has a side effect. With "ab" typed, one look stores the 'a' and leaves the 'b' on
// the line.
TEST_F(SerialDriver, BiosCarrierAndTheCharacterWaitingWithIt)
{
    struct Case {
        const char* name;
        bool carrier;
        const char* typed;
        bool want_carrier;
        int want_ring;
    };
    const Case cases[] = {
        {"carrier, nothing typed", true, "", true, 0},
        {"carrier, a key waits", true, "ab", true, 1},  // one character per look
        {"no carrier, nothing typed", false, "", false, 0},
        {"no carrier, a key waits", false, "a", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        run::use_bios_serial = true;
        io::com_open();
        line->type(c.typed);
        line->carrier = c.carrier;
        EXPECT_EQ(io::com_carrier(), c.want_carrier);
        EXPECT_EQ(io::com.rx_ring.count, c.want_ring);
        TearDown();
    }
}

TEST_F(SerialDriver, BiosWayRubsOutEscapeSequencesOnTheSysopScreenWithoutTheMirror)
{
    struct Case {
        const char* name;
        bool mirror;
        std::vector<std::string> sends;
        int back;  // columns the cursor goes back by
    };
    // The cursor goes back by the length of the completed sequences and by nothing for plain text.
    // In the two-sequence case 7 + 4 = 11, and "Hi" is not counted. A sequence split over two
    // sends counts whole, 5 + 2 = 7, so its progress must be kept between calls. When a new escape
    // interrupts one, just the new one's 4 count.
    const Case cases[] = {
        {"clear screen", false, {"\x1b[2J"}, 4},
        {"colour split over two sends", false, {"\x1b[1;3", "1m"}, 7},
        {"plain text", false, {"abc"}, 0},
        {"two sequences in one send", false, {"\x1b[1;31mHi\x1b[0m"}, 11},
        {"an escape restarts an unfinished sequence", false, {"\x1b[1\x1b[2J"}, 4},
        {"each send's sequences", false, {"\x1b[0m", "ab\x1b[K"}, 7},
        {"mirror on", true, {"\x1b[2J"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        run::use_bios_serial = true;
        run::local_display = c.mirror;
        io::com_open();
        // Column 20 leaves space for the longest step back, 11 columns, without meeting the left
        // edge.
        screen::local_goto(20, 5);
        for (const std::string& t : c.sends) io::com_send(t);
        EXPECT_EQ(screen::local_col(), 20 - c.back);
        std::string all;
        for (const std::string& t : c.sends) all += t;
        EXPECT_EQ(line->sent, all);  // the caller gets every byte either way
        TearDown();
    }
}

TEST_F(SerialDriver, BeforeOpenTextStillReachesCom1ByTheBios)
{
    run::use_bios_serial = true;  // as start-up leaves it until the port is opened
    io::com_send("Fatal Error!");
    EXPECT_EQ(line->sent, "Fatal Error!");
}

TEST_F(SerialDriver, DtrDropsAndRisesWithRts)
{
    io::com_open();
    EXPECT_TRUE(line->dtr);
    io::com_lower_dtr();
    EXPECT_FALSE(line->dtr);
    // Lowering DTR must change that bit alone; RTS shares its register with it and has to stay up.
    EXPECT_TRUE(line->rts);
    io::com_raise_dtr();
    EXPECT_TRUE(line->dtr);
    EXPECT_EQ(line->dtr_drops, 1);
}

TEST_F(SerialDriver, PortAboveCom2HasNoCarrierInEitherWay)
{
    for (bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "UART");
        SetUp();
        run::use_bios_serial = bios;
        io::host_config.com_port = 2;  // COM3 in PCBOARD.DAT
        io::com_open();
        EXPECT_TRUE(run::use_bios_serial);
        EXPECT_FALSE(io::com_carrier());
        EXPECT_EQ(io::com_read(), 227);
        io::com_send("lost");
        io::com_lower_dtr();
        io::com_close();
        EXPECT_EQ(line->touches, 0);  // COM1's line is not COM3
        EXPECT_EQ(line->sent, "");
        TearDown();
    }
}

TEST_F(SerialDriver, HangupOrTerminateEndsALocalVisitAtTheNextWait)
{
    for (int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sig);
        SetUp();
        run::local_mode = true;
        run::use_bios_serial = true;
        io::reset_visit();
        io::com_open();  // a LOCAL start has no line whose carrier could drop
        support::give_up_slice();
        EXPECT_FALSE(io::visit_ending);
        raise(sig);                      // the default action would end the door where it stands
        EXPECT_FALSE(io::visit_ending);  // noticed at a wait, not inside the handler
        support::give_up_slice();
        EXPECT_TRUE(io::visit_ending);
        EXPECT_EQ(line->touches, 0);
        io::reset_visit();
        run::local_mode = false;
        pc::reset_line_state();
        TearDown();
    }
}

// The BIOS way asks the line for input at a status call only where the
// answer could have changed: every time while nothing is sent (a prompt), and
// while text goes out once 1 KiB went since the line was last asked, by a
// status or a time slice. A display makes one status call a line.
class BiosAsks : public SerialDriver {
protected:
    void SetUp() override
    {
        SerialDriver::SetUp();
        line->typed_stays_out = true;
        run::use_bios_serial = true;
        io::com_open();
        line->pumps = 0;
    }
    static void send(std::size_t n) { io::com_send(std::string(n, 'x')); }
};

TEST_F(BiosAsks, StatusAsksTheLineEachTimeWhileNothingIsSent)
{
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(io::com_char_ready());
    EXPECT_EQ(line->pumps, 3);
    line->type("y");
    EXPECT_TRUE(io::com_char_ready());
    EXPECT_EQ(io::com_read(), 'y');
}

TEST_F(BiosAsks, WhileTextGoesOutAKeyIsSeenWithinAKilobyte)
{
    EXPECT_FALSE(io::com_char_ready());
    line->type("\x13");
    std::vector<bool> seen;
    std::vector<int> asked;
    for (int n = 0; n < 11; ++n) {
        send(100);
        seen.push_back(io::com_char_ready());
        asked.push_back(line->pumps);
    }
    std::vector<bool> want(11, false);
    want[10] = true;
    EXPECT_EQ(seen, want);
    EXPECT_EQ(asked[9], 1) << "no look for ten lines";
    EXPECT_EQ(line->sent.size(), 1100u);
}

TEST_F(BiosAsks, AnAskFromASliceStartsTheCountAgain)
{
    send(1000);
    EXPECT_FALSE(io::com_char_ready());
    EXPECT_EQ(line->pumps, 0);
    pc::release_time_slice(0);  // a time slice asks the line
    EXPECT_EQ(line->pumps, 1);
    send(100);
    line->type("k");
    EXPECT_FALSE(io::com_char_ready());  // 100 bytes since the slice's ask
    EXPECT_EQ(line->pumps, 1);
    send(1000);
    EXPECT_TRUE(io::com_char_ready());
}

// A text split into pieces near the bottom of the local screen reaches the
// line in order, and a sysop's Ctrl-K taken between two pieces finds the
// pieces before it already sent: it cancels those still queued, not the rest.
TEST_F(SerialDriver, KeyBetweenPiecesOfASplitTextFindsTheEarlierPiecesSent)
{
    static int looks = 0;
    const pc::TerminalLink saved = pc::terminal_link;
    pc::terminal_link.read_keys = [] {
        if (++looks == 3) pc::push_char(11);  // the look before the piece's last character
    };
    io::com_open();
    line->room = 0;  // nothing leaves: what is sent stays queued
    screen::local_goto(1, 23);
    std::string text;
    for (int i = 0; i < 120; ++i) text += static_cast<char>('A' + i % 26);
    looks = 0;
    io::disp(text);
    pc::terminal_link = saved;
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(io::line_count, 2000);
    line->room = std::numeric_limits<std::size_t>::max();
    io::com_drain();
    // The first byte was held for the line; the rest of the first piece was
    // cancelled; from column 80 on everything goes.
    EXPECT_EQ(line->sent, text.substr(0, 1) + text.substr(79));
}

TEST_F(SerialDriver, FullReceiveRingDropsFurtherCharacters)
{
    io::com_open();
    line->type(std::string(io::ring_size + 10, 'r'));
    for (int i = 0; i < 10; ++i) pc::release_time_slice(0);
    io::com_catch_up();
    EXPECT_EQ(io::com.rx_ring.count, io::ring_size);
}

}  // namespace

namespace {

// The whole way: driver, telnet line, a socket to a caller.
TEST(SerialOverTelnet, CallerSeesEscapedBytesAndTypesPlainKeys)
{
    pc::reset_pc();
    pc::set_test_clock(2026, 12, 22, 10, 0, 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pc::attach_line(0, pc::make_line("telnet:fd:" + std::to_string(sv[0]), 0));
    io::com = io::ComPort{};
    run::local_mode = false;
    io::host_config.com_port = 0;
    run::use_bios_serial = false;
    io::com_open();
    io::com_send("A\xFF"
                 "B");
    io::com_drain();
    std::string got;
    char buf[256];
    for (int i = 0; i < 50 && got.find('B') == std::string::npos; ++i) {
        pollfd p{sv[1], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(sv[1], buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
    }
    EXPECT_NE(got.find(std::string("A\xFF\xFF"
                                   "B")),
              std::string::npos);
    const char keys[] = "y\r\0";
    ASSERT_EQ(write(sv[1], keys, 3), 3);
    std::string typed;
    for (int i = 0; i < 200 && typed.size() < 2; ++i)
        if (io::com_char_ready()) typed += static_cast<char>(io::com_read());
        else support::give_up_slice();
    EXPECT_EQ(typed, "y\r");
    close(sv[1]);
    for (int i = 0; i < 200 && io::com_carrier(); ++i) support::give_up_slice();
    EXPECT_FALSE(io::com_carrier());
    EXPECT_EQ(io::com_read(), 227);
    io::com = io::ComPort{};
    run::use_bios_serial = true;
    pc::reset_pc();
    pc::use_real_clock();
    close(sv[0]);
}

}  // namespace
