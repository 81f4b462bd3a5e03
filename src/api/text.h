// The door's text and the kit's: UTF-8 or CP437 in, CP437 inside; pipe
// colour codes; display files found, read and freed of their SAUCE record;
// the line editor's buffer. Pure functions, tested on their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace api {

enum class Encoding { utf8, cp437 };

// The door's text as CP437: UTF-8 decoded, characters CP437 lacks (and
// broken sequences) as '?'. CP437 text passes unchanged.
std::string to_kit(std::string_view door, Encoding e);
// CP437 from the kit in the door's encoding.
std::string from_kit(std::string_view kit, Encoding e);
// One character of the door's encoding (a code point or a CP437 byte).
std::string encode_char(int ch, Encoding e);

// A run of text, or a colour change (colour 0..23, -1 for text).
struct Piece {
    int colour = -1;
    std::string text;
};
// Splits text at its pipe codes; false when a code lies beyond 23.
bool parse_pipe_codes(std::string_view text, std::vector<Piece>& out);
// The ANSI sequence for a PC foreground (0..15) on a background (0..7).
std::string sgr(int fg, int bg);

// The file shown for a display name (see tav_display_file), or none.
std::optional<std::string> choose_display_file(std::string_view name, bool ansi);
// The file's bytes up to its end-of-file mark, without a SAUCE record.
std::optional<std::string> read_display_file(const std::string& path);
std::string strip_sauce(std::string bytes);
// A display file's bytes for the kit: CP437 as most art is; a UTF-8 door's
// file that is valid UTF-8 with characters beyond ASCII is converted.
std::string display_text_to_kit(const std::string& bytes, Encoding e);

// The line a caller types: characters counted against max, bytes against
// the door's buffer.
class LineEditor {
public:
    LineEditor(std::size_t bytes, int max, Encoding e, bool mask, bool upper);
    // Adds a character; the echo to send, or none when the line is full.
    std::optional<std::string> add(int ch);
    // Removes the last character; false on an empty line.
    bool rub_out();
    bool allowed(int ch, const std::vector<int>& set) const;
    const std::string& text() const { return text_; }

private:
    std::size_t bytes_;
    int max_;
    Encoding enc_;
    bool mask_, upper_;
    std::string text_;
    std::vector<std::size_t> sizes_;  // bytes of each character, for rub-outs
};

}  // namespace api
