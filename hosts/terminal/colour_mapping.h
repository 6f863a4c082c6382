// The frame's colours as the terminal can show them: the nearest of its 16 or 256 colours
// (keeping each pair's contrast), its slots, its own colours, or bold and reverse. The
// result is a pen value per background and per pair, which the sequence writer writes.
#pragma once

#include <array>
#include <cstdint>

#include "hosts/terminal/output_options.h"
#include "platform/host.h"

namespace terminal {

// Pen colours that are no colour of a frame.
constexpr uint32_t kPenDefault = 0xFFFFFFFE;  // the terminal's own colour (after SGR 0)
constexpr uint32_t kPenUnknown = 0xFFFFFFFD;  // not known: always set before use
constexpr uint32_t kPenAny = 0xFFFFFFFF;      // a blank cell's foreground: anything will do

// Pen values otherwise: kind in the top byte, then the colour.
constexpr uint32_t kPenKindMask = 0xFF000000u;
constexpr uint32_t kPenRgb = 0x01000000u;   // 24-bit: r, g, b in the low bytes
constexpr uint32_t kPen256 = 0x02000000u;   // an entry of the 256 colours
constexpr uint32_t kPenSlot = 0x03000000u;  // one of the 16 slots, in ANSI order
constexpr uint32_t kPenMono = 0x04000000u;  // bit 0: bold (foreground), reverse (background)

// The pens of a frame's colours: a background for each background index, a foreground for
// each pair (contrast may move it), and the pairs shown blank (faded out, without colours).
struct PenTable {
  uint32_t bg[8] = {};
  uint32_t fg[8][16] = {};
  bool hidden[8][16] = {};
};

PenTable MakePens(const std::array<platform::Rgb, 16>& colours, const PresenterOptions& options);

// The slot (ANSI order, 0-15) that shows VGA colour index vga (blue bit first).
int SlotOf(int vga);

// The WCAG contrast ratio of two colours (1 to 21).
double Contrast(platform::Rgb a, platform::Rgb b);

// The 256-colour entry nearest to a colour.
int Nearest256(platform::Rgb c);
// The standard VGA colour (0-15) nearest to a colour.
int Nearest16(platform::Rgb c);
// The colours the terminal shows for 256-colour index i, its 16 slots taken from options
// where it told them and from xterm's defaults elsewhere.
platform::Rgb TerminalColour(const PresenterOptions& options, int i);

}  // namespace terminal
