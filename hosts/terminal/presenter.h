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
  kSlots,       // the terminal's 16 slots set to the frame's colours, cells by slot
  kMono,        // no colours: bold and reverse video
};

// How the terminal's 16 slots are set and put back.
enum class PaletteKind : uint8_t {
  kOsc4,   // OSC 4 sets a slot, OSC 104 resets them all
  kLinux,  // the Linux console: ESC ] P n rrggbb, ESC ] R
};

// What the terminal does with bytes.
enum class Charset : uint8_t {
  kUtf8,
  kCp437,  // the PC's own code page: bytes as they are
  kOther,  // anything else: ASCII, DEC line drawing, coloured spaces for blocks
};

struct PresenterOptions {
  ColourDepth depth = ColourDepth::kTrueColour;
  PaletteKind palette = PaletteKind::kOsc4;
  Charset charset = Charset::kUtf8;
  // The terminal's own colours of its 16 slots as far as it told them (bit i: slot i);
  // the nearest colours in 16 and 256 colours are chosen among these.
  uint16_t slots_known = 0;
  // Palette mode: the emulator shows a changed slot only in cells drawn after the change.
  bool redraw_after_slots = false;
  std::array<platform::Rgb, 16> slots{};
};

// The pens of a frame's colours: a background for each background index, a foreground for
// each pair (contrast may move it), and the pairs shown blank (faded out, without colours).
struct PenTable {
  uint32_t bg[8] = {};
  uint32_t fg[8][16] = {};
  bool hidden[8][16] = {};
};

class Presenter {
 public:
  // utf8: the terminal takes UTF-8; otherwise glyphs fall back to ASCII and DEC line drawing.
  Presenter(ColourDepth depth, bool utf8);
  explicit Presenter(const PresenterOptions& options);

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
  void SetSlots(const platform::Frame& frame, std::string& out);

  PresenterOptions options_;
  int ox_ = 0, oy_ = 0;      // where the page's top-left cell sits in the terminal
  uint16_t slots_sent_ = 0;  // bit i: slot i holds slot_colours_[i]
  std::array<platform::Rgb, 16> slot_colours_{};
  PenTable pens_;  // for palette_colours_
  std::array<platform::Rgb, 16> palette_colours_{};
  bool have_palette_ = false;
  uint32_t border_ = 0;  // the pen the border was painted with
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
// light-grey text in the terminal's own colours, the colours reset at the end. In palette
// mode the slots are the terminal's own again by then: nearest colours are used.
void RenderFinalScreen(const platform::Frame& frame, ColourDepth depth, bool utf8,
                       std::string& out);
void RenderFinalScreen(const platform::Frame& frame, const PresenterOptions& options,
                       std::string& out);

// What gives the terminal its own 16 colours back (empty when nothing was changed).
std::string PaletteRestore(const PresenterOptions& options);

// The WCAG contrast ratio of two colours (1 to 21).
double Contrast(platform::Rgb a, platform::Rgb b);

// Exposed for tests: the 256-colour entry nearest to a colour.
int Nearest256(platform::Rgb c);
// Exposed for tests: the standard VGA colour (0-15) nearest to a colour.
int Nearest16(platform::Rgb c);
// The colours the terminal shows for 256-colour index i, its 16 slots taken from options
// where it told them and from xterm's defaults elsewhere.
platform::Rgb TerminalColour(const PresenterOptions& options, int i);

}  // namespace terminal
