// Line sides over real descriptors: socketpairs and ptys.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pc/clock.h"
#include "pc/com_ports.h"
#include "pc/reset.h"
#include "pc/runtime.h"
#include "pc/slice.h"
#include "pc/transport.h"

namespace {

std::string read_all(int fd, int wait_ms = 200)
{
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) break;
        char buf[8192];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        wait_ms = 50;
    }
    return got;
}

void write_all(int fd, std::string_view s)
{
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// A caller connected to the door over loopback TCP: both ends.
void tcp_pair(int& caller, int& door)
{
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(ls, 1), 0);
    ASSERT_EQ(getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    caller = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    door = accept(ls, nullptr, nullptr);
    ASSERT_GE(door, 0);
    close(ls);
}

std::string take_all(pc::Line& l)
{
    std::string s;
    while (l.waiting()) s += static_cast<char>(l.take());
    return s;
}

// Pumps until `n` bytes are waiting or the line stops bringing any.
void pump_for(pc::Line& l, std::size_t n)
{
    for (int i = 0; i < 200 && l.waiting() < n; ++i) {
        l.pump();
        if (l.waiting() >= n) break;
        pollfd p{l.input_fd(), POLLIN, 0};
        poll(&p, 1, 10);
    }
}

class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::reset_line_state();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override
    {
        line.reset();
        close(sv[0]);
        if (sv[1] >= 0) close(sv[1]);
        pc::reset_line_state();
    }
    void open(std::string_view kind) { line = pc::make_line(std::string(kind) + std::to_string(sv[0]), 0); }
    int sv[2] = {-1, -1};  // [0] the door's end, [1] the caller's
    std::unique_ptr<pc::Line> line;
};

TEST_F(LineTest, TelnetAnnouncesEchoSgaAndBinary)
{
    open("telnet:fd:");
    std::string got = read_all(sv[1]);
    const std::string want[] = {"\xFF\xFB\x01", "\xFF\xFB\x03", "\xFF\xFB\x00", "\xFF\xFD\x00"};
    for (const auto& w : want) EXPECT_NE(got.find(w), std::string::npos) << "missing option";
}

TEST_F(LineTest, TelnetEscapesIacOutAndUnescapesItIn)
{
    open("telnet:fd:");
    read_all(sv[1]);
    const std::uint8_t out[] = {'a', 0xFF, 'b', 0xE3};
    line->send(out, sizeof out);
    line->flush();
    EXPECT_EQ(read_all(sv[1]), std::string("a\xFF\xFF"
                                           "b\xE3"));
    for (std::uint8_t c : out) line->send(&c, 1);  // one at a time, as the UART hands them
    line->flush();
    EXPECT_EQ(read_all(sv[1]), std::string("a\xFF\xFF"
                                           "b\xE3"));

    write_all(sv[1], std::string("x\xFF\xFFy", 4));
    pump_for(*line, 3);
    EXPECT_EQ(take_all(*line), std::string("x\xFFy"));
}

