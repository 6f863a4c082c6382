// How frames are written for a terminal: its colour depth, how its slots are set, and the
// character set it takes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host.h"

namespace terminal {

enum class ColourDepth : uint8_t {
  kAnsi16,      // the 16 ANSI colours, nearest to the frame's colours
  k256,         // nearest entry of the 256-colour cube or grey ramp
  kTrueColour,  // the frame's colours exactly
  kPalette,     // palette mode (--colors=palette): the terminal's 16 slots set to the
                // frame's colours, cells drawn by slot
  kMono,        // no colours: bold and reverse video
};

// How the terminal's 16 slots are set and put back.
enum class PaletteKind : uint8_t {
  kOsc4,   // OSC 4 sets a slot, OSC 104 resets them all
  kLinux,  // the Linux console: ESC ] P n rrggbb, ESC ] R
  // OSC 4 by the PC's numbers of its colours (1 blue, 4 red, as CTerm and IcyTerm keep
  // their palettes) and OSC 104, ended by ST: CTerm takes no BEL in a string.
  kOsc4Pc,
};

// How the bright eight of the 16 colours are asked for.
enum class BrightCodes : uint8_t {
  kCodes,  // SGR 90-97 and 100-107
  // Bold (1, 22) for a bright foreground and blink (5, 25) for a bright background: the
  // Linux console, whose 90-97 set bold until 22 and whose 100-107 are dark, and whose
  // blink bit shows as a bright background. Blinking text is shown steady.
  kBoldBlink,
  // Eight colours (terminfo colors#8): bold for a bright foreground, backgrounds only among
  // the dark eight (a block drawn in its foreground instead, else the dark one).
  kBold,
};

// What the terminal does with bytes.
enum class Charset : uint8_t {
  kUtf8,
  kCp437,  // the PC's own code page: bytes as they are, but never a control (C0, C1)
  // A BBS terminal's code page: 0x80-0xFF as they are (its letters, no C1 controls there),
  // look-alikes for the symbols below 32; no other character set is ever selected.
  kCp437Whole,
  kOther,  // anything else: ASCII, DEC line drawing, coloured spaces for blocks
};

struct PresenterOptions {
  ColourDepth depth = ColourDepth::kTrueColour;
  PaletteKind palette = PaletteKind::kOsc4;
  Charset charset = Charset::kUtf8;
  BrightCodes bright = BrightCodes::kCodes;
  // The terminal's own colours of its 16 slots as far as it told them (bit i: slot i);
  // the nearest colours in 16 and 256 colours are chosen among these.
  uint16_t slots_known = 0;
  // Palette mode: the emulator shows a changed slot only in cells drawn after the change.
  bool redraw_after_slots = false;
  // Erasing fills with the pen's background: blanks after an erase need not be drawn, and
  // a run of blanks may be erased rather than written.
  bool erase_in_pen = false;
  // A fade is a cut to black and back: the terminal can show neither slots nor direct
  // colour, and 16 colours would step through wrong ones.
  bool cut_fades = false;
  // The synchronized-update marks around an update (a BBS terminal knows none).
  bool synchronized = true;
  // The terminal's last cell is never written there, where a terminal that keeps its
  // autowrap (or wraps at once, as CTerm does) would scroll: its glyph goes one cell to
  // the left and an insert (CSI @) pushes it into place.
  bool corner_by_insert = false;
  // A line feed alone starts a line: the line is a terminal's own, which adds the CR. A
  // door's may be pipes or a socket, which add nothing: lines end with CR LF there.
  bool line_feed_alone = true;
  // Each colour in a sequence of its own: fTelnet takes a direct colour (38;2;r;g;b) only
  // as a sequence's last parameters.
  bool sgr_apart = false;
  std::array<platform::Rgb, 16> slots{};
  // The same colours as the terminal gave them ("rgb:1234/5678/9abc"); empty: from slots.
  std::array<std::string, 16> slot_answers{};
};

// The character set may have DEC line drawing selected, to be put back to ASCII.
inline bool MaySelectDec(Charset charset) {
  return charset == Charset::kOther || charset == Charset::kCp437;
}

// The options of a depth in UTF-8, or else in ASCII and DEC line drawing.
inline PresenterOptions OptionsOf(ColourDepth depth, bool utf8) {
  PresenterOptions o;
  o.depth = depth;
  o.charset = utf8 ? Charset::kUtf8 : Charset::kOther;
  return o;
}

}  // namespace terminal
