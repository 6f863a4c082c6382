#include "hosts/terminal/farewell.h"

#include <unistd.h>

#include <string>

#include "hosts/posix/write_all.h"
#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/colour_mapping.h"
#include "hosts/terminal/glyphs.h"
#include "hosts/terminal/sequence_writer.h"

namespace terminal {

namespace {

using platform::kColumns;
using platform::kRows;

}  // namespace

void RenderFinalScreen(const platform::Frame& frame, ColourDepth depth, bool utf8,
                       std::string& out) {
  RenderFinalScreen(frame, OptionsOf(depth, utf8), out);
}

void RenderFinalScreen(const platform::Frame& frame, const PresenterOptions& options,
                       std::string& out) {
  PresenterOptions o = options;
  if (o.depth == ColourDepth::kPalette) o.depth = ColourDepth::kAnsi16;
  const PenTable palette = MakePens(frame.colours, o);
  auto blank = [&](int x, int y) {
    int i = (y * kColumns + x) * 2;
    return IsBlank(frame.cells[i]) && ((frame.cells[i + 1] >> 4) & 7) == 0;
  };
  int last = -1;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      if (!blank(x, y)) last = y;
    }
  }
  // Where the cursor stands the shell's prompt goes: keep the rows above it, and its own
  // row when something was written on it.
  int cursor_row = frame.cursor_y - 1 - (frame.cursor_x <= 1 ? 1 : 0);
  if (cursor_row > kRows - 1) cursor_row = kRows - 1;
  if (cursor_row > last) last = cursor_row;

  Pen pen{kPenDefault, kPenDefault, false, false};
  SequenceWriter w{out, pen, o.charset, false, o.bright, o.sgr_apart};
  for (int y = 0; y <= last; ++y) {
    int end = kColumns;
    while (end > 0 && blank(end - 1, y)) --end;
    for (int x = 0; x < end; ++x) {
      int i = (y * kColumns + x) * 2;
      uint8_t ch = frame.cells[i];
      uint8_t attr = frame.cells[i + 1];
      // Black backgrounds and light-grey text stand for the shell's own colours, so the
      // farewell reads like any other output there.
      Look look = LookOf(ch, attr, palette, o.charset);
      if (((attr >> 4) & 7) == 0) look.bg = kPenDefault;
      if ((attr & 15) == 7 && look.fg != kPenAny) look.fg = kPenDefault;
      w.Cell(look);
    }
    if (pen.fg != kPenDefault || pen.bg != kPenDefault || pen.blink) w.Reset();
    if (pen.dec) {
      out += "\x1b(B";
      pen.dec = false;
    }
    out += o.line_feed_alone ? "\n" : "\r\n";
  }
  out += "\x1b[0m";
}

void PrintFarewell(const platform::Frame& final_screen, ColourDepth depth, bool utf8) {
  PrintFarewell(STDOUT_FILENO, final_screen, OptionsOf(depth, utf8));
}

void PrintFarewell(int fd, const platform::Frame& final_screen, const PresenterOptions& options,
                   posix::WhenFull when_full) {
  // From column 1 of a clean line: where the terminal kept no alternate screen (GNU
  // screen's default, mosh) the cursor is still somewhere on the last page; elsewhere it
  // is back at the start of the line below the command, and this changes nothing.
  std::string out = "\r\x1b[J";
  RenderFinalScreen(final_screen, options, out);
  posix::WriteAll(fd, out.data(), out.size(), when_full);
}

void PrintFarewell(const platform::Frame& final_screen) {
  if (!isatty(STDOUT_FILENO)) return;
  PrintFarewell(final_screen, DetectColourDepth(), Utf8Locale());
}

}  // namespace terminal
