/*
 * Checks windows by the cells they draw, the record and save area they take from the heap, and
 * what happens when places or memory run out. Start sets up the screen module and then the window
 * module before each body. FillBackground gives the page known letters in attribute 5Eh, against
 * which ExpectFrame and the loops over the page tell drawn, shadowed and untouched cells apart.
 * Record copies a window's heap record out during the run so that it can be checked afterwards.
 * The tests of a full heap use SmallHeap and HogHeap to leave an exact amount free.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/test/testhost.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tests/support/machine_support.h"

namespace {

using sqtest::AttrIn;
using sqtest::CellAt;
using sqtest::CharIn;
using sqtest::PageCopy;
using testhost::Machine;

struct Rect {
  int x1, y1, x2, y2;
};

void Start(Machine& m, const std::function<void()>& fn) {
  sqtest::RunStarted(m, {screen::InitScreen, screen::InitWindows}, fn);
}

// Every cell a different letter in colours no window uses, so changes show.
void FillBackground() {
  sqtest::FillLetters(0x5E);
}

// Window n must have a record, since its table entry is 0 otherwise. The result is a copy, which
// stays valid after the run or after the heap changes.
screen::WindowRec Record(int n) {
  screen::WindowRec rec{};
  std::memcpy(&rec, platform::HeapBytes(screen::WindowTable(n)), sizeof rec);
  return rec;
}

// The frame's characters and attribute, cell by cell, on the window's rectangle.
void ExpectFrame(const Machine& m, Rect r, uint8_t attr, uint8_t tl, uint8_t tr, uint8_t bl,
                 uint8_t br, uint8_t horizontal, uint8_t vertical) {
  for (int y = r.y1; y <= r.y2; ++y) {
    for (int x = r.x1; x <= r.x2; ++x) {
      // Corners are tested before edges because a corner cell lies on two edges. Cells on no edge
      // must be blank, so the inside is checked too.
      bool top = y == r.y1, bottom = y == r.y2, left = x == r.x1, right = x == r.x2;
      uint8_t want = ' ';
      if (top && left)
        want = tl;
      else if (top && right)
        want = tr;
      else if (bottom && left)
        want = bl;
      else if (bottom && right)
        want = br;
      else if (top || bottom)
        want = horizontal;
      else if (left || right)
        want = vertical;
      // ASSERT leaves this helper at the first wrong cell, which gives one message with its
      // position instead of one for every cell of the window.
      ASSERT_EQ(m.CharAt(x, y), want) << "at " << x << "," << y;
      ASSERT_EQ(m.AttrAt(x, y), attr) << "at " << x << "," << y;
    }
  }
}

TEST(OpenWindow, FormWindowCellByCell) {
  Machine m;
  std::vector<uint8_t> before, saved;
  size_t max_before = 0, max_after = 0;
  screen::WindowRec rec{};
  Start(m, [&] {
    FillBackground();
    before = PageCopy(m);
    max_before = platform::MaxAvail();
    screen::OpenWindow(2, 11, 79, 21, 3, 1, 1);
    max_after = platform::MaxAvail();
    rec = Record(1);
    const uint8_t* area = static_cast<const uint8_t*>(platform::HeapBytes(rec.save_area));
    // 78 columns by 11 rows at two bytes a cell make 1716 bytes.
    saved.assign(area, area + 1716);
  });
  ExpectFrame(m, {2, 11, 79, 21}, 0x13, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3);
  EXPECT_EQ(screen::WindowCount(), 1);
  EXPECT_EQ(rec.x1, 2);
  EXPECT_EQ(rec.y1, 11);
  EXPECT_EQ(rec.x2, 79);
  EXPECT_EQ(rec.y2, 21);
  // 12-byte record and 1716-byte save area, in the heap's 8-byte granules.
  EXPECT_EQ(max_before - max_after, 16u + 1720u);
  for (int y = 11; y <= 21; ++y) {
    for (int x = 2; x <= 79; ++x) {
      // The save area holds just the window's cells, row after row, so a row is 78 cells long and
      // not 80: (2, 12) is at byte 156.
      size_t at = ((y - 11) * 78 + (x - 2)) * 2;
      ASSERT_EQ(saved[at], CharIn(before, x, y));
      ASSERT_EQ(saved[at + 1], AttrIn(before, x, y));
    }
  }
  // Nothing outside the window changed: no shadow.
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= platform::kColumns; ++x) {
      if (x >= 2 && x <= 79 && y >= 11 && y <= 21) continue;
      ASSERT_EQ(m.AttrAt(x, y), 0x5E) << x << "," << y;
    }
  }
}

TEST(OpenWindow, ShadowedWindowDarkensTheStripToTheLowerLeft) {
  Machine m;
  std::vector<uint8_t> before;
  screen::WindowRec rec{};
  Start(m, [&] {
    FillBackground();
    before = PageCopy(m);
    // Style 7 is line style 2 with a shadow. The shadow adds two columns on the left and one row
    // below, so the record holds the larger rectangle (8, 5) to (30, 13).
    screen::OpenWindow(10, 5, 30, 12, 14, 4, 7);
    rec = Record(1);
  });
  ExpectFrame(m, {10, 5, 30, 12}, 0x4E, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA);
  EXPECT_EQ((std::vector<int>{rec.x1, rec.y1, rec.x2, rec.y2}), (std::vector<int>{8, 5, 30, 13}));
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= platform::kColumns; ++x) {
      if (x >= 10 && x <= 30 && y >= 5 && y <= 12) continue;
      // The strip starts one row below the window's top and ends two columns before its right
      // edge. It changes attributes only; the letters under it stay, as the character check below
      // requires.
      bool shadow = ((x == 8 || x == 9) && y >= 6 && y <= 13) || (y == 13 && x >= 10 && x <= 28);
      ASSERT_EQ(m.AttrAt(x, y), shadow ? 0x07 : 0x5E) << x << "," << y;
      ASSERT_EQ(m.CharAt(x, y), CharIn(before, x, y)) << x << "," << y;
    }
  }
}

TEST(OpenWindow, SaveAreaOfAShadowedWindowCoversTheShadow) {
  Machine m;
  size_t max_before = 0, max_after = 0;
  std::vector<uint8_t> before, saved;
  Start(m, [&] {
    FillBackground();
    before = PageCopy(m);
    max_before = platform::MaxAvail();
    screen::OpenWindow(10, 5, 30, 12, 14, 4, 7);
    max_after = platform::MaxAvail();
    const auto* area = static_cast<const uint8_t*>(platform::HeapBytes(Record(1).save_area));
    // The rectangle with its shadow is 23 columns by 9 rows, 207 cells or 414 bytes. Bytes 412 and
    // 413 are therefore its last cell, (30, 13).
    saved.assign(area, area + 414);
  });
  EXPECT_EQ(max_before - max_after, 16u + 416u);  // 414 bytes, in 8-byte granules
  EXPECT_EQ(saved[0], CharIn(before, 8, 5));
  EXPECT_EQ(saved[412], CharIn(before, 30, 13));
  EXPECT_EQ(saved[413], AttrIn(before, 30, 13));
}

TEST(OpenWindow, NoShadowWhereItWouldLeaveTheScreen) {
  // The shadow would need columns -1 and 0, then columns 0 and 1, then row 26. In each case the
  // whole shadow is dropped, not just the part off the screen, and the record keeps the window's
  // own rectangle.
  const Rect cases[] = {{1, 5, 20, 10}, {2, 5, 20, 10}, {10, 20, 30, 25}};
  for (Rect r : cases) {
    Machine m;
    screen::WindowRec rec{};
    Start(m, [&] {
      FillBackground();
      screen::OpenWindow(r.x1, r.y1, r.x2, r.y2, 15, 1, 6);
      rec = Record(1);
    });
    SCOPED_TRACE(::testing::Message() << r.x1 << "," << r.y2);
    ExpectFrame(m, r, 0x1F, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3);
    EXPECT_EQ((std::vector<int>{rec.x1, rec.y1, rec.x2, rec.y2}),
              (std::vector<int>{r.x1, r.y1, r.x2, r.y2}));
    int outside_changed = 0;
    for (int y = 1; y <= platform::kRows; ++y) {
      for (int x = 1; x <= platform::kColumns; ++x) {
        bool inside = x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
        if (!inside && m.AttrAt(x, y) != 0x5E) ++outside_changed;
      }
    }
    EXPECT_EQ(outside_changed, 0);
  }
}

TEST(OpenWindow, ShadowReachesTheBottomRow) {
  Machine m;
  Start(m, [&] {
    FillBackground();
    // The nearest a window can come to the left and bottom edges and still have its shadow:
    // columns 1 and 2, and row 25. Along the bottom the shadow ends at column 12 - 2 = 10, so
    // column 11 keeps its colours.
    screen::OpenWindow(3, 20, 12, 24, 0, 7, 9);
  });
  EXPECT_EQ(m.AttrAt(1, 25), 0x07);
  EXPECT_EQ(m.AttrAt(10, 25), 0x07);
  EXPECT_EQ(m.AttrAt(11, 25), 0x5E);
  EXPECT_EQ(m.AttrAt(1, 20), 0x5E);
  EXPECT_EQ(m.CharAt(3, 20), 0xD5);
}

TEST(OpenWindow, EachLineStyleDrawsItsCornersAndEdges) {
  const struct {
    int style;
    uint8_t tl, tr, bl, br, horizontal, vertical;
    // Styles 6 to 9 draw the same lines as 1 to 4 and add the shadow. Style 3 pairs single
    // horizontal lines with double vertical ones, and style 4 is the reverse.
    bool shadow;
  } rows[] = {
      {1, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, false},
      {2, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, false},
      {3, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA, false},
      {4, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3, false},
      {6, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, true},
      {7, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, true},
      {8, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA, true},
      {9, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3, true},
  };
  for (const auto& r : rows) {
    Machine m;
    Start(m, [&] {
      FillBackground();
      screen::OpenWindow(20, 5, 40, 10, 14, 1, static_cast<int16_t>(r.style));
    });
    SCOPED_TRACE(r.style);
    ExpectFrame(m, {20, 5, 40, 10}, 0x1E, r.tl, r.tr, r.bl, r.br, r.horizontal, r.vertical);
    // Cell (18, 6) is the top left cell of the shadow: two columns left of the window and one row
    // below its top.
    EXPECT_EQ(m.AttrAt(18, 6), r.shadow ? 0x07 : 0x5E);
  }
}

TEST(OpenWindow, StylesOutsideTheLineTableDrawTheirOwnCode) {
  struct Case {
    int style;
    uint8_t ch;
    bool shadow;
  };
  // The code itself becomes all corners and edges, except that 0 draws blanks. Code 5 gets a
  // shadow as 6 to 9 do, while 65 and 255 get none.
  const Case cases[] = {{0, ' ', false}, {5, 0x05, true}, {65, 'A', false}, {255, 0xFF, false}};
  for (const Case& c : cases) {
    Machine m;
    Start(m, [&] {
      FillBackground();
      screen::OpenWindow(20, 5, 40, 10, 2, 0, c.style);
    });
    SCOPED_TRACE(c.style);
    ExpectFrame(m, {20, 5, 40, 10}, 0x02, c.ch, c.ch, c.ch, c.ch, c.ch, c.ch);
    EXPECT_EQ(m.AttrAt(18, 6), c.shadow ? 0x07 : 0x5E);
  }
}

TEST(OpenWindow, NarrowAndFlatWindowsHaveNoEdgesBetweenTheirCorners) {
  // Two columns wide, two rows high, and both. ExpectFrame then meets no cell between the corners
  // on the short sides, and the cells just right of and below the window show whether an edge was
  // drawn too far.
  const Rect cases[] = {{20, 5, 21, 9}, {20, 5, 30, 6}, {20, 5, 21, 6}};
  for (Rect r : cases) {
    Machine m;
    Start(m, [&] {
      FillBackground();
      screen::OpenWindow(r.x1, r.y1, r.x2, r.y2, 3, 1, 2);
    });
    SCOPED_TRACE(::testing::Message() << r.x2 - r.x1 + 1 << "x" << r.y2 - r.y1 + 1);
    ExpectFrame(m, r, 0x13, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA);
    EXPECT_EQ(m.AttrAt(r.x2 + 1, r.y1), 0x5E);
    EXPECT_EQ(m.AttrAt(r.x1, r.y2 + 1), 0x5E);
  }
}

TEST(FillWindow, ClipsAtColumn80AndSkipsAnEmptyRowRange) {
  Machine m;
  Start(m, [&] {
    FillBackground();
    // Columns 81 to 85 are dropped. If they ran on instead, they would colour the first cells of
    // the following rows, which is what the checks at column 1 look for.
    screen::FillWindow(78, 3, 85, 4, 0, 2);
    // The last row lies above the first, so nothing may be drawn in either row.
    screen::FillWindow(10, 8, 20, 7, 0, 2);
  });
  EXPECT_EQ(m.Chars(78, 3, 3), "   ");
  EXPECT_EQ(m.AttrAt(80, 4), 0x20);
  EXPECT_EQ(m.AttrAt(1, 5), 0x5E);
  EXPECT_EQ(m.AttrAt(1, 4), 0x5E);
  EXPECT_EQ(m.AttrAt(10, 7), 0x5E);
  EXPECT_EQ(m.AttrAt(10, 8), 0x5E);
}

std::string ConsoleLine(const Machine& m, int y) {
  std::string s = m.Chars(1, y, 80);
  // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is an empty
  // string.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(OpenWindow, TheEleventhWindowIsRefused) {
  Machine m;
  std::vector<uint8_t> before;
  Start(m, [&] {
    for (int i = 0; i < 10; ++i) screen::OpenWindow(1 + i, 1 + i, 20 + i, 5 + i, 7, 0, 1);
    before = PageCopy(m);
    // Rows 20 and 21 lie below all ten windows, the last of which ends in row 14, so the two
    // messages cover none of them.
    platform::GotoXY(1, 20);
    screen::OpenWindow(40, 2, 60, 8, 7, 0, 1);
    screen::OpenWindow(40, 2, 60, 8, 7, 0, 1);
  });
  EXPECT_EQ(screen::WindowCount(), 10);
  EXPECT_EQ(m.Bells(), 2);
  EXPECT_EQ(ConsoleLine(m, 20), "max windows exceeded");
  EXPECT_EQ(ConsoleLine(m, 21), "max windows exceeded");
  std::vector<uint8_t> after = PageCopy(m);
  // Puts the two message rows back to their earlier contents, so the comparison shows that the
  // refused windows drew nothing anywhere else.
  std::memcpy(after.data() + CellAt(1, 20), before.data() + CellAt(1, 20),
              CellAt(1, 22) - CellAt(1, 20));
  EXPECT_EQ(after, before);
  EXPECT_EQ(m.CursorY(), 22);
}

// Takes heap blocks until only `leave` bytes are free in one piece.
void HogHeap(size_t leave, std::vector<std::pair<platform::HeapAddr, uint16_t>>& taken) {
  while (platform::MaxAvail() > leave) {
    size_t want = platform::MaxAvail() - leave;
    // GetMem takes a 16-bit size, and 65528 is the largest multiple of 8 that fits, so a larger
    // heap takes several rounds. The callers leave multiples of 8, which whole granules can hit
    // exactly.
    auto n = static_cast<uint16_t>(want > 65528 ? 65528 : want);
    taken.emplace_back(platform::GetMem(n), n);
  }
}

testhost::Options SmallHeap() {
  testhost::Options o;
  o.machine.heap_bytes = 16 * 1024;
  return o;
}

TEST(OpenWindow, NoRoomForTheRecord) {
  Machine m(SmallHeap());
  size_t free_after = 0;
  Start(m, [&] {
    std::vector<std::pair<platform::HeapAddr, uint16_t>> taken;
    // One granule is less than the 16 bytes a record takes, so opening fails before any place is
    // used: the count and the table entry stay 0.
    HogHeap(8, taken);
    platform::GotoXY(1, 25);
    screen::OpenWindow(10, 5, 30, 12, 14, 1, 1);
    free_after = platform::MaxAvail();
  });
  EXPECT_EQ(screen::WindowCount(), 0);
  EXPECT_EQ(screen::WindowTable(1), 0u);
  EXPECT_EQ(m.Bells(), 1);
  EXPECT_EQ(free_after, 8u);
  // The message scrolled the page up one row; the window itself drew nothing.
  EXPECT_EQ(ConsoleLine(m, 24), "no memory available");
  // After the scroll the window's corner (10, 5) would be found in row 4.
  EXPECT_EQ(m.AttrAt(10, 4), 0x07);
  EXPECT_EQ(m.CharAt(10, 4), ' ');
}

// A 20x8 window needs a 16-byte record (12 bytes in granules of 8) and a 320-byte save
// area: with exactly that much free it opens, with one granule less it does not.
TEST(OpenWindow, ASaveAreaThatJustFitsIsTaken) {
  const struct {
    size_t free;
    bool opens;
  } rows[] = {{16 + 320, true}, {16 + 312, false}};
  for (const auto& r : rows) {
    Machine m(SmallHeap());
    screen::WindowRec rec{};
    size_t left = 0;
    Start(m, [&] {
      std::vector<std::pair<platform::HeapAddr, uint16_t>> taken;
      HogHeap(r.free, taken);
      // On the bottom row a message would scroll the page. The window that opens prints none, so
      // its corner is still in row 5.
      platform::GotoXY(1, 25);
      screen::OpenWindow(10, 5, 29, 12, 7, 0, 1);
      rec = Record(1);
      left = platform::MaxAvail();
    });
    SCOPED_TRACE(r.free);
    // The record is taken first and is kept even when the save area does not fit, so the count is
    // 1 in both cases. In the second case 328 - 16 = 312 bytes stay free.
    EXPECT_EQ(screen::WindowCount(), 1);
    EXPECT_EQ(rec.save_area != 0, r.opens);
    EXPECT_EQ(left, r.opens ? 0u : r.free - 16);
    EXPECT_EQ(m.CharAt(10, 5) == 0xDA, r.opens);
  }
}

TEST(OpenWindow, NoRoomForTheSaveAreaLeavesAnEmptyRecordAndOneFewerPlace) {
  Machine m(SmallHeap());
  int opened_after = 0;
  screen::WindowRec rec{};
  Start(m, [&] {
    std::vector<std::pair<platform::HeapAddr, uint16_t>> taken;
    // Enough for the 16-byte record but not for the 336 bytes that 21 by 8 cells need.
    HogHeap(64, taken);
    platform::GotoXY(1, 1);
    screen::OpenWindow(10, 5, 30, 12, 7, 0, 1);
    rec = Record(1);
    // Gives the memory back, so that from here on only the number of places can stop a window.
    for (auto& [addr, size] : taken) platform::FreeMem(addr, size);
    // Moves the cursor off row 1, where the first message must stay readable, and high enough that
    // the refusal's line does not scroll the page.
    platform::GotoXY(1, 24);
    for (int i = 0; i < 10; ++i) {
      uint8_t count = screen::WindowCount();
      screen::OpenWindow(40, 10, 50, 14, 7, 0, 1);
      // The failed window still holds its place, so nine of the ten attempts raise the count and
      // the tenth is refused.
      if (screen::WindowCount() > count) ++opened_after;
    }
  });
  EXPECT_EQ(m.Bells(), 1);  // only the refusal of the eleventh place rings
  EXPECT_EQ(ConsoleLine(m, 1), "no memory available");
  EXPECT_EQ(rec.save_area, 0u);
  EXPECT_EQ((std::vector<int>{rec.x1, rec.y1, rec.x2, rec.y2}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_NE(m.CharAt(10, 5), 0xDA);
  EXPECT_EQ(opened_after, 9);
  EXPECT_EQ(screen::WindowCount(), 10);
}

}  // namespace
