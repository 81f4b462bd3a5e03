// The text screen of the BIOS video service (int 10h): 80x25 cells of
// (character, attribute) on page 0, a cursor, and damage records that the
// sysop terminal's painter consumes. Rows and columns count from 0 here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

constexpr int screen_cols = 80;
constexpr int screen_rows = 25;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

// AH=02h: set the cursor. Values beyond the screen are kept as given (the
// BIOS does not check); writes there go nowhere.
void video_set_cursor(int row, int col);
// AH=03h.
void video_get_cursor(int& row, int& col);
int video_cursor_row();
int video_cursor_col();

// AH=06h: scrolls the rectangle up by `lines`, blank rows at its bottom in
// `attr`; lines 0 (or more than its height) blanks the whole rectangle.
void video_scroll_up(int lines, int top, int left, int bottom, int right, std::uint8_t attr);
// AH=07h, the same downwards.
void video_scroll_down(int lines, int top, int left, int bottom, int right, std::uint8_t attr);
// AH=09h: `count` copies of ch in attr from the cursor on (wrapping to the
// next rows, never past the last); the cursor does not move.
void video_write_char(std::uint8_t ch, std::uint8_t attr, int count = 1);
// Glyphs as the console driver places them one by one from the cursor
// (taken as the nearest cell of the screen): along the row, and after the
// last column either to the next row, scrolling the whole screen up with a
// blank row in attr at the bottom (wrap), or each over the last column. The
// cursor ends after them.
void video_put_glyphs(const std::uint8_t* chars, std::size_t n, std::uint8_t attr, bool wrap);
// AH=08h / what the screen holds (tests read it).
Cell video_read_cell(int row, int col);
// One row's 80 cells as stored, for copying a whole screen at once.
const Cell* video_row_cells(int row);
// The characters of one row, 80 bytes, as stored (CP437).
std::string video_row_text(int row);

// Blank screen in attribute 7, cursor home, all damaged.
void video_reset();

// Damage: which cells changed since the painter last looked, per row as a
// column range, and whether the cursor moved.
struct RowDamage {
    int first = screen_cols;  // first changed column; first > last: none
    int last = -1;
};
bool video_damaged();
RowDamage video_row_damage(int row);
bool video_cursor_moved();
void video_clear_damage();
void video_damage_all();

}  // namespace pc