TEST_F(LineTest, TelnetBareCrGoesAsCrNulUnlessBinaryIsAgreed)
{
    struct Case {
        const char* name;
        std::string answer;  // the client's reply to WILL BINARY
        std::vector<std::string> sends;
        std::string want;
    };
    const std::string text_out = "a\rb\r\nc\r";
    const Case cases[] = {
        {"binary agreed", std::string("\xFF\xFD\x00", 3), {text_out}, text_out},
        {"binary refused", std::string("\xFF\xFE\x00", 3), {text_out}, std::string("a\r\0b\r\nc\r", 8)},
        {"no answer yet", "", {text_out}, std::string("a\r\0b\r\nc\r", 8)},
        {"CR ends one send",
         std::string("\xFF\xFE\x00", 3),
         {"x\r", "y\r", "\n"},
         std::string("x\r\0y\r\n", 6)},
        {"IAC still doubled", std::string("\xFF\xFE\x00", 3), {"\r\xFF"}, std::string("\r\0\xFF\xFF", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        open("telnet:fd:");
        read_all(sv[1]);
        write_all(sv[1], c.answer + "k");  // a key after it shows the answer was taken
        pump_for(*line, 1);
        EXPECT_EQ(take_all(*line), "k");
        std::string got;
        for (const std::string& t : c.sends) {
            for (char ch : t) {  // one byte at a time, as the UART hands them over
                auto b = static_cast<std::uint8_t>(ch);
                line->send(&b, 1);
            }
            line->flush();
            got += read_all(sv[1]);
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(LineTest, TelnetInputLosesNegotiationAndFoldsCrNulAndCrLf)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"option answers",
         std::string("A\xFF\xFD\x01"
                     "B\xFF\xFC\x18"
                     "C",
                     9),
         "ABC"},
        {"sub-negotiation",
         std::string("D\xFF\xFA\x18\x00VT100\xFF\xF0"
                     "E",
                     13),
         "DE"},
        {"CR NUL",
         std::string("1\r\0"
                     "2",
                     4),
         "1\r2"},
        {"CR LF", "3\r\n4", "3\r4"},
        {"bare LF stays", "5\n6", "5\n6"},
    };
    open("telnet:fd:");
    read_all(sv[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(sv[1], c.in);
        pump_for(*line, c.want.size());
        EXPECT_EQ(take_all(*line), c.want);
    }
}

// A sub-negotiation holds 512 bytes (its option included); past them it is
// dropped unheard and the caller's bytes are data again, so one never
// closed cannot swallow every later key.
TEST_F(LineTest, TelnetSubNegotiationIsDroppedPastItsBound)
{
    const std::string sb_ttype("\xFF\xFA\x18\x00", 4);  // TTYPE IS
    struct Case {
        const char* name;
        std::string in;
        std::string want;
        bool heard;  // the terminal type was taken from it
    };
    const Case cases[] = {
        {"512 bytes, then closed", sb_ttype + std::string(510, 'x') + "\xFF\xF0" + "k", "k", true},
        {"never closed", sb_ttype + std::string(510, 'x') + "keys", "keys", false},
        {"an escaped 255 past the bound", sb_ttype + std::string(510, 'x') + "\xFF\xFF" + "k",
         "\xFF" "k", false},
        {"20000 bytes, then closed", sb_ttype + std::string(20000, 'x') + "\xFF\xF0" + "G",
         std::string(20000 - 510, 'x') + "G", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        open("telnet:fd:");
        read_all(sv[1]);
        line->ask_terminal(true);
        read_all(sv[1]);
        std::thread writer([&] { write_all(sv[1], c.in); });
        std::string got;
        for (int i = 0; i < 300 && got.size() < c.want.size(); ++i) {
            pump_for(*line, 1);
            got += take_all(*line);
        }
        writer.join();
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(!line->terminal_type().empty(), c.heard);
        if (c.heard) continue;
        // What was cut told nothing, and the next sub-negotiation is read whole.
        write_all(sv[1], sb_ttype + "ANSI\xFF\xF0" + "z");
        pump_for(*line, 1);
        EXPECT_EQ(take_all(*line), "z");
        EXPECT_EQ(line->terminal_type(), "ANSI");
    }
}

// Counts the 3-byte "IAC verb option" commands in what the door sent.
std::size_t count_command(const std::string& got, std::string_view cmd)
{
    std::size_t n = 0;
    for (std::size_t at = got.find(cmd); at != std::string::npos; at = got.find(cmd, at + cmd.size())) ++n;
    return n;
}

TEST_F(LineTest, TelnetAnswersARequestOnlyWhenTheOptionChanges)
{
    struct Case {
        const char* name;
        std::string request;  // sent 200 times in a row
        std::string answer;   // the door's one answer
    };
    const Case cases[] = {
        {"WILL of a refused option", "\xFF\xFB\x63", "\xFF\xFE\x63"},
        {"DO of a refused option", "\xFF\xFD\x63", "\xFF\xFC\x63"},
        {"WILL ECHO (the caller must not echo)", "\xFF\xFB\x01", "\xFF\xFE\x01"},
        {"WILL SGA (taken once)", "\xFF\xFB\x03", "\xFF\xFD\x03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        open("telnet:fd:");
        read_all(sv[1]);
        std::string flood;
        for (int i = 0; i < 200; ++i) flood += c.request;
        write_all(sv[1], flood + "k");
        pump_for(*line, 1);
        EXPECT_EQ(take_all(*line), "k");
        line->flush();
        std::string got = read_all(sv[1]);
        EXPECT_EQ(count_command(got, c.answer), 1u);
        EXPECT_EQ(got.size(), 3u);
    }

    // A request that does change the state is answered each time.
    TearDown();
    SetUp();
    open("telnet:fd:");
    read_all(sv[1]);
    // DO takes the door's offer; then each DONT and DO turns ECHO off or on.
    write_all(sv[1], std::string("\xFF\xFD\x01\xFF\xFE\x01\xFF\xFD\x01\xFF\xFE\x01", 12) + "k");
    pump_for(*line, 1);
    EXPECT_EQ(take_all(*line), "k");
    line->flush();
    EXPECT_EQ(read_all(sv[1]), std::string("\xFF\xFC\x01\xFF\xFB\x01\xFF\xFC\x01", 9));
}

TEST_F(LineTest, TelnetReadsTheWindowSizeAndTerminalTypeItAsksFor)
{
    open("telnet:fd:");
    read_all(sv[1]);
    // The window size a client offers on its own is taken.
    write_all(sv[1], std::string("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0k", 13));
    pump_for(*line, 1);
    EXPECT_EQ(take_all(*line), "k");
    line->flush();
    EXPECT_EQ(read_all(sv[1]), std::string("\xFF\xFD\x1F", 3));
    EXPECT_EQ(line->window_cols(), 80);
    EXPECT_EQ(line->window_rows(), 25);

    line->ask_terminal(true);
    EXPECT_EQ(read_all(sv[1]), std::string("\xFF\xFD\x18", 3));  // DO TTYPE; NAWS is known
    EXPECT_TRUE(line->terminal_answers_pending());
    write_all(sv[1], std::string("\xFF\xFB\x18k", 4));
    pump_for(*line, 1);
    EXPECT_EQ(take_all(*line), "k");
    line->flush();
    EXPECT_EQ(read_all(sv[1]), std::string("\xFF\xFA\x18\x01\xFF\xF0", 6));  // SEND
    EXPECT_TRUE(line->terminal_answers_pending());
    // A resize (255 columns doubles its IAC), then the type, named oddly.
    write_all(sv[1], std::string("\xFF\xFA\x1F\x00\xFF\xFF\x00\x10\xFF\xF0"
                                 "\xFF\xFA\x18\x00xterm\x1b[2J-256color\xFF\xF0k",
                                 35));
    pump_for(*line, 1);
    EXPECT_EQ(take_all(*line), "k");
    EXPECT_FALSE(line->terminal_answers_pending());
    EXPECT_EQ(line->terminal_type(), "XTERM[2J-256COLOR");
    EXPECT_EQ(line->window_cols(), 255);
    EXPECT_EQ(line->window_rows(), 16);

    // A client that refuses leaves nothing pending.
    TearDown();
    SetUp();
    open("telnet:fd:");
    read_all(sv[1]);
    line->ask_terminal(true);
    EXPECT_EQ(read_all(sv[1]), std::string("\xFF\xFD\x1F\xFF\xFD\x18", 6));
    write_all(sv[1], std::string("\xFF\xFC\x1F\xFF\xFC\x18k", 7));
    pump_for(*line, 1);
    EXPECT_EQ(take_all(*line), "k");
    EXPECT_FALSE(line->terminal_answers_pending());
    EXPECT_EQ(line->window_cols(), 0);
    EXPECT_EQ(line->terminal_type(), "");
}

// A caller who negotiates without end and never reads: the line holds a
// bounded backlog, then stops reading until the caller reads again.
TEST_F(LineTest, TelnetCallerWhoNeverReadsIsNotReadWithoutBound)
{
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    open("telnet:fd:");
    // Each pair turns ECHO off and on again: every request is a real change.
    std::string pairs;
    for (int i = 0; i < 1000; ++i) pairs += std::string("\xFF\xFE\x01\xFF\xFD\x01", 6);
    std::size_t sent = 0;
    for (int round = 0; round < 2000; ++round) {
        ssize_t w = ::send(sv[1], pairs.data(), pairs.size(), MSG_DONTWAIT);
        if (w > 0) sent += static_cast<std::size_t>(w);
        line->pump();
        line->flush();
        if (!line->wants_input() && w <= 0) break;
    }
    EXPECT_FALSE(line->wants_input()) << "the line kept reading a caller who reads nothing";
    EXPECT_LT(sent, std::size_t{4} << 20);
    // Once the caller reads, the door reads again.
    read_all(sv[1], 50);
    line->pump();
    EXPECT_TRUE(line->wants_input());
}

TEST_F(LineTest, RawLineDropsTheNulOfCrNul)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // what arrives, read by read
        std::string want;
    };
    const Case cases[] = {
        {"CR NUL", {std::string("a\r\0b", 4)}, "a\rb"},
        {"NUL in the next read", {"a\r", std::string("\0b", 2)}, "a\rb"},
        {"only the first NUL", {std::string("\r\0\0", 3)}, std::string("\r\0", 2)},
        {"NUL elsewhere stays", {std::string("\0x\0", 3)}, std::string("\0x\0", 3)},
        {"CR LF stays", {"\r\n"}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        open("fd:");
        std::string got;
        for (const std::string& r : c.reads) {
            write_all(sv[1], r);
            pump_for(*line, 1);
            got += take_all(*line);
        }
        EXPECT_EQ(got, c.want);
    }
}

// Two looks at the input may share one answer only with nothing sent between
// them, and never three: a key is not held back past the next output, nor
// past the look after next.
TEST_F(LineTest, KeyIsSeenAtTheNextLookAfterOutputOrTheOneAfterThat)
{
    open("fd:");
    auto arrived = [&] {
        pollfd p{sv[0], POLLIN, 0};
        return poll(&p, 1, 1000) == 1;
    };
    line->pump();  // nothing there yet
    write_all(sv[1], "a");
    ASSERT_TRUE(arrived());
    const std::uint8_t c = 'x';
    line->send(&c, 1);
    line->pump();
    EXPECT_EQ(take_all(*line), "a") << "output went out since the last look";
    line->pump();  // nothing there
    write_all(sv[1], "b");
    ASSERT_TRUE(arrived());
    line->pump();
    line->pump();
    EXPECT_EQ(take_all(*line), "b") << "a loop that only looks must still read";
}

TEST_F(LineTest, OutputIsBatchedUntilFlush)
{
    open("fd:");
    for (int i = 0; i < 100; ++i) {
        std::uint8_t c = static_cast<std::uint8_t>('0' + i % 10);
        ASSERT_EQ(line->send(&c, 1), 1u);
    }
    EXPECT_TRUE(line->output_pending());
    EXPECT_EQ(read_all(sv[1], 20), "");  // nothing written per byte
    line->flush();
    EXPECT_EQ(read_all(sv[1]).size(), 100u);
}

TEST_F(LineTest, FullBatchGoesOutAndSlowCallerHoldsTheRest)
{
    open("fd:");
    std::string big(1 << 20, 'q');  // more than the socket buffer and the batch
    std::size_t taken = line->send(reinterpret_cast<const std::uint8_t*>(big.data()), big.size());
    EXPECT_LT(taken, big.size());  // the far end does not read: the line refuses the rest
    EXPECT_GT(taken, pc::line_batch);
    EXPECT_FALSE(line->can_send());
    std::string got = read_all(sv[1]);
    line->flush();
    got += read_all(sv[1]);
    EXPECT_EQ(got.size(), taken);
}

// On TCP a batch that filled goes out with more to follow; whatever the
// kernel was left holding reaches the caller with the next plain flush.
TEST(LineTcp, FullBatchesReachTheCallerWholeAtTheNextFlush)
{
    pc::reset_line_state();
    int caller = -1, door = -1;
    ASSERT_NO_FATAL_FAILURE(tcp_pair(caller, door));
    pc::set_no_delay(door);
    {
        auto line = pc::make_line("fd:" + std::to_string(door), 0);
        std::string sent;
        for (int i = 0; sent.size() < 3 * pc::line_batch + 100; ++i) {
            std::string piece = "piece " + std::to_string(i) + " of the screen\r\n";
            // Runs and single bytes, as the chip hands them over.
            std::size_t k = i % 3 ? line->send(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size())
                                  : 0;
            for (; k < piece.size(); ++k) ASSERT_EQ(line->send(reinterpret_cast<const std::uint8_t*>(&piece[k]), 1), 1u);
            sent += piece;
        }
        EXPECT_TRUE(line->output_pending());  // the batch holds the tail until a flush
        line->flush();
        EXPECT_FALSE(line->output_pending());
        std::string got = read_all(caller);
        EXPECT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "bytes lost or out of order";
    }
    close(caller);
    close(door);
}

TEST_F(LineTest, ClosedSocketDropsCarrier)
{
    open("fd:");
    EXPECT_TRUE(line->dcd());
    write_all(sv[1], "k");
    close(sv[1]);
    sv[1] = -1;
    pump_for(*line, 1);
    EXPECT_EQ(take_all(*line), "k");  // what came before the hang-up is kept
    line->pump();
    EXPECT_FALSE(line->dcd());
    EXPECT_TRUE(pc::line_gone());
    EXPECT_FALSE(pc::finish_now());
    std::uint8_t c = 'z';
    EXPECT_EQ(line->send(&c, 1), 1u);  // taken and dropped, no SIGPIPE
}

// A TCP caller's hang-up leaves its socket readable for ever (end of file):
// once the line has seen it, the slice must stop waking for it, or the
// door spins through the carrier grace.
TEST(LineWait, HungUpCallerIsNoLongerWaitedOn)
{
    for (const char* kind : {"fd:", "telnet:fd:"}) {
        SCOPED_TRACE(kind);
        pc::reset_pc();
        pc::reset_line_state();
        pc::set_test_clock(2026, 12, 24, 10, 0, 0);  // slices do not block
        int caller = -1, door = -1;
        ASSERT_NO_FATAL_FAILURE(tcp_pair(caller, door));
        pc::attach_line(0, pc::make_line(kind + std::to_string(door), 0));
        read_all(caller, 100);  // a telnet line's own announcements

        write_all(caller, "k");
        pc::release_time_slice();
        EXPECT_TRUE(pc::wait_fd_events(door) & POLLIN);  // a live caller wakes the slice
        EXPECT_EQ(pc::com_line(0)->waiting(), 1u) << "the slice brought the byte in";
        close(caller);
        for (int i = 0; i < 20 && pc::com_line(0)->dcd(); ++i) {
            pollfd p{door, POLLIN, 0};
            poll(&p, 1, 100);
            pc::release_time_slice();
        }
        EXPECT_FALSE(pc::com_line(0)->dcd());
        for (int i = 0; i < 3; ++i) {
            pc::release_time_slice();
            EXPECT_EQ(pc::wait_fd_events(door), 0) << "slice " << i;
        }
        pc::reset_pc();
        pc::use_real_clock();
        pc::reset_line_state();
        close(door);
    }
}

TEST_F(LineTest, LoweringDtrHangsUpTheSocketAfterTheLastWords)
{
    open("fd:");
    const std::uint8_t bye[] = {'b', 'y', 'e'};
    line->send(bye, 3);
    line->set_dtr(false);
    EXPECT_EQ(read_all(sv[1]), "bye");
    char c;
    EXPECT_EQ(read(sv[1], &c, 1), 0);  // shut down for the caller
    EXPECT_FALSE(line->dcd());
    line->set_dtr(true);
    EXPECT_FALSE(line->dcd());  // the call does not come back
}

TEST_F(LineTest, HangupAndTerminateSignalsDropCarrier)
{
    open("fd:");
    ASSERT_TRUE(line->dcd());
    raise(SIGHUP);
    EXPECT_FALSE(line->dcd());
    EXPECT_TRUE(pc::line_gone());
    EXPECT_FALSE(pc::finish_now());
    pc::reset_line_state();
    ASSERT_TRUE(line->dcd());
    raise(SIGTERM);
    EXPECT_FALSE(line->dcd());
    EXPECT_TRUE(pc::finish_now());
}

// Whatever drops the carrier shows at the very next look at DCD, CTS kept;
// a signal forgotten brings the carrier back.
TEST_F(LineTest, CarrierDropShowsAtTheNextLook)
{
    const struct {
        const char* name;
        std::function<void()> drop;
    } drops[] = {
        {"SIGHUP", [] { raise(SIGHUP); }},
        {"SIGTERM", [] { raise(SIGTERM); }},
        {"the caller hangs up",
         [this] {
             close(sv[1]);
             sv[1] = -1;
             for (int i = 0; i < 50 && pc::com_line(0)->dcd(); ++i) {
                 pollfd p{sv[0], POLLIN, 0};
                 poll(&p, 1, 10);
                 pc::com_line(0)->pump();
             }
         }},
        {"DTR lowered", [] { pc::com_line(0)->set_dtr(false); }},
    };
    for (const char* kind : {"fd:", "telnet:fd:"})
        for (const auto& d : drops) {
            SCOPED_TRACE(std::string(kind) + " " + d.name);
            TearDown();
            SetUp();
            pc::reset_pc();
            pc::attach_line(0, pc::make_line(kind + std::to_string(sv[0]), 0));
            pc::Line* l = pc::com_line(0);
            EXPECT_TRUE(l->dcd());
            EXPECT_TRUE(l->dcd());
            d.drop();
            EXPECT_FALSE(l->dcd()) << "DCD down at once";
            EXPECT_TRUE(l->cts());
            EXPECT_FALSE(l->dcd());
            if (d.name[0] == 'S') {
                pc::reset_line_state();  // the signal forgotten: the carrier is back
                EXPECT_TRUE(l->dcd());
            }
            pc::reset_pc();
        }
}

// A line over descriptors keeps its answer for the slice's wait current
// after each change of its own: the batch filling and going, input coming
// and taken, the caller gone, the door hanging up.
TEST_F(LineTest, WaitHintFollowsEveryChangeOfTheLine)
{
    const std::string big(5000, 'b');
    auto send = [this](std::string_view s) {
        std::size_t done = 0;
        for (int i = 0; i < 100 && done < s.size(); ++i)
            done += line->send(reinterpret_cast<const std::uint8_t*>(s.data()) + done, s.size() - done);
    };
    const struct {
        const char* name;
        std::function<void()> act;
        int wanted;  // -1: whatever wait_wanted says
    } steps[] = {
        {"fresh", [] {}, -1},
        {"one byte", [&] { send("x"); }, 3},
        {"a run", [&] { send("hello, caller"); }, 3},
        {"flushed", [this] { line->flush(); }, 2},
        {"more than a batch", [&] { send(big); }, 3},
        {"the caller reads, flushed",
         [this] {
             read_all(sv[1], 20);
             line->flush();
             read_all(sv[1], 20);
         },
         -1},
        {"keys arrive",
         [this] {
             write_all(sv[1], "keys");
             pump_for(*line, 4);
         },
         -1},
        {"one taken", [this] { line->take(); }, -1},
        {"all taken", [this] { take_all(*line); }, -1},
        {"input fills",
         [this] {
             write_all(sv[1], std::string(pc::line_inbuf + 100, 'k'));
             pump_for(*line, pc::line_inbuf);
         },
         -1},
        {"one taken from full input", [this] { line->take(); }, -1},
        {"a run after input", [&] { send("abc"); }, -1},
        {"the caller hangs up",
         [this] {
             close(sv[1]);
             sv[1] = -1;
             take_all(*line);
             for (int i = 0; i < 50 && line->dcd(); ++i) {
                 line->pump();
                 pollfd p{sv[0], POLLIN, 0};
                 poll(&p, 1, 10);
             }
         },
         0},
        {"sent to no one", [&] { send("lost"); }, 0},
    };
    for (const char* kind : {"fd:", "telnet:fd:"}) {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        open(kind);
        for (const auto& st : steps) {
            SCOPED_TRACE(st.name);
            st.act();
            EXPECT_EQ(line->wait_hint(), line->wait_wanted());
            if (st.wanted >= 0) {
                EXPECT_EQ(line->wait_wanted(), st.wanted);
            }
        }
    }
    // Hanging up by DTR.
    TearDown();
    SetUp();
    open("fd:");
    send("bye");
    EXPECT_EQ(line->wait_hint(), 3);
    line->set_dtr(false);
    EXPECT_EQ(line->wait_hint(), line->wait_wanted());
    EXPECT_EQ(line->wait_hint(), 0);
}

TEST(LineSettings, BadSettingsAreRefusedWithAReason)
{
    const char* bad[] = {"fd:",      "fd:x",         "fd:999", "telnet:/dev/ttyS0",
                         "listen:0", "listen:99999", "serial", "/nonexistent/tty"};
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        EXPECT_THROW(pc::make_line(s, 0), std::runtime_error);
    }
}

TEST(LineSettings, UnsetMeansStdio)
{
    unsetenv("TAV_COM2");
    EXPECT_EQ(pc::line_setting(1), "stdio");
    EXPECT_TRUE(pc::line_is_stdio(1));
    setenv("TAV_COM2", "telnet:fd:3", 1);
    EXPECT_EQ(pc::line_setting(1), "telnet:fd:3");
    EXPECT_FALSE(pc::line_is_stdio(1));
    unsetenv("TAV_COM2");
}

TEST(LineListen, WaitsForOneCallerOnLoopback)
{
    pc::reset_line_state();
    // A port the kernel just gave out, not one another program may hold.
    int port = 0;
    {
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        port = ntohs(sa.sin_port);
        close(probe);
    }
    std::string got;
    std::thread caller([&] {
        for (int i = 0; i < 200; ++i) {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<std::uint16_t>(port));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
                write_all(s, "hi");
                got = read_all(s, 2000);
                close(s);
                return;
            }
            close(s);
            usleep(10000);  // the door is not listening yet; try again
        }
    });
    auto line = pc::make_line("listen:" + std::to_string(port), 0);
    pump_for(*line, 2);
    EXPECT_EQ(take_all(*line), "hi");
    const std::uint8_t w[] = {'o', 'k'};
    line->send(w, 2);
    line->set_dtr(false);
    caller.join();
    EXPECT_EQ(got, "ok");
}

// A pty on stdin goes raw for the visit and back as it was on the way out.
TEST(LineTty, StdioTerminalGoesRawAndIsRestored)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        dup2(slave, 1);
        termios before{};
        tcgetattr(0, &before);
        int fails = 0;
        {
            auto line = pc::make_line("stdio", 0);
            termios raw{};
            tcgetattr(0, &raw);
            if (raw.c_lflag & (ECHO | ICANON | ISIG)) fails |= 1;
            if (raw.c_iflag & (IXON | ICRNL)) fails |= 2;
            if (raw.c_oflag & OPOST) fails |= 4;
            if (cfgetospeed(&raw) != cfgetospeed(&before)) fails |= 8;
            pc::run_shutdown();
        }
        termios after{};
        tcgetattr(0, &after);
        if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag ||
            after.c_oflag != before.c_oflag)
            fails |= 16;
        _exit(fails);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    close(slave);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "bits: 1 lflag, 2 iflag, 4 oflag, 8 speed, 16 not restored";
}

