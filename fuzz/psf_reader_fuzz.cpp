// The console font reader on arbitrary bytes: it reads a font or refuses it with one line
// naming the file, and a font it reads can be drawn with.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/window/psf.h"
#include "hosts/window/text_mode.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "psf reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  window::Font font;
  std::string error;
  if (!window::ParsePsf(data, size, "fuzz.psf", font, error)) {
    if (error.rfind("fuzz.psf: ", 0) != 0) Fail("an error that does not name the file");
    if (error.find('\n') != std::string::npos) Fail("an error of more than one line");
    if (font.glyph_count != 0 || !font.glyphs.empty()) Fail("a refused font left glyphs");
    return 0;
  }
  if (font.width < 1 || font.width > 64 || font.height < 1 || font.height > 64) {
    Fail("a glyph size out of range");
  }
  if (font.glyphs.size() != static_cast<size_t>(font.glyph_count) * font.height * font.row_bytes) {
    Fail("glyph data of the wrong size");
  }
  for (const auto& [ch, glyph] : font.unicode) {
    if (glyph < 0 || glyph >= font.glyph_count) Fail("a table entry past the glyphs");
  }
  window::CellFont cells = window::MakeCellFont(font);
  platform::Frame frame;
  for (int i = 0; i < platform::kPageBytes; i += 2) {
    frame.cells[i] = static_cast<uint8_t>(i / 2);
    frame.cells[i + 1] = static_cast<uint8_t>(i / 7);
  }
  window::Picture picture;
  window::RenderTextMode(frame, cells, {}, picture);
  if (picture.pixels.size() !=
      static_cast<size_t>(80 * cells.cell_width * 25 * cells.cell_height)) {
    Fail("a picture of the wrong size");
  }
  return 0;
}
