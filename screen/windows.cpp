// Framed windows: each keeps a copy of the cells it covers, draws its frame and
// interior, and the shadowed styles darken a strip to the lower left.
#include <cstddef>
#include <cstring>

#include "screen/screen.h"
#include "text/strings.h"

namespace screen {
namespace {

constexpr int kMaxWindows = 10;
constexpr uint16_t kRecordBytes = sizeof(WindowRec);

struct WindowsState {
  uint8_t window_count = 0;
  platform::HeapAddr window_table[kMaxWindows] = {};
};

WindowsState state;

struct FrameChars {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

FrameChars FrameFor(int16_t style) {
  switch (style) {
    case 0:
      return {0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    case 1:
    case 6:
      return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
    case 2:
    case 7:
      return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
    case 3:
    case 8:
      return {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA};
    case 4:
    case 9:
      return {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
    default: {
      auto c = static_cast<uint8_t>(style);
      return {c, c, c, c, c, c};
    }
  }
}

Text OneChar(uint8_t c) {
  Text t;
  t.Append(c);
  return t;
}

void Message(const Text& line) {
  platform::ConsoleWrite(line);
  platform::ConsoleLineEnd();
}

// The cell keeps its character and turns light grey on black.
void Darken(int x, int y) {
  uint8_t c = ReadCell(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
  WriteAt(static_cast<int16_t>(x), static_cast<int16_t>(y), 7, 0, OneChar(c));
}

}  // namespace

void InitWindows() {
  state = WindowsState{};
}

void OpenWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fore, int16_t back,
                int16_t style) {
  bool shadow = style >= 5 && style <= 9 && x1 >= 3 && y2 <= 24;
  int save_x1 = shadow ? x1 - 2 : x1;
  int save_y2 = shadow ? y2 + 1 : y2;
  int w = x2 - save_x1 + 1;
  int h = save_y2 - y1 + 1;

  if (state.window_count == kMaxWindows) {
    Message("\amax windows exceeded");
    return;
  }
  if (platform::MaxAvail() < kRecordBytes) {
    Message("\ano memory available");
    return;
  }
  ++state.window_count;
  platform::HeapAddr record = platform::GetMem(kRecordBytes);
  state.window_table[state.window_count - 1] = record;
  // Until the save area is taken the record says it has none.
  WindowRec rec{};
  std::memcpy(platform::HeapBytes(record), &rec, offsetof(WindowRec, reserved));

  auto area_bytes = static_cast<uint16_t>(2 * w * h);
  if (platform::MaxAvail() < area_bytes) {
    Message("no memory available");
    return;
  }
  rec.save_area = platform::GetMem(area_bytes);
  SaveRect(static_cast<uint8_t>(save_x1), static_cast<uint8_t>(y1), static_cast<uint8_t>(x2),
           static_cast<uint8_t>(save_y2), platform::HeapBytes(rec.save_area));
  rec.x1 = static_cast<uint8_t>(save_x1);
  rec.y1 = static_cast<uint8_t>(y1);
  rec.x2 = static_cast<uint8_t>(x2);
  rec.y2 = static_cast<uint8_t>(save_y2);
  std::memcpy(platform::HeapBytes(record), &rec, offsetof(WindowRec, reserved));

  DrawFrame(x1, y1, x2, y2, fore, back, style);

  if (shadow) {
    for (int r = y1 + 1; r <= y2 + 1; ++r) {
      Darken(x1 - 2, r);
      Darken(x1 - 1, r);
    }
    for (int c = x1 - 1; c <= x2 - 2; ++c) Darken(c, y2 + 1);
  }
}

void DrawFrame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fore, int16_t back,
               int16_t style) {
  FrameChars f = FrameFor(style);
  uint8_t attr = MakeAttr(static_cast<uint8_t>(fore), static_cast<uint8_t>(back));
  auto at = [attr](int x, int y, const Text& t) {
    WriteAttrAt(static_cast<uint8_t>(x), static_cast<uint8_t>(y), attr, t);
  };
  Text bar = text::RepeatChar(static_cast<uint8_t>(x2 - x1 - 1), f.horizontal);
  Text vertical = OneChar(f.vertical);

  at(x1, y1, OneChar(f.top_left));
  at(x1 + 1, y1, bar);
  at(x2, y1, OneChar(f.top_right));
  for (int r = y1 + 1; r <= y2 - 1; ++r) {
    at(x1, r, vertical);
    at(x2, r, vertical);
  }
  at(x1, y2, OneChar(f.bottom_left));
  at(x1 + 1, y2, bar);
  at(x2, y2, OneChar(f.bottom_right));
  FillWindow(static_cast<int16_t>(x1 + 1), static_cast<int16_t>(y1 + 1),
             static_cast<int16_t>(x2 - 1), static_cast<int16_t>(y2 - 1), fore, back);
}

void FillWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fore, int16_t back) {
  if (x2 > platform::kColumns) x2 = platform::kColumns;
  uint8_t attr = MakeAttr(static_cast<uint8_t>(fore), static_cast<uint8_t>(back));
  for (int r = y1; r <= y2; ++r) {
    WriteAttrAt(static_cast<uint8_t>(x1), static_cast<uint8_t>(r), attr,
                text::RepeatChar(static_cast<uint8_t>(x2 - x1 + 1), ' '));
  }
}

uint8_t WindowCount() {
  return state.window_count;
}

platform::HeapAddr WindowTable(int n) {
  if (n < 1 || n > kMaxWindows) return 0;
  return state.window_table[n - 1];
}

}  // namespace screen
