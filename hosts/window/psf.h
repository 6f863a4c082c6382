// PC Screen Font files (version 1 and 2, plain or gzip-compressed): the console fonts the
// window draws its text with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace window {

struct Font {
  int width = 0;   // pixels
  int height = 0;  // pixels, also the number of rows of a glyph
  int glyph_count = 0;
  int row_bytes = 0;            // bytes per glyph row, (width + 7) / 8
  std::vector<uint8_t> glyphs;  // glyph_count x height rows, most significant bit leftmost
  bool has_unicode_table = false;
  std::unordered_map<char32_t, int> unicode;  // code point -> first glyph that shows it

  // Is pixel (x, y) of the glyph set?
  bool Pixel(int glyph, int x, int y) const {
    const uint8_t* row = &glyphs[(static_cast<size_t>(glyph) * height + y) * row_bytes];
    return (row[x / 8] >> (7 - x % 8)) & 1;
  }
  // The glyph for a character, or -1 when the table has none for it.
  int GlyphFor(char32_t ch) const {
    auto it = unicode.find(ch);
    return it == unicode.end() ? -1 : it->second;
  }
};

// Largest font file we read, compressed or not; real console fonts are a few KiB.
constexpr size_t kMaxFontBytes = 8 * 1024 * 1024;

// Reads a font from bytes (gzip or plain). On failure returns false and sets error to one
// line that names `name` and says what is wrong.
bool ParsePsf(const uint8_t* data, size_t size, const std::string& name, Font& font,
              std::string& error);

// Reads a font file.
bool LoadPsf(const std::string& path, Font& font, std::string& error);

}  // namespace window
