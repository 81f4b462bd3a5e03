// A line side that tests fill and read by hand.
#pragma once

#include <deque>
#include <limits>
#include <string>

#include "pc/transport.h"

struct FakeLine : pc::Line {
    std::string sent;
    std::deque<std::uint8_t> incoming;
    bool carrier = true;
    bool clear_to_send = true;
    bool dtr = true, rts = true;  // as the host left them
    int dtr_drops = 0;
    std::size_t room = std::numeric_limits<std::size_t>::max();  // bytes the far end still takes
    mutable int touches = 0;  // every look at or change of the line but the slice's pump
    // Typed bytes come in only when the line is asked (pump), as a socket's do.
    bool typed_stays_out = false;
    std::deque<std::uint8_t> typed;
    int pumps = 0;


    std::size_t send(const std::uint8_t* d, std::size_t n) override
    {
        ++touches;
        std::size_t k = std::min(n, room);
        sent.append(reinterpret_cast<const char*>(d), k);
        if (room != std::numeric_limits<std::size_t>::max()) room -= k;
        return k;
    }
    bool can_send() override { return ++touches, room > 0; }
    void flush() override {}
    bool output_pending() const override { return false; }
    std::size_t waiting() const override { return ++touches, incoming.size(); }
    std::uint8_t take() override
    {
        ++touches;
        std::uint8_t c = incoming.front();
        incoming.pop_front();
        return c;
    }
    void pump() override
    {
        ++pumps;
        for (; !typed.empty(); typed.pop_front()) incoming.push_back(typed.front());
    }
    void set_dtr(bool on) override
    {
        ++touches;
        if (dtr && !on) ++dtr_drops;
        dtr = on;
    }
    void set_rts(bool on) override { ++touches, rts = on; }
    bool dcd() override { return ++touches, carrier; }
    bool cts() override { return ++touches, clear_to_send; }
    int input_fd() const override { return -1; }
    int output_fd() const override { return -1; }

    void type(std::string_view s)
    {
        for (char c : s) (typed_stays_out ? typed : incoming).push_back(static_cast<std::uint8_t>(c));
    }
};
