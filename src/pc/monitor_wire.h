// What a running door and a monitor say to each other over the node's
// monitor socket. Both sides link this, so the bytes are defined once.
//
// A monitor starts with a fixed hello naming what it wants (the node's
// summary only, to watch, or to watch and type); after that it sends only
// keys. The door sends messages of a type byte, a 16-bit little-endian
// length and the payload: the node summary, screen frames (changed runs of
// the 80x25 video buffer, the cursor and bells), a line of text for the
// sysop, who holds the keyboard, and how the visit ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/keyboard.h"
#include "pc/video.h"

namespace pc::wire {

// Monitor to door.
inline constexpr std::string_view hello_magic = "TAVMON1";  // then one mode byte
inline constexpr std::size_t hello_size = 8;
enum class Mode : char { list = 'L', watch = 'W', type = 'T' };
inline constexpr char key_tag = 'K';  // then the character byte and the scan code
inline constexpr std::size_t key_size = 3;

std::string hello(Mode m);
std::string key(KeyEvent k);
// The mode of a hello, or nullopt when the bytes are not one.
std::optional<Mode> parse_hello(std::string_view bytes);

// Door to monitor.
enum Type : std::uint8_t {
    info = 'I',      // "name=value\n" lines: node, caller, activity, left
    screen = 'S',    // a screen frame
    text = 'M',      // a line for the sysop at the monitor
    keyboard = 'K',  // one byte: 1 this monitor types, 0 it only watches
    end = 'E',       // one reason byte, then the reason as text
};
inline constexpr std::size_t header_size = 3;
inline constexpr std::size_t max_payload = 8192;

std::string message(Type t, std::string_view payload);

// How a visit ended, as monitors are told.
enum class EndReason : std::uint8_t {
    unknown = 0,
    normal = 1,
    carrier_lost = 2,
    time_limit = 3,
    inactivity = 4,
    sysop_disconnect = 5,
    fatal = 6,
    refused = 7,  // not a visit's end: this monitor is not let in
};
std::string_view end_reason_text(EndReason r);

// The node's summary for the monitor list. No secret of the caller's is in it.
struct NodeInfo {
    int node = 0;
    std::string caller;  // as the door holds it (CP437)
    char activity = '0';
    int minutes_left = 0;
};
std::string encode_info(const NodeInfo& n);
NodeInfo decode_info(std::string_view payload);

// A screen as last sent to a monitor, to send only what changed since.
struct ScreenImage {
    Cell cells[screen_rows][screen_cols];
    int cursor_row = -1;
    int cursor_col = -1;
    bool valid = false;  // false: the next frame carries every cell
};

// A frame of what the video buffer holds now against `shown` (updated to
// match): changed runs of each row, the cursor, and `bells` sounded since
// the last frame. Empty when nothing changed and no bell rang.
std::string screen_frame(ScreenImage& shown, unsigned bells);
// Puts a frame's cells and cursor into this process's video buffer; the
// bells it carries are returned in `bells`. False for a malformed frame
// (nothing is applied then).
bool apply_screen_frame(std::string_view payload, unsigned& bells);

// Splits a byte stream into door messages.
class Reader {
public:
    void feed(std::string_view bytes) { buf_.append(bytes); }
    // The next whole message; false when none is complete yet. A message
    // longer than max_payload makes the stream bad().
    bool next(Type& type, std::string& payload);
    bool bad() const { return bad_; }

private:
    std::string buf_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

}  // namespace pc::wire
