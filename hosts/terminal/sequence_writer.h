// The escape sequences a frame is written with: cells with the pen changed only where a
// cell needs it, cursor moves, the synchronized-update marks, the slots' colours and
// their reset.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/terminal/colour_mapping.h"
#include "hosts/terminal/output_options.h"

namespace terminal {

// Begins and ends an update the terminal shows at once.
constexpr char kSyncOn[] = "\x1b[?2026h";
constexpr char kSyncOff[] = "\x1b[?2026l";

// One cell as the terminal shows it; the foreground of a blank cell does not matter.
struct Look {
  uint8_t glyph = 0;
  bool blink = false;
  uint32_t fg = 0;
  uint32_t bg = 0;
  friend bool operator==(const Look&, const Look&) = default;
};

// The pen the terminal draws with.
struct Pen {
  uint32_t fg;
  uint32_t bg;
  bool blink = false;
  bool dec = false;  // DEC line drawing selected
};

// How a PC cell (character and attribute) looks with these pens in this character set.
Look LookOf(uint8_t ch, uint8_t attr, const PenTable& pens, Charset charset);
// A cell that shows one colour all over (a full block, a glyph in its background's colour)
// as a blank of that colour: the writer then draws it with whichever pen it holds.
Look OneColour(const Look& look);

// Writes cells with the pen, changing it only where a cell needs it.
struct SequenceWriter {
  std::string& out;
  Pen& pen;
  Charset charset;
  bool erase_in_pen = false;  // a long run of blanks is erased (CSI n X) and stepped over
  BrightCodes bright = BrightCodes::kCodes;
  // Each of the pen's parameters in a sequence of its own (PresenterOptions::sgr_apart).
  bool params_apart = false;

  // SGR 0: the terminal's own colours.
  void Reset();
  void Cell(const Look& look);
  // A run of cells in the fewest bytes: each blank of one colour takes that colour as its
  // background (a space) or as its foreground (a full block), each half block its own
  // colours or its mirror's swapped, and the cells the terminal already shows (shown[i],
  // when shown is given) are stepped over or written, whichever changes the pen least over
  // the run. The first and last cell are written. Returns the runs of cells written.
  // The cursor ends after the last cell (at the last column it may stay there).
  int Cells(const Look* looks, const bool* shown, int count);
  void SetPen(const Look& look);
  void Glyph(uint8_t code);
};

// The shortest move of the cursor from (from_x, from_y) to (x, y), 0-based; from_x is -1
// when the column is not known.
void AppendMove(std::string& out, int from_x, int from_y, int x, int y);

// Sets one of the terminal's 16 slots (ANSI order) to a colour.
void AppendSlotColour(std::string& out, PaletteKind kind, int slot, platform::Rgb c);

// What gives the terminal its own 16 colours back (empty when nothing was changed).
std::string PaletteRestore(const PresenterOptions& options);

}  // namespace terminal
