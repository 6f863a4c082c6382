// Turns frames of the virtual PC into terminal output: only what changed since the last
// frame, colours at the depth the terminal has, PC glyphs through Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/host.h"

namespace terminal {

enum class ColourDepth : uint8_t {
  kAnsi16,      // the 16 ANSI colours, nearest to the frame's colours
  kPalette256,  // nearest entry of the 256-colour cube or grey ramp
  kTrueColour,  // the frame's colours exactly
};

class Presenter {
 public:
  // utf8: the terminal takes UTF-8; otherwise glyphs fall back to ASCII and DEC line drawing.
  Presenter(ColourDepth depth, bool utf8);

  // The terminal's size in cells. A change repaints everything on the next frame.
  void SetSize(int cols, int rows);
  // What the terminal shows is unknown (cleared, or after a stop): repaint it all next time.
  void Invalidate();
  // Appends the bytes that take the terminal from the last frame to this one, in one
  // synchronized update; appends nothing when the terminal already shows it.
  void Render(const platform::Frame& frame, std::string& out);
  // Appends a full repaint of the last frame rendered (nothing before the first).
  void Repaint(std::string& out);

  bool TooSmall() const { return cols_ < platform::kColumns || rows_ < platform::kRows; }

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

 private:
  void RenderNotice(std::string& out);
  void MoveTo(int x, int y, std::string& out);
  void EmitCell(const Look& look, std::string& out);

  ColourDepth depth_;
  bool utf8_;
  int cols_ = platform::kColumns;
  int rows_ = platform::kRows;
  bool valid_ = false;         // the terminal shows looks_
  bool notice_shown_ = false;  // the too-small notice is up for this size
  bool have_frame_ = false;
  platform::Frame frame_;
  std::array<Look, platform::kColumns * platform::kRows> looks_{};
  Pen pen_{};
  int cx_ = -1, cy_ = -1;  // the terminal's cursor, 0-based; -1 unknown
  int visible_ = -1;       // cursor shown: 1, hidden: 0, unknown: -1
  int shape_ = -1;         // the last cursor shape sent
};

// The final console screen as ordinary coloured lines for the normal screen: rows up to
// the last non-blank one or the cursor's, trailing blanks trimmed, black backgrounds and
// light-grey text in the terminal's own colours, the colours reset at the end.
void RenderFinalScreen(const platform::Frame& frame, ColourDepth depth, bool utf8,
                       std::string& out);

// Exposed for tests: the 256-colour entry nearest to a colour.
int Nearest256(platform::Rgb c);
// Exposed for tests: the standard VGA colour (0-15) nearest to a colour.
int Nearest16(platform::Rgb c);

}  // namespace terminal
