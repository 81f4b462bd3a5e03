// The BIOS serial service's status call and when it asks the line for input.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios_serial.h"
#include "pc/reset.h"
#include "pc/uart.h"

namespace {

// A line whose keys come in only when it is asked (as a socket's do).
struct Far {
    std::deque<std::uint8_t> typed;  // sent by the caller, not yet asked for
    std::deque<std::uint8_t> ready;  // taken in by the last ask
    int asks = 0;
    std::string received;
};
Far far;

class AskedLine : public pc::Line {
public:
    std::size_t send(const std::uint8_t* data, std::size_t n) override
    {
        far.received.append(reinterpret_cast<const char*>(data), n);
        return n;
    }
    bool can_send() override { return true; }
    void flush() override {}
    bool output_pending() const override { return false; }
    std::size_t waiting() const override { return far.ready.size(); }
    std::uint8_t take() override
    {
        std::uint8_t c = far.ready.front();
        far.ready.pop_front();
        return c;
    }
    void pump() override
    {
        ++far.asks;
        while (!far.typed.empty()) {
            far.ready.push_back(far.typed.front());
            far.typed.pop_front();
        }
    }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    bool dcd() override { return true; }
    bool cts() override { return true; }
    int input_fd() const override { return -1; }
    int output_fd() const override { return -1; }
};

class BiosSerial : public ::testing::Test {
protected:
    void SetUp() override
    {
        far = Far{};
        pc::reset_pc();
        pc::attach_line(0, std::make_unique<AskedLine>());
        far.asks = 0;
    }
    static bool key_seen() { return (pc::int14(3, 0, 0) >> 8) & 0x01; }
    static void send(std::size_t n)
    {
        std::string t(n, 'x');
        pc::bios_com_send_text(0, reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    }
};

TEST_F(BiosSerial, StatusAsksTheLineEachTimeWhileNothingIsSent)
{
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(key_seen());
    EXPECT_EQ(far.asks, 3);
    far.typed.push_back('y');
    EXPECT_TRUE(key_seen());
    EXPECT_EQ(pc::int14(2, 0, 0) & 0xFF, 'y');
}

TEST_F(BiosSerial, WhileTextGoesOutAKeyIsSeenWithinAKilobyte)
{
    EXPECT_FALSE(key_seen());
    far.typed.push_back(19);  // Ctrl-S
    // One status call per 100-byte line, as a display makes them: the key
    // comes in once 1,024 bytes went out since the line was last asked.
    std::vector<bool> seen;
    for (int line = 0; line < 11; ++line) {
        send(100);
        seen.push_back(key_seen());
    }
    std::vector<bool> want(11, false);
    want[10] = true;
    EXPECT_EQ(seen, want);
    EXPECT_EQ(far.asks, 2);
    EXPECT_EQ(far.received.size(), 1100u);
}

TEST_F(BiosSerial, AnAskFromASliceStartsTheCountAgain)
{
    send(1000);
    EXPECT_FALSE(key_seen());
    EXPECT_EQ(far.asks, 0);
    pc::service_lines();  // a time slice asks the line
    EXPECT_EQ(far.asks, 1);
    send(100);
    far.typed.push_back('k');
    EXPECT_FALSE(key_seen());  // 100 bytes since the slice's ask
    EXPECT_EQ(far.asks, 1);
    send(1000);
    EXPECT_TRUE(key_seen());
    EXPECT_EQ(far.asks, 2);
}

}  // namespace
