#include "pc/video.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {

constinit video_detail::Screen video_detail::the_screen;

namespace {

using video_detail::row_bit;
using video_detail::Screen;
using video_detail::store_cells;

Screen& screen() { return video_detail::the_screen; }

// Rows first..last.
constexpr std::uint32_t row_bits(int first, int last) { return (row_bit(last) << 1) - row_bit(first); }

void touch(int row, int first, int last)
{
    auto& s = screen();
    s.damaged = true;
    if (s.whole & row_bit(row)) return;
    RowDamage& d = s.damage[row];
    d.first = std::min(d.first, first);
    d.last = std::max(d.last, last);
}

void touch_whole(std::uint32_t rows)
{
    auto& s = screen();
    s.whole |= rows;
    s.damaged = true;
}

inline bool clip_rect(int& top, int& left, int& bottom, int& right)
{
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, screen_rows - 1);
    right = std::min(right, screen_cols - 1);
    return top <= bottom && left <= right;
}

inline void fill_cells(Cell* cells, int n, Cell value)
{
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i eight = _mm_set1_epi16(static_cast<short>(value.ch | value.attr << 8));
        for (int i = 0; i + 8 < n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), eight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + n - 8), eight);
        return;
    }
#endif
    std::fill(cells, cells + n, value);
}

// A whole row of blanks, in stores of known count.
inline void blank_line(Cell* cells, std::uint8_t attr)
{
#if defined(__SSE2__)
    static_assert(screen_cols % 8 == 0);
    const __m128i eight = _mm_set1_epi16(static_cast<short>(' ' | attr << 8));
#pragma GCC unroll 10
    for (int i = 0; i < screen_cols; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), eight);
#else
    std::fill(cells, cells + screen_cols, Cell{' ', attr});
#endif
}

void blank_row(int row, int left, int right, std::uint8_t attr)
{
    Cell* cells = screen().line(row);
    if (left == 0 && right == screen_cols - 1) {
        // As every line of a scrolling display blanks one.
        fill_cells(cells, screen_cols, Cell{' ', attr});
        touch_whole(row_bit(row));
        return;
    }
    fill_cells(cells + left, right - left + 1, Cell{' ', attr});
    touch(row, left, right);
}

}  // namespace

namespace video_detail {

// Writes a run inside one row and records as damage the changed cells only:
// from the first to the last that differ. A row already damaged across its
// width (every row a scroll moved) needs no comparing.
void put_cells(int row, int col, const std::uint8_t* chars, int n, std::uint8_t attr)
{
    auto& s = screen();
    Cell* cells = s.line(row) + col;
    if (s.whole & row_bit(row)) {
        store_cells(cells, chars, n, attr);
        return;
    }
    int first = 0;
    while (first < n && cells[first] == Cell{chars[first], attr}) ++first;
    if (first == n) return;
    int last = n - 1;
    while (cells[last] == Cell{chars[last], attr}) --last;
    store_cells(cells + first, chars + first, last - first + 1, attr);
    touch(row, col + first, col + last);
}

}  // namespace video_detail

namespace {

[[gnu::noinline]] void scroll_rect_up(int lines, int top, int left, int bottom, int right, std::uint8_t attr)
{
    auto& s = screen();
    if (!clip_rect(top, left, bottom, right)) return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    if (left == 0 && right == screen_cols - 1) {
        // Whole rows: the rows that leave at the top come back as the blank
        // rows at the bottom (every line of a scrolling display comes here).
        std::uint8_t was[screen_rows];
        std::memcpy(was, s.order, sizeof was);
        std::memcpy(s.order + top, was + top + lines, static_cast<std::size_t>(height - lines));
        std::memcpy(s.order + bottom + 1 - lines, was + top, static_cast<std::size_t>(lines));
        touch_whole(row_bits(top, bottom));
    } else {
        for (int r = top; r + lines <= bottom; ++r) {
            std::copy(s.line(r + lines) + left, s.line(r + lines) + right + 1, s.line(r) + left);
            touch(r, left, right);
        }
    }
    for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row(r, left, right, attr);
}

}  // namespace

void video_scroll_up(int lines, int top, int left, int bottom, int right, std::uint8_t attr)
{
    if (lines == 1 && top == 0 && left == 0 && right == screen_cols - 1 && bottom > 0 &&
        bottom < screen_rows) {
        // A line feed at the bottom of the screen or window: every row one
        // up, the top one back in as the blank bottom row.
        auto& s = screen();
        const std::uint8_t gone = s.order[0];
#if defined(__SSE2__)
        static_assert(screen_rows <= 33);
        if (bottom >= 16) {
            // Indices 1..bottom down one as two loads and two overlapping
            // stores (the window above the status rows ends on 22).
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.order + 1));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.order + bottom - 15));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s.order), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s.order + bottom - 16), high);
        } else {
            std::memmove(s.order, s.order + 1, static_cast<std::size_t>(bottom));
        }
#else
        std::memmove(s.order, s.order + 1, static_cast<std::size_t>(bottom));
#endif
        s.order[bottom] = gone;
        blank_line(s.line(bottom), attr);
        touch_whole(row_bits(0, bottom));
        return;
    }
    scroll_rect_up(lines, top, left, bottom, right, attr);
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

namespace video_detail {

void put_glyphs_anywhere(const std::uint8_t* chars, std::size_t n, std::uint8_t attr, bool wrap)
{
    if (n == 0) return;
    auto& s = screen();
    int row = std::clamp(s.row, 0, screen_rows - 1);
    int col = std::clamp(s.col, 0, screen_cols - 1);
    // One at a time each glyph sets the cursor to the cell it lands in and
    // then past it; only a glyph piling up in the last column leaves it.
    if (row != s.row || col != s.col || wrap || col < screen_cols - 1) s.cursor_moved = true;
    while (n > 0) {
        if (wrap) {
            int k = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(screen_cols - col)));
            put_cells(row, col, chars, k, attr);
            chars += k;
            n -= static_cast<std::size_t>(k);
            col += k;
            if (col < screen_cols) break;
            col = 0;
            if (row < screen_rows - 1) ++row;
            else video_scroll_up(1, 0, 0, screen_rows - 1, screen_cols - 1, attr);
            continue;
        }
        if (col < screen_cols - 1) {
            int k =
                static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(screen_cols - 1 - col)));
            put_cells(row, col, chars, k, attr);
            chars += k;
            n -= static_cast<std::size_t>(k);
            col += k;
            continue;
        }
        // Without line wrap each further glyph replaces the one before it.
        put_cells(row, col, chars, 1, attr);
        ++chars;
        --n;
    }
    s.row = row;
    s.col = col;
}

}  // namespace video_detail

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
    if (screen().whole & row_bit(row)) return RowDamage{0, screen_cols - 1};
    return screen().damage[row];
}

bool video_cursor_moved() { return screen().cursor_moved; }

void video_clear_damage()
{
    auto& s = screen();
    for (auto& d : s.damage) d = RowDamage{};
    s.whole = 0;
    s.damaged = false;
    s.cursor_moved = false;
}

void video_damage_all()
{
    auto& s = screen();
    touch_whole(row_bits(0, screen_rows - 1));
    s.cursor_moved = true;
}

}  // namespace pc
