// Draws the virtual PC's text screen into pixels as a VGA does: 9-dot cells from a console
// font, the exact DAC colours, blinking characters and a cursor of real scan lines.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/window/psf.h"
#include "platform/host.h"

namespace window {

// The 256 character codes as cells: a glyph of the font per code, plus the ninth column.
struct CellFont {
  int cell_width = 0;
  int cell_height = 0;
  int missing = 0;             // codes the font has no glyph for (drawn as a hollow box)
  std::vector<uint64_t> rows;  // 256 x cell_height rows; bit x is column x, left to right
  uint64_t Row(uint8_t code, int y) const {
    return rows[static_cast<size_t>(code) * cell_height + y];
  }
};

// Maps each CP437 code to a glyph through the font's Unicode table (a font without a table
// is taken to be in CP437 order). An 8-dot font gets the VGA's 9-dot cell.
CellFont MakeCellFont(const Font& font);

// XRGB8888 pixels, row after row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

constexpr int kFrameRate = 70;         // the VGA's frame clock in text mode
constexpr int kCursorBlinkFrames = 8;  // the cursor is on for 8 frames, off for 8
constexpr int kCharBlinkFrames = 16;   // blinking characters: 16 on, 16 off

struct BlinkPhase {
  bool characters_on = true;  // cells with attribute bit 7 show their foreground
  bool cursor_on = true;
  friend bool operator==(const BlinkPhase&, const BlinkPhase&) = default;
};
BlinkPhase PhaseAtFrame(int64_t frame);

// The cursor's first and last scan line in a cell of this height, from the values of the
// cursor-shape call. Values for an 8-line cell are rescaled as a VGA BIOS does.
// False when the cursor shows no line.
bool CursorScanLines(uint8_t start, uint8_t end, int cell_height, int& first, int& last);

// Any cell with attribute bit 7, whose look changes with the blink phase?
bool HasBlinkingCells(const platform::Frame& frame);

// The whole screen into out, sized to it.
void RenderTextMode(const platform::Frame& frame, const CellFont& font, BlinkPhase phase,
                    Picture& out);
// Only the cells of columns [col0, col1) and rows [row0, row1) (0-based), into a picture
// already of the screen's size.
void RenderCells(const platform::Frame& frame, const CellFont& font, BlinkPhase phase, int col0,
                 int row0, int col1, int row1, Picture& out);

}  // namespace window
