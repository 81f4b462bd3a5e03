#include "pc/video.h"

#include <algorithm>

namespace pc {

namespace {

struct Screen {
    Cell cells[screen_rows][screen_cols];
    RowDamage damage[screen_rows];
    bool damaged = true;
    bool cursor_moved = true;
    int row = 0;
    int col = 0;
};

Screen& screen()
{
    static Screen s;
    return s;
}

void touch(int row, int first, int last)
{
    auto& s = screen();
    RowDamage& d = s.damage[row];
    d.first = std::min(d.first, first);
    d.last = std::max(d.last, last);
    s.damaged = true;
}

bool clip_rect(int& top, int& left, int& bottom, int& right)
{
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, screen_rows - 1);
    right = std::min(right, screen_cols - 1);
    return top <= bottom && left <= right;
}

void blank_row(int row, int left, int right, std::uint8_t attr)
{
    auto& s = screen();
    for (int c = left; c <= right; ++c) s.cells[row][c] = Cell{' ', attr};
    touch(row, left, right);
}

}  // namespace

void video_set_cursor(int row, int col)
{
    auto& s = screen();
    if (s.row != row || s.col != col) s.cursor_moved = true;
    s.row = row;
    s.col = col;
}

void video_get_cursor(int& row, int& col)
{
    row = screen().row;
    col = screen().col;
}

int video_cursor_row() { return screen().row; }
int video_cursor_col() { return screen().col; }

void video_scroll_up(int lines, int top, int left, int bottom, int right, std::uint8_t attr)
{
    if (!clip_rect(top, left, bottom, right)) return;
    auto& s = screen();
    int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    for (int r = top; r + lines <= bottom; ++r) {
        std::copy(&s.cells[r + lines][left], &s.cells[r + lines][right] + 1, &s.cells[r][left]);
        touch(r, left, right);
    }
    for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row(r, left, right, attr);
}

void video_scroll_down(int lines, int top, int left, int bottom, int right, std::uint8_t attr)
{
    if (!clip_rect(top, left, bottom, right)) return;
    auto& s = screen();
    int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    for (int r = bottom; r - lines >= top; --r) {
        std::copy(&s.cells[r - lines][left], &s.cells[r - lines][right] + 1, &s.cells[r][left]);
        touch(r, left, right);
    }
    for (int r = top; r < top + lines; ++r) blank_row(r, left, right, attr);
}

void video_write_char(std::uint8_t ch, std::uint8_t attr, int count)
{
    auto& s = screen();
    int row = s.row, col = s.col;
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return;
    while (count-- > 0 && row < screen_rows) {
        Cell& c = s.cells[row][col];
        if (c.ch != ch || c.attr != attr) {
            c = Cell{ch, attr};
            touch(row, col, col);
        }
        if (++col == screen_cols) {
            col = 0;
            ++row;
        }
    }
}

void video_write_run(int row, int col, const std::uint8_t* chars, int n, std::uint8_t attr)
{
    if (row < 0 || row >= screen_rows || col < 0 || n <= 0) return;
    n = std::min(n, screen_cols - col);
    Cell* cells = screen().cells[row] + col;
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
        if (cells[i].ch != chars[i] || cells[i].attr != attr) {
            cells[i] = Cell{chars[i], attr};
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first >= 0) touch(row, col + first, col + last);
}

Cell video_read_cell(int row, int col)
{
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return Cell{};
    return screen().cells[row][col];
}

std::string video_row_text(int row)
{
    std::string t;
    if (row < 0 || row >= screen_rows) return t;
    t.reserve(screen_cols);
    for (const Cell& c : screen().cells[row]) t += static_cast<char>(c.ch);
    return t;
}

void video_reset()
{
    auto& s = screen();
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) s.cells[r][c] = Cell{};
    s.row = s.col = 0;
    video_damage_all();
}

bool video_damaged() { return screen().damaged; }

RowDamage video_row_damage(int row)
{
    if (row < 0 || row >= screen_rows) return RowDamage{};
    return screen().damage[row];
}

bool video_cursor_moved() { return screen().cursor_moved; }

void video_clear_damage()
{
    auto& s = screen();
    for (auto& d : s.damage) d = RowDamage{};
    s.damaged = false;
    s.cursor_moved = false;
}

void video_damage_all()
{
    auto& s = screen();
    for (auto& d : s.damage) d = RowDamage{0, screen_cols - 1};
    s.damaged = true;
    s.cursor_moved = true;
}

}  // namespace pc