TEST(LineDevice, SerialDeviceGoesRawAtItsOwnSpeedAndIsRestored)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios set{};
    tcgetattr(slave, &set);
    cfsetispeed(&set, B2400);
    cfsetospeed(&set, B2400);
    tcsetattr(slave, TCSANOW, &set);
    pid_t pid = fork();
    if (pid == 0) {
        int fails = 0;
        {
            auto line = pc::make_line(ptsname(master), 0);
            termios raw{};
            tcgetattr(slave, &raw);
            if (raw.c_lflag & (ECHO | ICANON | ISIG)) fails |= 1;
            if (raw.c_iflag & (IXON | ICRNL)) fails |= 2;
            if (cfgetospeed(&raw) != B2400) fails |= 4;
            if (!(raw.c_cflag & CLOCAL)) fails |= 8;
            write(master, "m", 1);
            for (int i = 0; i < 100 && !line->waiting(); ++i) {
                line->pump();
                usleep(1000);
            }
            if (line->waiting() != 1 || line->take() != 'm') fails |= 16;
            if (!line->dcd() || !line->cts()) fails |= 64;  // a pty has no modem lines: wired
            pc::run_shutdown();
        }
        termios after{};
        tcgetattr(slave, &after);
        if (after.c_lflag != set.c_lflag) fails |= 32;
        _exit(fails);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    close(slave);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0)
        << "bits: 1 lflag, 2 iflag, 4 speed, 8 clocal, 16 read, 32 restore, 64 carrier";
}

