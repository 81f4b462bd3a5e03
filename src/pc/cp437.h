// The PC character set (code page 437) as Unicode, for painting and plain-text copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Code point of each byte, glyphs for 0-31 and 127 included (0 shows as a blank).
extern const char32_t cp437_unicode[256];
// UTF-8 of one byte's glyph.
std::string cp437_glyph_utf8(std::uint8_t b);
// Bytes to UTF-8; with `controls_as_glyphs` false, 0-31 and 127 pass as themselves.
std::string cp437_to_utf8(std::string_view bytes, bool controls_as_glyphs = true);
// The byte for a code point, or -1 when CP437 has none.
int unicode_to_cp437(char32_t cp);

}  // namespace pc
