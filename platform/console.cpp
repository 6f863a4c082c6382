// The console: text output at the cursor in the current attribute, on the whole
// 80x25 screen, wrapping at the right edge and scrolling at the bottom.
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace platform {
namespace {

// Keeps a 1-based cursor and a current attribute, and writes characters straight into the display
// segment as words, character low and attribute high. Bytes pass through ConsoleWrite, which
// handles bell, backspace, line feed and carriage return itself and stores the rest at the cursor.
// A line feed on the last row scrolls instead of moving down.
struct State {
  int x = 1;
  int y = 1;
  uint8_t attr = 0x07;
};

State s;

// Does no range check; column 80, row 25 gives (24 * 80 + 79) * 2 = 3998.
FarPtr CellAt(int x, int y) {
  return {internal::DisplaySegment(), static_cast<uint16_t>(((y - 1) * kColumns + (x - 1)) * 2)};
}

uint16_t Blank() {
  return static_cast<uint16_t>(0x20 | (s.attr << 8));
}

void ScrollUp() {
  uint16_t seg = internal::DisplaySegment();
  uint16_t row[kColumns];
  // Top row first, so each row is copied up before the next pass overwrites it.
  for (int y = 2; y <= kRows; ++y) {
    MoveFromVideo({seg, static_cast<uint16_t>((y - 1) * kColumns * 2)}, row, kColumns);
    MoveToVideo(row, {seg, static_cast<uint16_t>((y - 2) * kColumns * 2)}, kColumns);
  }
  for (int x = 1; x <= kColumns; ++x) PokeWord(CellAt(x, kRows), Blank());
}

void LineFeed() {
  if (s.y < kRows) {
    ++s.y;
  } else {
    ScrollUp();
  }
}

}  // namespace

namespace internal {

void ConsoleReset() {
  s = State{};
}
int CursorColumn() {
  return s.x;
}
int CursorRow() {
  return s.y;
}

}  // namespace internal

void ConsoleStart() {
  Registers r;
  r.set_ah(0x0F);
  VideoInterrupt(r);
  // Bit 7 is the BIOS no-clear flag, so 0x83 counts as mode 3.
  uint8_t mode = r.al() & 0x7F;
  if (mode != 7 && mode > 3) {
    Registers set;
    set.ax = 0x0003;
    VideoInterrupt(set);
  }
  // Takes over the attribute under the cursor without its blink bit: 0x9F becomes 0x1F.
  s.attr = static_cast<uint8_t>((PeekWord(CellAt(s.x, s.y)) >> 8) & 0x7F);
}

void ConsoleWrite(uint8_t ch) {
  internal::MarkChanged();
  switch (ch) {
    case 7:
      internal::TheHost().Bell();
      return;
    case 8:
      if (s.x > 1) --s.x;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      s.x = 1;
      return;
    default:
      PokeWord(CellAt(s.x, s.y), static_cast<uint16_t>(ch | (s.attr << 8)));
      // Wraps at once, so a character in the bottom right cell scrolls the screen immediately.
      if (++s.x > kColumns) {
        s.x = 1;
        LineFeed();
      }
  }
}

void ConsoleWrite(const Text& text) {
  for (int i = 1; i <= text.Length(); ++i) ConsoleWrite(text.At(i));
}

void ConsoleLineEnd() {
  ConsoleWrite(13);
  ConsoleWrite(10);
}

uint8_t TextAttr() {
  return s.attr;
}
void SetTextAttr(uint8_t attr) {
  s.attr = attr;
}

void SetForeground(uint8_t colour) {
  // Keeps the background and takes blink from colour: 0x1F with 0x8E gives 0x9E.
  s.attr = static_cast<uint8_t>((s.attr & 0x70) | (colour & 0x8F));
}

void ClearScreen() {
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) PokeWord(CellAt(x, y), Blank());
  }
  s.x = 1;
  s.y = 1;
}

void GotoXY(int x, int y) {
  if (x < 1 || x > kColumns || y < 1 || y > kRows) return;
  if (x != s.x || y != s.y) internal::MarkChanged();
  s.x = x;
  s.y = y;
}

int WhereX() {
  return s.x;
}
int WhereY() {
  return s.y;
}

}  // namespace platform
