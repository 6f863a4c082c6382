#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/test/testhost.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "screen/test_seam.h"
#include "tests/support/machine_support.h"

namespace {

using platform::Adapter;
using sqtest::PageCopy;
using testhost::Machine;

testhost::Options On(Adapter adapter) {
  testhost::Options o;
  o.machine.adapter = adapter;
  return o;
}

void Start(Machine& m, const std::function<void()>& fn) {
  sqtest::RunStarted(m, {screen::InitScreen}, fn);
}

// A recognisable page: every cell its own character and attribute.
void FillPattern() {
  sqtest::FillPage(
      [](int i) { return static_cast<uint16_t>(((i * 7 + 1) & 0xFF) | ((i % 251) << 8)); });
}

// The status port runs through a fixed cycle of readings. Reads until the end of a
// vertical retrace, so the cycle's phase is known afterwards.
void SyncToFrame() {
  while ((platform::InPort(platform::kStatusPort) & 0x08) == 0) {
  }
  while ((platform::InPort(platform::kStatusPort) & 0x08) != 0) {
  }
}

// Reads through the rest of the cycle up to and including the first reading after
// the next vertical retrace.
int ReadsToNextFrame() {
  int n = 0;
  do ++n;
  while ((platform::InPort(platform::kStatusPort) & 0x08) == 0);
  do ++n;
  while ((platform::InPort(platform::kStatusPort) & 0x08) != 0);
  return n;
}

// How many status reads fn made, from the shift of the port's cycle.
int StatusReadsDuring(const std::function<void()>& fn) {
  SyncToFrame();
  int period = ReadsToNextFrame();
  fn();
  int rest = ReadsToNextFrame();
  return (period - rest + period) % period;
}

TEST(WriteAt, PutsTextIntoConsecutiveCellsInItsColours) {
  struct Case {
    int x, y, fore, back;
    std::string text;
    uint8_t attr;
  };
  const Case cases[] = {
      {1, 1, 3, 1, "Hello", 0x13},
      {10, 12, 7, 0, "grey", 0x07},
      {72, 25, 15, 7, "12:34:56", 0x7F},
      {5, 5, 14, 9, "blink", 0x9E},
  };
  for (const Case& c : cases) {
    Machine m;
    Start(m, [&] { screen::WriteAt(c.x, c.y, c.fore, c.back, c.text.c_str()); });
    SCOPED_TRACE(c.text);
    EXPECT_EQ(m.Chars(c.x, c.y, static_cast<int>(c.text.size())), c.text);
    for (size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(m.AttrAt(c.x + i, c.y), c.attr);
    EXPECT_EQ(m.AttrAt(c.x + c.text.size(), c.y), 0x07);  // the cell after is untouched
  }
}

TEST(WriteAt, EmptyTextChangesNothing) {
  Machine m;
  std::vector<uint8_t> before;
  Start(m, [&] {
    FillPattern();
    before = PageCopy(m);
    screen::WriteAt(40, 12, 15, 4, "");
  });
  EXPECT_EQ(PageCopy(m), before);
}

TEST(WriteAt, TextPastColumn80ContinuesOnTheNextRow) {
  Machine m;
  Start(m, [] { screen::WriteAt(75, 3, 3, 1, "ABCDEFGHIJ"); });
  EXPECT_EQ(m.Chars(75, 3, 6), "ABCDEF");
  EXPECT_EQ(m.Chars(1, 4, 4), "GHIJ");
  EXPECT_EQ(m.AttrAt(1, 4), 0x13);
  EXPECT_EQ(m.Chars(5, 4, 1), " ");
  EXPECT_EQ(m.AttrAt(74, 3), 0x07);
}

TEST(MakeAttr, KeepsTheLowEightBits) {
  EXPECT_EQ(screen::MakeAttr(3, 1), 0x13);
  EXPECT_EQ(screen::MakeAttr(7, 0), 0x07);
  EXPECT_EQ(screen::MakeAttr(15, 7), 0x7F);
  EXPECT_EQ(screen::MakeAttr(1, 31), 0xF1);
}

TEST(ReadCell, ReturnsTheCharacterOnly) {
  Machine m;
  uint8_t got = 0;
  Start(m, [&] {
    screen::WriteAttrAt(30, 7, 0x1E, "A");
    got = screen::ReadCell(30, 7);
  });
  EXPECT_EQ(got, 0x41);
  EXPECT_EQ(m.AttrAt(30, 7), 0x1E);
}

TEST(InitScreen, MonochromeModeUsesB000AndColourB800) {
  struct Case {
    Adapter adapter;
    uint16_t used, other;
  };
  const Case cases[] = {
      {Adapter::kMono, platform::kMonoSegment, platform::kColourSegment},
      {Adapter::kVga, platform::kColourSegment, platform::kMonoSegment},
      {Adapter::kCga, platform::kColourSegment, platform::kMonoSegment},
  };
  for (const Case& c : cases) {
    Machine m(On(c.adapter));
    uint8_t read = 0;
    std::vector<uint8_t> other_before;
    Start(m, [&] {
      other_before = PageCopy(m, c.other);
      screen::WriteAt(2, 2, 15, 0, "mono?");
      read = screen::ReadCell(2, 2);
    });
    SCOPED_TRACE(static_cast<int>(c.adapter));
    EXPECT_EQ(screen::VideoSeg(), c.used);
    EXPECT_EQ(screen::DrawSeg(), c.used);
    EXPECT_EQ(screen::PageOffset(), 0);
    EXPECT_EQ(m.Chars(2, 2, 5, c.used), "mono?");
    EXPECT_EQ(read, 'm');
    EXPECT_EQ(PageCopy(m, c.other), other_before);
  }
}

TEST(RetraceWait, OnlyOnTheSnowyAdapterAndOnlyAfterTheFirstSlotSave) {
  struct Case {
    Adapter adapter;
    bool waits_after_save;
  };
  const Case cases[] = {{Adapter::kCga, true}, {Adapter::kVga, false}, {Adapter::kMono, false}};
  for (const Case& c : cases) {
    Machine m(On(c.adapter));
    int before_save = -1, write_after = -1, read_after = -1;
    uint8_t flag_before = 9, flag_after = 9;
    bool interrupts_on = false;
    Start(m, [&] {
      flag_before = screen::RetraceWait();
      before_save = StatusReadsDuring([] {
        screen::WriteAt(1, 1, 7, 0, "x");
        (void)screen::ReadCell(1, 1);
      });
      screen::SaveScreenSlot(1);
      flag_after = screen::RetraceWait();
      write_after = StatusReadsDuring([] { screen::WriteAt(1, 1, 7, 0, "y"); });
      read_after = StatusReadsDuring([] { (void)screen::ReadCell(1, 1); });
      interrupts_on = platform::InterruptsEnabled();
    });
    SCOPED_TRACE(static_cast<int>(c.adapter));
    EXPECT_EQ(flag_before, 0);
    EXPECT_EQ(before_save, 0);
    EXPECT_EQ(flag_after, c.waits_after_save ? 1 : 0);
    EXPECT_EQ(write_after > 0, c.waits_after_save);
    EXPECT_EQ(read_after > 0, c.waits_after_save);
    EXPECT_TRUE(interrupts_on);
  }
}

// One cell written with the wait on, from several places of the beam's cycle (32 lines of
// 16 reads, the last 4 of a line in horizontal retrace, the last 2 lines vertical): it
// waits, with interrupts masked, for a vertical retrace or the start of a horizontal one.
TEST(RetraceWait, WaitsMaskedForARetraceThatHasJustBegun) {
  const struct {
    int phase;  // the cycle's next read
    size_t reads;
  } rows[] = {
      {0, 13},   // a line's visible part: to its horizontal retrace
      {5, 8},    //
      {12, 17},  // a horizontal retrace already running: through it and on to the next
      {14, 15},  //
      {470, 7},  // the last visible line: to its horizontal retrace
      {476, 5},  // the last visible line's horizontal retrace: on to the vertical one
      {480, 1},  // in the vertical retrace: at once
      {511, 1},  //
  };
  for (const auto& r : rows) {
    Machine m(On(Adapter::kCga));
    std::vector<testhost::StatusRead> reads;
    bool interrupts_on = false;
    Start(m, [&] {
      screen::SaveScreenSlot(1);  // turns the wait on
      SyncToFrame();              // the next read is the cycle's second
      for (int i = 0; i < (r.phase - 1 + 512) % 512; ++i) platform::InPort(platform::kStatusPort);
      m.ClearStatusLog();
      screen::WriteAt(1, 1, 7, 0, "x");
      reads = m.StatusLog();
      interrupts_on = platform::InterruptsEnabled();
    });
    SCOPED_TRACE(r.phase);
    ASSERT_EQ(reads.size(), r.reads);
    for (const testhost::StatusRead& s : reads) EXPECT_FALSE(s.interrupts_enabled);
    EXPECT_NE(reads.back().value & 0x09, 0);
    EXPECT_TRUE(interrupts_on);
    EXPECT_EQ(m.CharAt(1, 1), 'x');
  }
}

// With the wait on, every operation still moves the same bytes.
TEST(RetraceWait, WaitingAccessesMoveTheSameCells) {
  for (Adapter adapter : {Adapter::kVga, Adapter::kCga}) {
    Machine m(On(adapter));
    std::vector<uint8_t> saved, after_restore, rect(12);
    uint8_t read = 0;
    Start(m, [&] {
      FillPattern();
      screen::SaveScreenSlot(1);
      saved = PageCopy(m);
      screen::WriteAt(79, 1, 14, 1, "wrap");
      read = screen::ReadCell(2, 2);
      screen::SaveRect(79, 1, 80, 2, rect.data());
      screen::RestoreScreenSlot(1);
      after_restore = PageCopy(m);
    });
    SCOPED_TRACE(static_cast<int>(adapter));
    EXPECT_EQ(after_restore, saved);
    EXPECT_EQ(read, 'p');
    const std::vector<uint8_t> want_rect = {'w',
                                            0x1E,
                                            'r',
                                            0x1E,
                                            saved[sqtest::CellAt(79, 2)],
                                            saved[sqtest::CellAt(79, 2) + 1],
                                            saved[sqtest::CellAt(80, 2)],
                                            saved[sqtest::CellAt(80, 2) + 1]};
    EXPECT_EQ(std::vector<uint8_t>(rect.begin(), rect.begin() + 8), want_rect);
  }
}

TEST(ScreenSlot, RestoreBringsBackExactlyTheSavedPageAndGivesTheHeapBack) {
  Machine m;
  std::vector<uint8_t> saved, restored;
  size_t free_before = 0, free_while = 0, free_after = 0;
  bool taken = false, taken_after = true;
  Start(m, [&] {
    FillPattern();
    saved = PageCopy(m);
    free_before = platform::MemAvail();
    screen::SaveScreenSlot(1);
    free_while = platform::MemAvail();
    taken = screen::SlotTaken(1);
    for (int y = 1; y <= platform::kRows; ++y)
      screen::WriteAt(1, y, 0, 0, std::string(platform::kColumns, ' ').c_str());
    platform::ClearScreen();
    screen::RestoreScreenSlot(1);
    restored = PageCopy(m);
    free_after = platform::MemAvail();
    taken_after = screen::SlotTaken(1);
  });
  EXPECT_EQ(restored, saved);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(taken_after);
  EXPECT_GE(free_before - free_while, 4u + platform::kPageBytes);  // a handle and a page
  EXPECT_EQ(free_after, free_before);
}

TEST(ScreenSlot, SlotsOnlyCoverTheFirstPageOfTheVideoSegment) {
  Machine m;
  Start(m, [&] {
    screen::SaveScreenSlot(1);
    platform::PokeWord({platform::kColourSegment, platform::kPageBytes}, 0x4141);
    screen::RestoreScreenSlot(1);
  });
  EXPECT_EQ(m.Page()[platform::kPageBytes], 0x41);
}

TEST(ScreenSlot, CursorComesBackFromTheLatestSaveWhicheverSlot) {
  Machine m;
  Start(m, [&] {
    platform::GotoXY(10, 5);
    screen::SaveScreenSlot(1);
    platform::GotoXY(20, 7);
    screen::SaveScreenSlot(2);
    platform::GotoXY(1, 1);
    screen::RestoreScreenSlot(1);
  });
  EXPECT_EQ(m.CursorX(), 20);
  EXPECT_EQ(m.CursorY(), 7);
}

TEST(ScreenSlot, EmptyOrUnknownSlotsAreLeftAlone) {
  Machine m;
  std::vector<uint8_t> before;
  size_t free_before = 0, free_after = 0;
  Start(m, [&] {
    FillPattern();
    before = PageCopy(m);
    free_before = platform::MemAvail();
    platform::GotoXY(33, 3);
    screen::RestoreScreenSlot(1);
    screen::SaveScreenSlot(0);
    screen::SaveScreenSlot(11);
    screen::RestoreScreenSlot(11);
    free_after = platform::MemAvail();
  });
  EXPECT_EQ(PageCopy(m), before);
  EXPECT_EQ(free_after, free_before);
  EXPECT_EQ(m.CursorX(), 33);
  EXPECT_EQ(m.CursorY(), 3);
}

TEST(SaveRect, CopiesRowsTopDownCellsLeftToRight) {
  Machine m;
  std::array<uint8_t, 14> buffer;
  buffer.fill(0xEE);
  Start(m, [&] {
    screen::WriteAttrAt(3, 2, 0x11, "abc");
    screen::WriteAttrAt(3, 3, 0x22, "def");
    screen::SaveRect(3, 2, 5, 3, buffer.data());
  });
  const std::array<uint8_t, 14> want = {'a',  0x11, 'b',  0x11, 'c',  0x11, 'd',
                                        0x22, 'e',  0x22, 'f',  0x22, 0xEE, 0xEE};
  EXPECT_EQ(buffer, want);
}

TEST(CursorShape, OneBiosRequestWithTheShapesScanLines) {
  struct Case {
    void (*set)();
    uint8_t ch, cl;
    platform::CursorShape shape;
  };
  const Case cases[] = {
      {screen::CursorHidden, 0x16, 0, platform::CursorShape::kHidden},
      {screen::CursorNormal, 6, 7, platform::CursorShape::kUnderline},
      {screen::CursorInsert, 4, 7, platform::CursorShape::kBlock},
  };
  for (const Case& c : cases) {
    Machine m;
    Start(m, [&] {
      m.ClearBiosLog();
      c.set();
    });
    SCOPED_TRACE(static_cast<int>(c.ch));
    ASSERT_EQ(m.BiosLog().size(), 1u);
    const platform::Registers& r = m.BiosLog()[0].before;
    EXPECT_EQ(r.ah(), 0x01);
    EXPECT_EQ(r.ch(), c.ch);
    EXPECT_EQ(r.cl(), c.cl);
    EXPECT_EQ(m.Cursor(), c.shape);
  }
}

}  // namespace
