// The serial port driver over the UART model, with a fake line side.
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
#include "pc/interrupts.h"
#include "pc/pic.h"
#include "pc/slice.h"
#include "pc/transport.h"
#include "pc/uart.h"
#include "support/utils.h"

namespace {

std::function<void()> on_slice;
int slices = 0;
void test_hook()
{
    ++slices;
    if (on_slice) on_slice();
}

class SerialDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::reset_machine();
        pc::reset_line_state();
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
        pc::port_accesses = 0;
    }
    void TearDown() override
    {
        pc::remove_slice_hook(test_hook);
        on_slice = nullptr;
        io::com = io::ComPort{};
        run::use_bios_serial = true;
        pc::reset_machine();
        pc::use_real_clock();
    }
    // The caller's bytes arrive; the next slice brings them in.
    void arrive(std::string_view s)
    {
        line->type(s);
        pc::release_time_slice(0);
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

TEST_F(SerialDriver, OpenInstallsTheHandlerAndCloseRestoresWhatItFound)
{
    pc::InterruptHandler before = pc::get_vector(0x0C);
    pc::port_out(0x3FC, 0x03);  // DTR and RTS, no OUT2
    io::com_open();
    EXPECT_EQ(pc::get_vector(0x0C), &io::com_interrupt);
    EXPECT_EQ(pc::port_in(0x3F9), 0x03);
    EXPECT_EQ(pc::port_in(0x3FC) & 0x0B, 0x0B);
    EXPECT_EQ(pc::port_in(0x21) & 0x10, 0);
    pc::port_out(0x21, pc::port_in(0x21) | 0x01);  // someone masks the timer meanwhile
    io::com_close();
    EXPECT_EQ(pc::get_vector(0x0C), before);
    EXPECT_EQ(pc::port_in(0x3F9), 0x00);
    EXPECT_EQ(pc::port_in(0x3FC), 0x03);
    EXPECT_EQ(pc::port_in(0x21), 0xB8 | 0x01);  // IRQ 4 masked again, the timer bit kept
    EXPECT_TRUE(run::use_bios_serial);
    EXPECT_EQ(io::com.saved_vector, nullptr);
}

TEST_F(SerialDriver, CloseWithoutInterruptOpenTouchesNothingButSwitchesToBios)
{
    io::com_close();
    EXPECT_EQ(pc::port_accesses, 0u);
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
    EXPECT_EQ(pc::port_accesses, 0u);
    EXPECT_EQ(line->sent, "");
}

TEST_F(SerialDriver, TextGoesOutThroughTheInterruptChain)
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
        EXPECT_EQ(total, c.queued - 1 + 255 + 1);  // nothing lost (one sat in THR)
        TearDown();
    }
}

TEST_F(SerialDriver, ReservedValue227NeverArrivesAsAKey)
{
    io::com_open();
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
    EXPECT_EQ(line->sent, "abc");
}

TEST_F(SerialDriver, CtrlSPausesAfterTheCharacterInTheUartAndAnyKeyResumes)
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
    EXPECT_EQ(line->sent, "123");  // the one in THR goes; the ring holds
    arrive("x");
    io::com_drain();
    EXPECT_EQ(line->sent, "12345");
    EXPECT_FALSE(io::com_char_ready());  // the resuming key is not a key
}

TEST_F(SerialDriver, CtrlSIsAKeyWhileAKeyIsAwaited)
{
    io::com_open();
    io::com.xoff_char = 255;
    arrive("\x13");
    EXPECT_FALSE(io::com.xoff_received);
    ASSERT_TRUE(io::com_char_ready());
    EXPECT_EQ(io::com_read(), 19);
    io::com_send("");  // sending sets the pause character back
    EXPECT_EQ(io::com.xoff_char, 19);
}

