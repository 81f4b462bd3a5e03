#include "pc/com_ports.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <stdexcept>

#include "pc/line_fd.h"
#include "pc/runtime.h"
#include "pc/slice.h"
#include "pc/sysop_terminal.h"
#include "pc/transport.h"

namespace pc {

namespace port_detail {
Line* line_of[2] = {nullptr, nullptr};
bool built[2] = {false, false};
std::uint64_t asked = 0;
}  // namespace port_detail

namespace {

using port_detail::asked;

struct Port {
    std::unique_ptr<Line> line;
    std::string error;
    int wait_state = -1;  // -1 not registered; bit 0 output waits, bit 1 input wanted
};

Port ports[2];
bool hooks_added = false;

Port& port(int index) { return ports[index == 1 ? 1 : 0]; }
int index_of(const Port& p) { return &p == &ports[1] ? 1 : 0; }

long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The slice's poll watches the line's input, and its output only while
// something is batched. It seldom changes, so the change is kept out of line.
[[gnu::noinline]] void wait_changed(Port& p, Line* l, int state)
{
    const bool output = state & 1;
    const bool input = state & 2;
    p.wait_state = state;
    int in = l->input_fd(), out = l->output_fd();
    if (out == in) {
        add_wait_fd(in, static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0)));
        return;
    }
    add_wait_fd(in, static_cast<short>(input ? POLLIN : 0));
    if (out < 0) return;
    if (output) add_wait_fd(out, POLLOUT);
    else remove_wait_fd(out);
}

inline void update_wait(Port& p)
{
    Line* l = p.line.get();
    if (!l) return;
    // A line without an input descriptor keeps wait_state at -1, so the
    // state differs and the descriptor is looked at only then.
    int state = l->wait_hint();
    if (state < 0) state = l->wait_wanted();
    if (state == p.wait_state || l->input_fd() < 0) return;
    wait_changed(p, l, state);
}

// After every wait: what came in is read (the driver takes it from the
// line), what is batched goes out.
void service_lines()
{
    ++asked;
    for (Port& p : ports)
        if (p.line) p.line->pump();
    flush_lines();
    watch_output();
}

void shutdown_lines()
{
    // What the door handed to the line reaches the caller before the
    // process ends, unless there is no one left to read it.
    drain_lines(line_gone() ? 0 : 2000);
}

void connect(Port& p, std::unique_ptr<Line> line)
{
    p.line = std::move(line);
    port_detail::line_of[index_of(p)] = p.line.get();
    if (!hooks_added) {
        hooks_added = true;
        add_slice_hook(service_lines);
        at_shutdown(shutdown_lines);
    }
    p.wait_state = -1;
    if (p.line) p.line->pump();  // what the caller sent before the door came
    update_wait(p);
}

// A port's first use builds its line; kept out of com_line, which the
// driver asks for every text.
[[gnu::noinline]] void configure_port(Port& p, int index)
{
    port_detail::built[index] = true;
    try {
        connect(p, make_line(line_setting(index), index));
    } catch (const std::exception& e) {
        // The port stays without a line: no carrier, so the visit ends the
        // ordinary way and the host's files are written back.
        p.error = e.what();
        terminal_suspend();  // the line must not land inside the painted screen
        std::fprintf(stderr, "Tavrin: COM%d (%s): %s\n", index + 1, line_source(index).c_str(), e.what());
        std::fflush(stderr);
        terminal_resume();
    }
}

bool wait_as_registered(const Port& p)
{
    const Line* l = p.line.get();
    return !l || (l->wait_hint() >= 0 && l->wait_hint() == p.wait_state);
}

[[gnu::noinline]] void watch_each_port()
{
    for (Port& p : ports) update_wait(p);
}

}  // namespace

Line* port_detail::build_line(int index)
{
    configure_port(port(index), index);
    return line_of[index];
}

void attach_line(int index, std::unique_ptr<Line> line)
{
    Port& p = port(index);
    port_detail::built[index == 1 ? 1 : 0] = true;
    p.error.clear();
    connect(p, std::move(line));
}

const std::string& line_error(int index) { return port(index).error; }


LineFacts settle_line(int index)
{
    LineFacts f;
    Line* l = com_line(index);
    if (!l) return f;
    l->settle();
    f.report = l->settle_report();
    f.rows = l->window_rows();
    f.cols = l->window_cols();
    f.utf8 = l->utf8();
    return f;
}

void pause_line(int index, int ms)
{
    Line* l = com_line(index);
    if (!l) return;
    long until = real_time_ms() + ms;
    for (;;) {
        service_lines();
        long left = until - real_time_ms();
        if (left <= 0 || !l->dcd()) break;
        real_wait_input(l->input_fd(), static_cast<int>(std::min(left, 50L)));
    }
}

void watch_output()
{
    // After every text sent: mostly each line's kept answer is what the
    // slice already waits for.
    if (wait_as_registered(ports[0]) && wait_as_registered(ports[1])) return;
    watch_each_port();
}

void flush_lines()
{
    for (Port& p : ports) {
        Line* l = p.line.get();
        if (!l || !l->output_pending()) continue;
        l->flush();
        update_wait(p);
    }
}

void drain_lines(int max_ms)
{
    flush_sysop_log();
    long until = now_ms() + max_ms;
    for (Port& p : ports) {
        Line* l = p.line.get();
        if (!l) continue;
        for (;;) {
            l->flush();
            if (!l->output_pending()) break;
            long left = until - now_ms();
            if (left <= 0 || hangup_signalled()) break;
            pollfd pf{l->output_fd(), POLLOUT, 0};
            ::poll(&pf, 1, static_cast<int>(left < 100 ? left : 100));
        }
    }
}

void reset_ports()
{
    for (Port& p : ports) {
        if (p.line && p.line->input_fd() >= 0) {
            remove_wait_fd(p.line->input_fd());
            if (p.line->output_fd() != p.line->input_fd()) remove_wait_fd(p.line->output_fd());
        }
        p.line.reset();
        port_detail::line_of[index_of(p)] = nullptr;
        port_detail::built[index_of(p)] = true;
        p.error.clear();
        p.wait_state = -1;
    }
}

}  // namespace pc
