// The descriptors a board hands the door when it starts it, told apart from
// the door's own.
//
// A board leaves the caller's socket (or serial port) open in the door and
// names its number in the drop file. Which numbers were open is noted once,
// before the door opens anything, so a number the board never passed cannot
// turn out to be the door's own signal pipe, terminal or monitor socket; the
// door's lasting descriptors also move to 100 and up (keep_high).
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Notes which descriptors are open now. Called once, first thing in
// run_program; until then every open descriptor counts as handed over.
void note_handed_descriptors();
// Forgets the note (tests).
void forget_handed_descriptors();
// Whether `fd` was open when the note was taken (or is open, before it).
bool descriptor_handed(int fd);

// What the caller's line on a descriptor must be.
enum class LineNeed {
    socket,             // a connected stream socket (telnet)
    socket_or_terminal  // a connected stream socket or a terminal
};
// Empty when descriptor `fd` can carry the caller; else what it is, for the
// sysop ("is not open", "is a pipe", "is a listening socket", ...).
std::string refuse_line_descriptor(int fd, LineNeed need);
// The same for a line setting: the descriptor of "fd:N", "serial:fd:N" or
// "telnet:fd:N", named as "descriptor N ..."; every other setting gives
// empty (its own open says what is wrong with it).
std::string refuse_line_setting(std::string_view setting);

// Moves a descriptor of the door's own to 100 or above, close-on-exec (out of
// the numbers boards hand over); returns the new number, or `fd` itself when
// it cannot be moved.
int keep_high(int fd);
// The first number keep_high gives.
constexpr int own_descriptor_floor = 100;

}  // namespace pc
