#include "hosts/window/text_mode.h"

#include <algorithm>

#include "platform/charset/cp437.h"

namespace window {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// A hollow box: what a code looks like when the font cannot show it.
void BoxGlyph(CellFont& cf, uint8_t code, int glyph_width) {
  int h = cf.cell_height;
  uint64_t full = glyph_width >= 64 ? ~uint64_t{0} : (uint64_t{1} << glyph_width) - 1;
  uint64_t inner = full & ~uint64_t{1} & ~(uint64_t{1} << (glyph_width - 1));
  for (int y = 0; y < h; ++y) {
    uint64_t row = 0;
    if (y == 1 || y == h - 2) {
      row = inner;
    } else if (y > 1 && y < h - 2 && glyph_width >= 4) {
      row = (uint64_t{1} << 1) | (uint64_t{1} << (glyph_width - 2));
    }
    cf.rows[static_cast<size_t>(code) * h + y] = row;
  }
}

uint32_t Pack(platform::Rgb c) {
  return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

}  // namespace

CellFont MakeCellFont(const Font& font) {
  CellFont cf;
  // The VGA's 9-dot mode widens 8-dot glyphs by one column; other widths stay as they are.
  cf.cell_width = font.width == 8 ? 9 : font.width;
  cf.cell_height = font.height;
  cf.rows.assign(static_cast<size_t>(256) * cf.cell_height, 0);
  int fallback = font.GlyphFor(kReplacementCharacter);
  for (int code = 0; code < 256; ++code) {
    char32_t ch = platform::Cp437ToUnicode(static_cast<uint8_t>(code));
    int glyph = -1;
    if (font.has_unicode_table) {
      glyph = font.GlyphFor(ch);
      if (glyph < 0 && ch == U' ') continue;  // 0 and 255 show as blanks anyway
    } else if (code < font.glyph_count) {
      glyph = code;
    }
    if (glyph < 0) {
      ++cf.missing;
      glyph = fallback;
    }
    if (glyph < 0) {
      BoxGlyph(cf, static_cast<uint8_t>(code), font.width);
      continue;
    }
    // Line-drawing codes carry their last column into the ninth, so lines join.
    bool extend = cf.cell_width > font.width && code >= 0xC0 && code <= 0xDF;
    for (int y = 0; y < font.height; ++y) {
      uint64_t row = 0;
      for (int x = 0; x < font.width; ++x) {
        if (font.Pixel(glyph, x, y)) row |= uint64_t{1} << x;
      }
      if (extend && (row >> (font.width - 1) & 1)) row |= uint64_t{1} << font.width;
      cf.rows[static_cast<size_t>(code) * cf.cell_height + y] = row;
    }
  }
  return cf;
}

BlinkPhase PhaseAtFrame(int64_t frame) {
  if (frame < 0) frame = 0;
  return {(frame / kCharBlinkFrames) % 2 == 0, (frame / kCursorBlinkFrames) % 2 == 0};
}

bool CursorScanLines(uint8_t start, uint8_t end, int cell_height, int& first, int& last) {
  int s = start & 0x1F;
  int e = end & 0x1F;
  int bottom = cell_height - 1;
  if (cell_height > 8 && e <= 7 && e > 3) {
    // An 8-line shape on a taller cell: a tall one fills from the middle (or from the top)
    // down, a thin one keeps its thickness at the bottom.
    if (s + 2 < e) {
      first = s > 2 ? cell_height / 2 : s;
    } else {
      first = bottom - (e - s);
    }
    last = bottom;
  } else {
    first = s;
    last = std::min(e, bottom);
  }
  return first <= last && first <= bottom;
}

bool HasBlinkingCells(const platform::Frame& frame) {
  for (int i = 1; i < platform::kPageBytes; i += 2) {
    if (frame.cells[i] & 0x80) return true;
  }
  return false;
}

void RenderTextMode(const platform::Frame& frame, const CellFont& font, BlinkPhase phase,
                    Picture& out) {
  out.width = platform::kColumns * font.cell_width;
  out.height = platform::kRows * font.cell_height;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  RenderCells(frame, font, phase, 0, 0, platform::kColumns, platform::kRows, out);
}

void RenderCells(const platform::Frame& frame, const CellFont& font, BlinkPhase phase, int col0,
                 int row0, int col1, int row1, Picture& out) {
  int cw = font.cell_width;
  int ch = font.cell_height;
  uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = Pack(frame.colours[i]);

  int cursor_first = 0, cursor_last = -1;
  bool cursor =
      phase.cursor_on && frame.cursor != platform::CursorShape::kHidden && frame.cursor_x >= 1 &&
      frame.cursor_x <= platform::kColumns && frame.cursor_y >= 1 &&
      frame.cursor_y <= platform::kRows &&
      CursorScanLines(frame.cursor_start, frame.cursor_end, ch, cursor_first, cursor_last);

  for (int row = row0; row < row1; ++row) {
    for (int col = col0; col < col1; ++col) {
      size_t cell = (static_cast<size_t>(row) * platform::kColumns + col) * 2;
      uint8_t code = frame.cells[cell];
      uint8_t attr = frame.cells[cell + 1];
      // Bit 7 is blink, so the background has only the eight dark colours.
      uint32_t bg = palette[(attr >> 4) & 7];
      uint32_t fg = palette[attr & 15];
      if ((attr & 0x80) && !phase.characters_on) fg = bg;
      bool cursor_here = cursor && col + 1 == frame.cursor_x && row + 1 == frame.cursor_y;
      for (int y = 0; y < ch; ++y) {
        uint64_t bits = font.Row(code, y);
        if (cursor_here && y >= cursor_first && y <= cursor_last) {
          bits = ~uint64_t{0};  // the cursor is drawn in the cell's foreground
        }
        uint32_t* p = &out.pixels[static_cast<size_t>(row * ch + y) * out.width + col * cw];
        for (int x = 0; x < cw; ++x) p[x] = (bits >> x & 1) ? fg : bg;
      }
    }
  }
}

}  // namespace window
