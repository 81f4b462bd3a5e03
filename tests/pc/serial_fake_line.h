// A line side that tests fill and read by hand.
#pragma once

#include <deque>
#include <limits>
#include <string>

#include "pc/transport.h"

// Bytes sent land in `sent` at once, so flush and pump have nothing to do; tests set the modem
// lines through the fields.
struct FakeLine : pc::Line {
    std::string sent;
    std::deque<std::uint8_t> incoming;
    bool carrier = true;
    bool clear_to_send = true;
    bool dtr = true, rts = true;  // as the host left them
    int dtr_drops = 0;
    std::size_t room = std::numeric_limits<std::size_t>::max();  // bytes the far end still takes

    std::size_t send(const std::uint8_t* d, std::size_t n) override
    {
        std::size_t k = std::min(n, room);
        sent.append(reinterpret_cast<const char*>(d), k);
        // The maximum means no limit and is not counted down. With room 3, sending 5 bytes takes
        // 3, and can_send is then false.
        if (room != std::numeric_limits<std::size_t>::max()) room -= k;
        return k;
    }
    bool can_send() override { return room > 0; }
    void flush() override {}
    bool output_pending() const override { return false; }
    std::size_t waiting() const override { return incoming.size(); }
    std::uint8_t take() override
    {
        // Needs a byte queued: check waiting() first, as front() on an empty deque is undefined.
        std::uint8_t c = incoming.front();
        incoming.pop_front();
        return c;
    }
    void pump() override {}
    void set_dtr(bool on) override
    {
        // Counts only the change from on to off; lowering it twice in a row counts once.
        if (dtr && !on) ++dtr_drops;
        dtr = on;
    }
    void set_rts(bool on) override { rts = on; }
    bool dcd() override { return carrier; }
    bool cts() override { return clear_to_send; }
    int input_fd() const override { return -1; }
    int output_fd() const override { return -1; }

    void type(std::string_view s)
    {
        for (char c : s) incoming.push_back(static_cast<std::uint8_t>(c));
    }
};