TEST_F(SerialDriver, CtrlKCancelsQueuedOutputEvenInTheMiddleOfASend)
{
    io::com_open();
    line->room = 0;
    io::com_send("AAAA");  // 'A' sits in THR, "AAA" in the ring
    pc::cli();
    line->type("\x0B");
    pc::uart(0).service_line();  // the request is pending ...
    io::com_send("BCDEF");       // ... and runs at the first sti inside the send
    EXPECT_EQ(queued(), "CDEF");
    EXPECT_EQ(io::line_count, 2000);
    EXPECT_EQ(io::type_ahead.view(), "\r");
    line->room = 100;
    io::com_drain();
    EXPECT_EQ(line->sent, "ACDEF");
    EXPECT_FALSE(io::com_char_ready());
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
        for (int i = 0; i < 11; ++i) io::com_send(std::string(255, 'w'));
        arrive("\x13");  // the caller pauses output ...
        on_slice = [&] {
            if (slices == 20) line->carrier = false;  // ... and hangs up
        };
        c.wait();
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
        pc::InterruptHandler before = pc::get_vector(0x0C);
        io::com_open();
        EXPECT_TRUE(run::use_bios_serial);
        EXPECT_EQ(pc::get_vector(0x0C), before);
        EXPECT_FALSE(io::com_carrier());
        EXPECT_EQ(io::com_read(), 227);
        io::com_send("lost");
        io::com_lower_dtr();
        io::com_close();
        EXPECT_EQ(pc::port_accesses, 0u);  // COM1's chip is not COM3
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
        EXPECT_EQ(pc::port_accesses, 0u);
        io::reset_visit();
        run::local_mode = false;
        pc::reset_line_state();
        TearDown();
    }
}

