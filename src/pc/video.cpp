#include "pc/video.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

struct Screen {
    // Rows are stored in any order: row r of the screen is storage[order[r]],
    // so scrolling whole rows moves indices, not cells. Read and write cells
    // through line() only.
    Cell storage[screen_rows][screen_cols];
    std::uint8_t order[screen_rows] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    Cell* line(int r) { return storage[order[r]]; }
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
    std::fill(s.line(row) + left, s.line(row) + right + 1, Cell{' ', attr});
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
    if (left == 0 && right == screen_cols - 1) {
        // Whole rows: the rows that leave at the top come back as the blank
        // rows at the bottom (every line of a scrolling display comes here).
        std::uint8_t gone[screen_rows];
        std::memcpy(gone, s.order + top, static_cast<std::size_t>(lines));
        std::memmove(s.order + top, s.order + top + lines, static_cast<std::size_t>(height - lines));
        std::memcpy(s.order + bottom + 1 - lines, gone, static_cast<std::size_t>(lines));
        for (int r = top; r + lines <= bottom; ++r) touch(r, left, right);
    } else {
        for (int r = top; r + lines <= bottom; ++r) {
            std::copy(s.line(r + lines) + left, s.line(r + lines) + right + 1, s.line(r) + left);
            touch(r, left, right);
        }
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
        std::copy(s.line(r - lines) + left, s.line(r - lines) + right + 1, s.line(r) + left);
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
        Cell& c = s.line(row)[col];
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
    if (n <= 0) return;
    Cell* cells = screen().line(row) + col;
    // Cells as (character, attribute) byte pairs, built and compared in bulk.
    static_assert(sizeof(Cell) == 2);
    std::uint8_t want[2 * screen_cols];
    for (int i = 0; i < n; ++i) {
        want[2 * i] = chars[i];
        want[2 * i + 1] = attr;
    }
    auto* have = reinterpret_cast<std::uint8_t*>(cells);
    // Damage is the changed cells only: from the first to the last that differ.
    int first = 0;
    while (first < n && have[2 * first] == want[2 * first] && have[2 * first + 1] == attr) ++first;
    if (first == n) return;
    int last = n - 1;
    while (have[2 * last] == want[2 * last] && have[2 * last + 1] == attr) --last;
    std::memcpy(have + 2 * first, want + 2 * first, 2 * static_cast<std::size_t>(last - first + 1));
    touch(row, col + first, col + last);
}

Cell video_read_cell(int row, int col)
{
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return Cell{};
    return screen().line(row)[col];
}

const Cell* video_row_cells(int row)
{
    if (row < 0 || row >= screen_rows) return nullptr;
    return screen().line(row);
}

std::string video_row_text(int row)
{
    std::string t;
    if (row < 0 || row >= screen_rows) return t;
    t.reserve(screen_cols);
    const Cell* cells = screen().line(row);
    for (int c = 0; c < screen_cols; ++c) t += static_cast<char>(cells[c].ch);
    return t;
}

void video_reset()
{
    auto& s = screen();
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) s.line(r)[c] = Cell{};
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
