/*
 * Turns keys, node summaries and screen changes into bytes and back. The door builds a payload
 * with encode_info or screen_frame and wraps it with message; the monitor feeds a Reader, takes
 * whole messages from next and hands the payload to decode_info or apply_screen_frame. Frames
 * carry differences against a ScreenImage, so they have to be applied complete and in order.
 */
#include "pc/monitor_wire.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pc::wire {

std::string hello(Mode m)
{
    std::string h(hello_magic);
    h += static_cast<char>(m);
    return h;
}

std::string key(KeyEvent k)
{
    return std::string{key_tag, static_cast<char>(k.ch), static_cast<char>(k.scan)};
}

std::optional<Mode> parse_hello(std::string_view bytes)
{
    // The size is compared first and exactly, so a key sent along with the hello must be cut off
    // by the caller.
    if (bytes.size() != hello_size || bytes.substr(0, hello_magic.size()) != hello_magic) return std::nullopt;
    switch (bytes.back()) {
    case 'L': return Mode::list;
    case 'W': return Mode::watch;
    case 'T': return Mode::type;
    default: return std::nullopt;
    }
}

std::string message(Type t, std::string_view payload)
{
    // A longer payload is cut to max_payload, because Reader::next gives up on a stream that
    // announces more. A length of 300 goes out as the bytes 2C 01.
    std::size_t n = std::min(payload.size(), max_payload);
    std::string m;
    m.reserve(header_size + n);
    m += static_cast<char>(t);
    m += static_cast<char>(n & 0xFF);
    m += static_cast<char>((n >> 8) & 0xFF);
    m.append(payload.substr(0, n));
    return m;
}

std::string_view end_reason_text(EndReason r)
{
    switch (r) {
    case EndReason::normal: return "normal end";
    case EndReason::carrier_lost: return "carrier lost";
    case EndReason::time_limit: return "time limit";
    case EndReason::inactivity: return "keyboard inactivity";
    case EndReason::sysop_disconnect: return "sysop disconnect";
    case EndReason::fatal: return "fatal error";
    case EndReason::refused: return "refused";
    case EndReason::unknown: break;
    }
    return "door ended";
}

std::string encode_info(const NodeInfo& n)
{
    std::string caller = n.caller;
    // One line per field: nothing in a name may start another.
    std::replace_if(
        caller.begin(), caller.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::string s = "node=" + std::to_string(n.node) + "\n";
    s += "caller=" + caller + "\n";
    s += std::string("activity=") + n.activity + "\n";
    s += "left=" + std::to_string(n.minutes_left) + "\n";
    return s;
}

NodeInfo decode_info(std::string_view payload)
{
    NodeInfo n;
    while (!payload.empty()) {
        std::size_t e = payload.find('\n');
        std::string_view line = payload.substr(0, e);
        payload = e == std::string_view::npos ? std::string_view{} : payload.substr(e + 1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        // from_chars leaves the number as it was when it finds no digits, so a damaged field keeps
        // its earlier value, at first the NodeInfo default.
        auto number = [&](int& out) { std::from_chars(value.data(), value.data() + value.size(), out); };
        if (name == "node") number(n.node);
        else if (name == "caller") n.caller = value;
        else if (name == "activity" && !value.empty()) n.activity = value[0];
        else if (name == "left") number(n.minutes_left);
    }
    return n;
}

// Frame payload: cursor row, cursor column (255 when off the screen), bells
// (at most 255), number of runs; then per run its row, first column, length
// and that many (character, attribute) pairs.
std::string screen_frame(ScreenImage& shown, unsigned bells)
{
    // `shown` is updated while the runs are built, so if a returned frame is thrown away, valid
    // must be cleared before the next one. The largest frame is 4 + 25 * (3 + 160) = 4079 bytes,
    // within max_payload.
    std::string runs;
    int nruns = 0;
    for (int r = 0; r < screen_rows; ++r) {
        const Cell* now = video_row_cells(r);
        Cell* was = shown.cells[r];
        int first = 0, last = screen_cols - 1;
        if (shown.valid) {
            while (first < screen_cols && now[first] == was[first]) ++first;
            // A row that gets past here has a difference, which also stops the backward search.
            // Each row gives one run: changes in columns 10 and 14 send all of 10 to 14, 13 bytes
            // with the run's header.
            if (first == screen_cols) continue;
            while (now[last] == was[last]) --last;
        }
        runs += static_cast<char>(r);
        runs += static_cast<char>(first);
        runs += static_cast<char>(last - first + 1);
        for (int c = first; c <= last; ++c) {
            runs += static_cast<char>(now[c].ch);
            runs += static_cast<char>(now[c].attr);
            was[c] = now[c];
        }
        ++nruns;
    }
    int row, col;
    video_get_cursor(row, col);
    // All positions off the screen become one pair, so moving between them sends nothing.
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) row = col = 255;
    bool moved = !shown.valid || row != shown.cursor_row || col != shown.cursor_col;
    if (nruns == 0 && !moved && bells == 0) return {};
    shown.valid = true;
    shown.cursor_row = row;
    shown.cursor_col = col;
    std::string f;
    f.reserve(4 + runs.size());
    f += static_cast<char>(row);
    f += static_cast<char>(col);
    f += static_cast<char>(std::min(bells, 255u));
    f += static_cast<char>(nruns);
    f += runs;
    return f;
}

bool apply_screen_frame(std::string_view p, unsigned& bells)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
    if (p.size() < 4) return false;
    // Checked whole before anything is drawn.
    std::size_t at = 4;
    // A run from column 78 with a count of 3 would reach 81 and is refused; so is an empty run, or
    // bytes left over after the last one.
    for (int i = 0; i < byte(3); ++i) {
        if (at + 3 > p.size()) return false;
        int row = byte(at), first = byte(at + 1), count = byte(at + 2);
        if (row >= screen_rows || count == 0 || first + count > screen_cols) return false;
        at += 3 + 2 * static_cast<std::size_t>(count);
        if (at > p.size()) return false;
    }
    if (at != p.size()) return false;
    at = 4;
    for (int i = 0; i < byte(3); ++i) {
        int row = byte(at), first = byte(at + 1), count = byte(at + 2);
        at += 3;
        for (int c = 0; c < count; ++c, at += 2) {
            video_set_cursor(row, first + c);
            video_write_char(byte(at), byte(at + 1), 1);
        }
    }
    // Set last, because drawing the cells has moved the cursor.
    int row = byte(0), col = byte(1);
    if (row == 255) video_set_cursor(screen_rows, 0);
    else video_set_cursor(row, col);
    bells = byte(2);
    return true;
}

bool Reader::next(Type& type, std::string& payload)
{
    if (bad_) return false;
    if (buf_.size() - at_ < header_size) return false;
    std::size_t n =
        static_cast<std::uint8_t>(buf_[at_ + 1]) | (static_cast<std::uint8_t>(buf_[at_ + 2]) << 8);
    // After an impossible length the start of the next message is lost, so bad_ stays set and
    // nothing more is read.
    if (n > max_payload) {
        bad_ = true;
        return false;
    }
    if (buf_.size() - at_ < header_size + n) return false;
    type = static_cast<Type>(buf_[at_]);
    payload.assign(buf_, at_ + header_size, n);
    at_ += header_size + n;
    // Messages already taken are only skipped by at_; the buffer is emptied when all is read, or
    // trimmed past 65536 bytes, which saves moving the rest for each message.
    if (at_ == buf_.size()) {
        buf_.clear();
        at_ = 0;
    } else if (at_ > 65536) {
        buf_.erase(0, at_);
        at_ = 0;
    }
    return true;
}

}  // namespace pc::wire