// The main line's quick transmit and the UART's runs against the chain taken
// byte by byte through the ports and the THRE interrupts: after every step of
// the same traffic, the line, chip, controller, rings and driver state agree.
TEST_F(SerialDriver, QuickTransmitLeavesWhatTheByteByByteChainLeaves)
{
    auto ring_text = [](const io::Ring& r) {
        std::string s;
        for (int i = 0, p = r.tail; i < r.count; ++i, p = p >= io::ring_size ? 1 : p + 1)
            s += static_cast<char>(r.data[p]);
        return s;
    };
    auto state = [&] {
        const pc::Uart& u = pc::uart(0);
        const pc::Pic& pic = pc::pic();
        char regs[200];
        std::snprintf(regs, sizeof regs,
                      "ier %02X lcr %02X mcr %02X lsr %02X msr %02X pending %X irq %d thr %d/%02X | "
                      "pic imr %02X irr %02X isr %02X lines %02X | tx %d+%d rx %d+%d xoff %d/%d",
                      u.ier(), u.lcr(), u.mcr(), u.lsr(), u.msr(), u.pending(), u.irq_line(), u.thr_busy(),
                      u.thr_busy() ? u.thr() : 0, pic.imr, pic.irr, pic.isr, pic.lines, io::com.tx_ring.head,
                      io::com.tx_ring.tail, io::com.rx_ring.head, io::com.rx_ring.tail, io::com.xoff_received,
                      io::com.xoff_char);
        return std::string(regs) + " | queued [" + ring_text(io::com.tx_ring) + "] keys [" +
               ring_text(io::com.rx_ring) + "] lines " + std::to_string(io::line_count) + " ahead [" +
               std::string(io::type_ahead.view()) + "] sent " + std::to_string(line->sent.size()) +
               " bytes, " + std::to_string(std::hash<std::string>{}(line->sent)) + ", ending [" +
               line->sent.substr(line->sent.size() - std::min<std::size_t>(line->sent.size(), 16)) + "]";
    };
    std::string text;  // 3000 bytes of 91 kinds: a wrapped ring shows in what is sent
    for (int i = 0; i < 3000; ++i) text += static_cast<char>(' ' + i % 91);
    auto send_blocks = [&](std::size_t n) {
        for (std::size_t at = 0; at < n; at += 255)
            io::com_send(std::string_view(text).substr(at % 2700, 255));
    };
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    const struct {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"open", [] { io::com_open(); }},
        {"short texts",
         [] {
             io::com_send("Hello");
             io::com_send("\r\n");
             io::com_send("x");
         }},
        {"the ring wraps", [&] { send_blocks(3300); }},
        {"keys between outputs",
         [&] {
             arrive("ab");
             io::com_send("more");
             io::com_read();
         }},
        {"Ctrl-S holds the output, a key resumes it",
         [&] {
             arrive("\x13");
             send_blocks(600);
             pc::release_time_slice(0);
             arrive("r");
             io::com_send("go");
         }},
        {"the far end fills, then takes again",
         [&] {
             line->room = 10;
             send_blocks(500);
             pc::release_time_slice(0);
             line->room = unlimited;
             pc::release_time_slice(0);
             io::com_service();
         }},
        {"Ctrl-K in the middle",
         [&] {
             line->room = 3;
             io::com_send("cancel me");
             arrive("\x0B");
             line->room = unlimited;
             io::com_send("after");
         }},
        {"CTS low, then high",
         [&] {
             line->clear_to_send = false;
             io::com_send("cts");
             pc::release_time_slice(0);
             line->clear_to_send = true;
             io::com_send("!");
         }},
        {"CTS ignored",
         [&] {
             io::host_config.ignore_cts = true;
             line->clear_to_send = false;
             send_blocks(2900);
             line->clear_to_send = true;
             io::host_config.ignore_cts = false;
         }},
        {"interrupts off around a send",
         [] {
             pc::cli();
             io::com_send("cli");
             pc::sti();
             io::com_send("sti");
         }},
        {"a line error waits",
         [&] {
             pc::uart(0).report_line_error(0x08);
             io::com_send("err");
             pc::release_time_slice(0);
         }},
        {"the carrier drops",
         [&] {
             line->carrier = false;
             io::com_send("gone");
             io::com_carrier();
             io::com_drain();
         }},
    };
    const struct {
        const char* name;
        bool quick, runs;
    } ways[] = {{"byte by byte", false, false}, {"UART runs", false, true}, {"quick transmit", true, true}};
    std::vector<std::string> seen[3];
    std::vector<std::uint32_t> interrupts[3];
    std::uint64_t accesses[3] = {};
    for (int w = 0; w < 3; ++w) {
        SetUp();
        io::com_quick_path = ways[w].quick;
        pc::uart_runs = ways[w].runs;
        for (const auto& step : steps) {
            step.act();
            seen[w].push_back(state());
            interrupts[w].push_back(pc::pic().eoi_count);
        }
        accesses[w] = pc::port_accesses;
        io::com_quick_path = true;
        pc::uart_runs = true;
        TearDown();
    }
    for (int w = 1; w < 3; ++w)
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(std::string(ways[w].name) + ", after: " + steps[i].name);
            EXPECT_EQ(seen[w][i], seen[0][i]);
        }
    // The quick steps raise and end the interrupts the runs do. (Byte by byte
    // there may be one more: a first byte out raises THRE where a run the far
    // end stops leaves its last byte in THR.)
    EXPECT_EQ(interrupts[2], interrupts[1]);
    // Each way took its own path: the runs and the quick steps skip register accesses.
    EXPECT_LT(accesses[1], accesses[0]);
    EXPECT_LT(accesses[2], accesses[1]);
}

TEST_F(SerialDriver, FullReceiveRingDropsFurtherCharacters)
{
    io::com_open();
    line->type(std::string(io::ring_size + 10, 'r'));
    for (int i = 0; i < 10; ++i) pc::release_time_slice(0);
    EXPECT_EQ(io::com.rx_ring.count, io::ring_size);
}

}  // namespace

namespace {

// The whole way: driver, UART, telnet line, a socket to a caller.
TEST(SerialOverTelnet, CallerSeesEscapedBytesAndTypesPlainKeys)
{
    pc::reset_machine();
    pc::reset_line_state();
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
    pc::reset_machine();
    pc::reset_line_state();
    pc::use_real_clock();
    close(sv[0]);
}

}  // namespace
