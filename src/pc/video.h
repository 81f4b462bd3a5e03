// The text screen of the BIOS video service (int 10h): 80x25 cells of
// (character, attribute) on page 0, a cursor, and damage records that the
// sysop terminal's painter consumes. Rows and columns count from 0 here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {

constexpr int screen_cols = 80;
constexpr int screen_rows = 25;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

// Damage: which cells changed since the painter last looked, per row as a
// column range, and whether the cursor moved.
struct RowDamage {
    int first = screen_cols;  // first changed column; first > last: none
    int last = -1;
};

// The screen's state, here so that the cursor and the common glyph run cost
// no call: every piece of the caller's local copy asks for the cursor and
// lands a run or two. Read and change it through the functions below only.
namespace video_detail {

struct Screen {
    // Rows are stored in any order: row r of the screen is storage[order[r]],
    // so scrolling whole rows moves indices, not cells. Read and write cells
    // through line() only.
    Cell storage[screen_rows][screen_cols];
    std::uint8_t order[screen_rows] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    Cell* line(int r) { return storage[order[r]]; }
    // A row whose bit is set here is damaged across its whole width, whatever
    // damage[] holds for it: a scroll marks two dozen rows in one store.
    std::uint32_t whole = 0;
    RowDamage damage[screen_rows];
    bool damaged = true;
    bool cursor_moved = true;
    int row = 0;
    int col = 0;
};

extern Screen the_screen;

constexpr std::uint32_t row_bit(int row) { return std::uint32_t{1} << row; }

// Cells are (character, attribute) byte pairs; the stores below move them
// as 16-bit values, character in the low byte.
static_assert(sizeof(Cell) == 2);

#if defined(__SSE2__)
// Eight cells of chars (all eight bytes there to read) in attr.
inline void store_eight(Cell* cells, const std::uint8_t* chars, __m128i attrs)
{
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chars));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(c, attrs));
}

inline void store_sixteen(Cell* cells, const std::uint8_t* chars, __m128i attrs)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(c, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 8), _mm_unpackhi_epi8(c, attrs));
}

inline void store_four(Cell* cells, const std::uint8_t* chars, __m128i attrs)
{
    std::int32_t four;
    std::memcpy(&four, chars, sizeof four);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), attrs));
}
#endif

inline void store_cells(Cell* cells, const std::uint8_t* chars, int n, std::uint8_t attr)
{
#if defined(__SSE2__)
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    if (n >= 16) {
        for (int i = 0; i + 16 < n; i += 16) store_sixteen(cells + i, chars + i, attrs);
        // The last sixteen, overlapping cells already stored with the same values.
        store_sixteen(cells + n - 16, chars + n - 16, attrs);
        return;
    }
    if (n >= 8) {
        store_eight(cells, chars, attrs);
        store_eight(cells + n - 8, chars + n - 8, attrs);
        return;
    }
    if (n >= 4) {
        store_four(cells, chars, attrs);
        store_four(cells + n - 4, chars + n - 4, attrs);
        return;
    }
#endif
    for (int i = 0; i < n; ++i) cells[i] = Cell{chars[i], attr};
}

// A run inside one row: only the changed cells land and count as damage.
void put_cells(int row, int col, const std::uint8_t* chars, int n, std::uint8_t attr);
// What video_put_glyphs does beyond a run inside the cursor's row.
void put_glyphs_anywhere(const std::uint8_t* chars, std::size_t n, std::uint8_t attr, bool wrap);

}  // namespace video_detail

// AH=02h: set the cursor. Values beyond the screen are kept as given (the
// BIOS does not check); writes there go nowhere.
inline void video_set_cursor(int row, int col)
{
    auto& s = video_detail::the_screen;
    if (s.row != row || s.col != col) s.cursor_moved = true;
    s.row = row;
    s.col = col;
}
// AH=03h.
inline void video_get_cursor(int& row, int& col)
{
    row = video_detail::the_screen.row;
    col = video_detail::the_screen.col;
}
inline int video_cursor_row() { return video_detail::the_screen.row; }
inline int video_cursor_col() { return video_detail::the_screen.col; }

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
[[gnu::always_inline]] inline void video_put_glyphs(const std::uint8_t* chars, std::size_t n,
                                                    std::uint8_t attr, bool wrap)
{
    auto& s = video_detail::the_screen;
    const int row = s.row, col = s.col;
    // The run ends before the last column of the row it starts on: wrap or
    // not, every glyph lands next to the one before and moves the cursor.
    if (static_cast<unsigned>(row) < screen_rows && static_cast<unsigned>(col) < screen_cols && n != 0 &&
        n < static_cast<std::size_t>(screen_cols - col)) {
        const int k = static_cast<int>(n);
        if (s.whole & video_detail::row_bit(row))
            video_detail::store_cells(s.line(row) + col, chars, k, attr);
        else video_detail::put_cells(row, col, chars, k, attr);
        s.cursor_moved = true;
        s.col = col + k;
        return;
    }
    video_detail::put_glyphs_anywhere(chars, n, attr, wrap);
}
// Runs of glyphs one after another in the cursor's row, as the console
// driver lands the text between the colour codes of one write: the cursor
// and the row are looked up once and the cursor is set when the writer
// closes. Between open and close the screen is reached only through it.
class GlyphRow {
public:
    GlyphRow() { open(); }
    // A run that ends before the last column of a row damaged across its
    // width: lands as video_put_glyphs would land it. False: nothing done,
    // the caller goes the general way (after close).
    bool put(const std::uint8_t* chars, std::size_t n, std::uint8_t attr)
    {
        if (!cells_ || n - 1 >= static_cast<std::size_t>(screen_cols - 1 - col_)) return false;
        video_detail::store_cells(cells_ + col_, chars, static_cast<int>(n), attr);
        col_ += static_cast<int>(n);
        moved_ = true;
        return true;
    }
    void close()
    {
        if (!moved_) return;
        video_detail::the_screen.col = col_;
        video_detail::the_screen.cursor_moved = true;
        moved_ = false;
    }
    void open()
    {
        auto& s = video_detail::the_screen;
        const int row = s.row;
        col_ = s.col;
        cells_ = static_cast<unsigned>(row) < screen_rows && static_cast<unsigned>(col_) < screen_cols &&
                         (s.whole & video_detail::row_bit(row))
                     ? s.line(row)
                     : nullptr;
    }

private:
    Cell* cells_ = nullptr;  // the cursor's row when runs may land in it here
    int col_ = 0;
    bool moved_ = false;
};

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
bool video_damaged();
RowDamage video_row_damage(int row);
bool video_cursor_moved();
void video_clear_damage();
void video_damage_all();

}  // namespace pc