// A modem hangs up as DTR drops: what the door sent must have left first,
// even when the far end takes it slowly.
TEST(LineDevice, DtrDropWaitsForTheLastWordsToLeave)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        int fails = 0;
        std::size_t taken = 0;
        {
            auto line = pc::make_line(ptsname(master), 0);
            close(slave);
            std::string words(1 << 20, 'w');  // more than the pty and the batch hold
            taken = line->send(reinterpret_cast<const std::uint8_t*>(words.data()), words.size());
            if (!line->output_pending()) fails |= 1;  // nothing left to wait for: no test
            line->set_dtr(false);
            if (line->output_pending()) fails |= 2;
            pc::run_shutdown();
        }
        ssize_t w = write(report[1], &taken, sizeof taken);
        (void)w;
        _exit(fails);
    }
    close(report[1]);
    close(slave);
    usleep(200000);  // the caller's end reads late, and then slowly
    std::size_t got = 0;
    for (;;) {
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO: the door's end is closed
        got += static_cast<std::size_t>(n);
    }
    std::size_t taken = 0;
    ASSERT_EQ(read(report[0], &taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    close(report[0]);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "bits: 1 nothing batched, 2 batch left at the hang-up";
    EXPECT_EQ(got, taken);
}

TEST(LineTty, PtyHangupDropsCarrier)
{
    pc::reset_line_state();
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    auto line = pc::make_line("fd:" + std::to_string(slave), 0);
    EXPECT_TRUE(line->dcd());
    close(master);
    line->pump();
    EXPECT_FALSE(line->dcd());
    line.reset();
    close(slave);
    pc::reset_line_state();
}

}  // namespace
