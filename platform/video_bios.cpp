// The video BIOS (INT 10h: mode, cursor shape, the DAC's blocks) and the VGA's DAC and
// attribute palette, and the frame they show.
#include <array>
#include <cstring>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pacing.h"
#include "platform/pc.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

// VGA attribute controller in text modes: colour index -> DAC register.
constexpr std::array<uint8_t, 16> kAttributePalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                       56, 57, 58, 59, 60, 61, 62, 63};

struct State {
  uint8_t mode = 3;
  uint8_t cursor_start = 6;
  uint8_t cursor_end = 7;
  std::array<uint8_t, 768> dac{};
  // Earliest time the next palette load may be shown; SetDacBlock waits for it, then moves it on.
  int64_t next_dac_frame_us = 0;
};

State s;

// Bits 0 to 2 of the register number add 42 to blue, green and red, and bits 3 to 5 add 21.
// Register 20 (bits 2 and 4) thus becomes 42, 21, 0, a brown.
void StandardPalette(std::array<uint8_t, 768>& dac) {
  dac.fill(0);
  for (int i = 0; i < 64; ++i) {
    uint8_t r = ((i & 4) ? 42 : 0) + ((i & 32) ? 21 : 0);
    uint8_t g = ((i & 2) ? 42 : 0) + ((i & 16) ? 21 : 0);
    uint8_t b = ((i & 1) ? 42 : 0) + ((i & 8) ? 21 : 0);
    dac[i * 3] = r;
    dac[i * 3 + 1] = g;
    dac[i * 3 + 2] = b;
  }
}

// A monochrome adapter knows only normal, bright, reverse and invisible cells.
uint8_t MonoToColour(uint8_t attr) {
  uint8_t blink = attr & 0x80;
  // Blink and bright are masked out first, so 0x08 is still invisible and 0x78 still reverse.
  uint8_t a = attr & 0x77;
  if (a == 0x00) return blink;
  if (a == 0x70) return blink | 0x70;
  return blink | ((attr & 0x08) ? 0x0F : 0x07);
}

void SetDacBlock(const Registers& r) {
  if (r.es_dx == nullptr) return;
  for (int i = 0; i < r.cx; ++i) {
    int reg = (r.bx + i) & 0xFF;
    for (int c = 0; c < 3; ++c) s.dac[reg * 3 + c] = r.es_dx[i * 3 + c] & 0x3F;
  }
  // The registers are stored before the wait and the frame is built after it, so each block loaded
  // gets a frame of its own and a fade is paced by this call.
  internal::WaitUntil(s.next_dac_frame_us);
  internal::PresentNow(CurrentFrame());
  s.next_dac_frame_us =
      pacing::NextPaletteFrameUs(internal::TheHost().NowUs(), s.next_dac_frame_us);
}

void ReadDacBlock(const Registers& r) {
  if (r.es_dx == nullptr) return;
  for (int i = 0; i < r.cx; ++i) {
    int reg = (r.bx + i) & 0xFF;
    for (int c = 0; c < 3; ++c) r.es_dx[i * 3 + c] = s.dac[reg * 3 + c];
  }
}

void SetMode(uint8_t mode, bool clear) {
  s.mode = mode;
  s.cursor_start = mode == 7 ? 11 : 6;
  s.cursor_end = mode == 7 ? 12 : 7;
  if (clear) {
    uint16_t seg = mode == 7 ? kMonoSegment : kColourSegment;
    // 0x4000 cells of two bytes clear the whole 32 KiB bank, not just the visible page.
    for (int i = 0; i < 0x4000; ++i) PokeWord({seg, static_cast<uint16_t>(i * 2)}, 0x0720);
  }
  internal::ConsoleReset();
}

}  // namespace

namespace internal {

void VideoBiosReset(bool mono, int64_t now_us) {
  s = State{};
  StandardPalette(s.dac);
  SetMode(mono ? 7 : 3, false);
  s.next_dac_frame_us = now_us;
}

uint16_t DisplaySegment() {
  return s.mode == 7 ? kMonoSegment : kColourSegment;
}

}  // namespace internal

void VideoInterrupt(Registers& regs) {
  Registers before = regs;
  // Marked before the switch because SetDacBlock presents from inside it: Show records the current
  // generation as presented, and a later mark would make that frame look stale.
  if (regs.ah() != 0x0F) internal::MarkChanged();
  switch (regs.ah()) {
    case 0x00:
      // Bit 7 of AL asks to keep video memory: 0x83 sets mode 3 without clearing.
      SetMode(regs.al() & 0x7F, (regs.al() & 0x80) == 0);
      break;
    case 0x01:
      s.cursor_start = regs.ch();
      s.cursor_end = regs.cl();
      break;
    case 0x0F:
      regs.set_al(s.mode);
      regs.set_ah(80);
      regs.bx = static_cast<uint16_t>(regs.bx & 0x00FF);
      break;
    case 0x10:
      if (regs.al() == 0x12) SetDacBlock(regs);
      if (regs.al() == 0x17) ReadDacBlock(regs);
      break;
    default:
      break;
  }
  internal::TheHost().TraceVideoBios(before, regs);
}

Frame CurrentFrame() {
  Frame f;
  MoveFromVideo({internal::DisplaySegment(), 0}, f.cells.data(), kPageBytes / 2);
  if (s.mode == 7) {
    for (int i = 1; i < kPageBytes; i += 2) f.cells[i] = MonoToColour(f.cells[i]);
  }
  for (int c = 0; c < 16; ++c) {
    const uint8_t* rgb = &s.dac[kAttributePalette[c] * 3];
    // Scales 6 bits to 8 with rounding: 21 gives 85, 42 gives 170 and 63 gives 255.
    f.colours[c] = {static_cast<uint8_t>((rgb[0] * 255 + 31) / 63),
                    static_cast<uint8_t>((rgb[1] * 255 + 31) / 63),
                    static_cast<uint8_t>((rgb[2] * 255 + 31) / 63)};
  }
  f.cursor_x = internal::CursorColumn();
  f.cursor_y = internal::CursorRow();
  uint8_t start = s.cursor_start;
  uint8_t end = s.cursor_end;
  f.cursor_start = start;
  f.cursor_end = end;
  // Bit 5 of the start line hides the cursor, as does a start below the end line. Otherwise the
  // height decides: 6 to 7 is an underline, 0 to 7 a block.
  if ((start & 0x20) || (start & 0x1F) > end) {
    f.cursor = CursorShape::kHidden;
  } else {
    f.cursor = end - (start & 0x1F) >= 3 ? CursorShape::kBlock : CursorShape::kUnderline;
  }
  return f;
}

const uint8_t* Dac() {
  return s.dac.data();
}

}  // namespace platform
