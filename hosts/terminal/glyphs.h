// The bytes that show each PC character in the terminal's character set: UTF-8, the code
// page's own bytes (never a control), or ASCII and DEC line drawing.
#pragma once

#include <cstdint>

#include "hosts/terminal/output_options.h"

namespace terminal {

// How a glyph is written: its bytes, and whether it needs the DEC line-drawing set.
struct GlyphBytes {
  char bytes[4];
  uint8_t len;
  bool dec;
};

const GlyphBytes& GlyphFor(uint8_t code, Charset charset);

// The characters that show nothing: a blank cell whatever its foreground.
inline bool IsBlank(uint8_t glyph) {
  return glyph == 0 || glyph == ' ' || glyph == 255;
}

}  // namespace terminal
