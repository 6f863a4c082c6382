// The virtual PC's devices, driven through the headless test host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hosts/test/testhost.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_seam.h"
#include "tests/support/machine_support.h"

namespace {

using platform::Registers;
using testhost::Machine;

uint8_t DacAt(const Machine& m, int reg, int component) {
  return m.Dac()[reg * 3 + component];
}

std::string Row(const platform::Frame& f, int y) {
  return sqtest::RowIn(f.cells.data(), y);
}

TEST(VideoBios, StartsInModeThreeWithTheStandardPalette) {
  Machine m;
  Registers r;
  r.set_ah(0x0F);
  platform::VideoInterrupt(r);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 80);
  struct {
    int reg;
    uint8_t r, g, b;
  } cases[] = {{0, 0, 0, 0},    {1, 0, 0, 42},    {7, 42, 42, 42},
               {20, 42, 21, 0}, {56, 21, 21, 21}, {63, 63, 63, 63}};
  for (const auto& c : cases) {
    EXPECT_EQ(DacAt(m, c.reg, 0), c.r) << c.reg;
    EXPECT_EQ(DacAt(m, c.reg, 1), c.g) << c.reg;
    EXPECT_EQ(DacAt(m, c.reg, 2), c.b) << c.reg;
  }
  // Colour index 6 goes through the attribute controller to register 20 (brown), 8 to 56.
  platform::Frame f = platform::CurrentFrame();
  EXPECT_EQ(f.colours[6], (platform::Rgb{170, 85, 0}));
  EXPECT_EQ(f.colours[8], (platform::Rgb{85, 85, 85}));
  EXPECT_EQ(f.colours[15], (platform::Rgb{255, 255, 255}));
}

TEST(VideoBios, DacBlocksCoverOnlyTheRegistersAsked) {
  Machine m;
  uint8_t block[768];
  for (int i = 0; i < 768; ++i) block[i] = static_cast<uint8_t>(i % 64);
  Registers set;
  set.ax = 0x1012;
  set.bx = 255;
  set.cx = 1;
  uint8_t mark[3] = {11, 22, 33};
  set.es_dx = mark;
  platform::VideoInterrupt(set);

  Registers all;
  all.ax = 0x1012;
  all.bx = 0;
  all.cx = 255;
  all.es_dx = block;
  platform::VideoInterrupt(all);
  EXPECT_EQ(DacAt(m, 254, 2), block[254 * 3 + 2]);
  EXPECT_EQ(DacAt(m, 255, 0), 11);
  EXPECT_EQ(DacAt(m, 255, 2), 33);

  uint8_t back[765] = {};
  Registers read;
  read.ax = 0x1017;
  read.cx = 255;
  read.es_dx = back;
  platform::VideoInterrupt(read);
  EXPECT_EQ(0, std::memcmp(back, block, 765));
}

TEST(VideoBios, BlockSetsArePacedToSeventyFramesASecond) {
  Machine m;
  uint8_t block[765] = {};
  int presents = m.Presents();
  for (int i = 0; i < 70; ++i) {
    Registers set;
    set.ax = 0x1012;
    set.cx = 255;
    set.es_dx = block;
    platform::VideoInterrupt(set);
  }
  EXPECT_EQ(m.Presents() - presents, 70);
  // Virtual time: 69 frame intervals after the first.
  EXPECT_NEAR(m.NowUs(), 69 * 1000000 / 70, 100);
  EXPECT_EQ(m.BiosLog().size(), 70u);
}

TEST(VideoBios, CursorShapes) {
  Machine m;
  struct {
    uint8_t start, end;
    platform::CursorShape shape;
  } cases[] = {{22, 0, platform::CursorShape::kHidden},
               {6, 7, platform::CursorShape::kUnderline},
               {4, 7, platform::CursorShape::kBlock},
               {0x26, 7, platform::CursorShape::kHidden}};
  for (const auto& c : cases) {
    Registers r;
    r.set_ah(0x01);
    r.set_ch(c.start);
    r.set_cl(c.end);
    platform::VideoInterrupt(r);
    EXPECT_EQ(m.Cursor(), c.shape) << int(c.start) << "-" << int(c.end);
  }
}

TEST(VideoMemory, MonochromeAdapterShowsTheB000Bank) {
  testhost::Options o;
  o.machine.adapter = platform::Adapter::kMono;
  Machine m(o);
  Registers r;
  r.set_ah(0x0F);
  platform::VideoInterrupt(r);
  EXPECT_EQ(r.al(), 7);
  platform::ConsoleStart();
  platform::ConsoleWrite(platform::Text("mono"));
  EXPECT_EQ(m.Chars(1, 1, 4, platform::kMonoSegment), "mono");
  EXPECT_EQ(m.CharAt(1, 1, platform::kColourSegment), ' ');
  EXPECT_EQ(Row(platform::CurrentFrame(), 1), "mono");
}

TEST(VideoMemory, SegmentsOverlapAsOnThePc) {
  Machine m;
  platform::PokeWord({platform::kMonoSegment, 0x8000}, 0x1E41);
  EXPECT_EQ(platform::PeekWord({platform::kColourSegment, 0}), 0x1E41);
  EXPECT_EQ(m.CharAt(1, 1), 0x41);
  EXPECT_EQ(m.AttrAt(1, 1), 0x1E);
}

TEST(StatusPort, CgaRetraceBitsCome) {
  testhost::Options o;
  o.machine.adapter = platform::Adapter::kCga;
  Machine m(o);
  EXPECT_TRUE(platform::SnowCheck());
  bool saw_display = false, saw_horizontal = false, saw_vertical = false;
  for (int i = 0; i < 2000; ++i) {
    uint8_t v = platform::InPort(platform::kStatusPort);
    saw_display |= (v & 1) == 0;
    saw_horizontal |= (v & 9) == 1;
    saw_vertical |= (v & 8) != 0;
  }
  EXPECT_TRUE(saw_display && saw_horizontal && saw_vertical);
}

TEST(Console, WritesWrapsAndScrolls) {
  Machine m;
  platform::ConsoleStart();
  EXPECT_EQ(platform::TextAttr(), 0x07);
  platform::SetTextAttr(0x1E);
  platform::GotoXY(78, 1);
  platform::ConsoleWrite(platform::Text("abcd"));
  EXPECT_EQ(m.Chars(78, 1, 3), "abc");
  EXPECT_EQ(m.CharAt(1, 2), 'd');
  EXPECT_EQ(m.AttrAt(1, 2), 0x1E);
  EXPECT_EQ(platform::WhereX(), 2);

  platform::GotoXY(1, 25);
  platform::ConsoleWrite(platform::Text("last"));
  platform::ConsoleLineEnd();
  EXPECT_EQ(m.Chars(1, 24, 4), "last");  // scrolled up one row
  EXPECT_EQ(m.CharAt(1, 1), 'd');
  EXPECT_EQ(m.AttrAt(1, 25), 0x1E);
  EXPECT_EQ(platform::WhereY(), 25);

  platform::ConsoleWrite(7);
  EXPECT_EQ(m.Bells(), 1);
  EXPECT_EQ(m.CharAt(1, 25), ' ');

  platform::SetTextAttr(0x97);
  platform::SetForeground(3);
  EXPECT_EQ(platform::TextAttr(), 0x13);
  platform::ClearScreen();
  EXPECT_EQ(m.AttrAt(80, 25), 0x13);
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::WhereY(), 1);
}

TEST(Console, TakesTheAttributeUnderTheCursorWithoutBlink) {
  Machine m;
  platform::PokeWord({platform::kColourSegment, 0}, 0x9F20);
  platform::ConsoleStart();
  EXPECT_EQ(platform::TextAttr(), 0x1F);
}

TEST(Keyboard, ExtendedKeysReadAsZeroThenScanCode) {
  Machine m;
  m.Extended(platform::kScanUp);
  m.Key('a');
  int rc = m.Run([] {
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::ReadKey(), platform::kScanUp);
    EXPECT_TRUE(platform::KeyPressed());
    EXPECT_EQ(platform::ReadKey(), 'a');
    EXPECT_FALSE(platform::KeyPressed());
  });
  EXPECT_EQ(rc, Machine::kReturned);
}

TEST(Keyboard, BreakCheckEndsTheProgramOnlyWhileOn) {
  {
    Machine m;
    m.Key(3);
    EXPECT_EQ(m.Run([] { platform::ReadKey(); }), 255);
  }
  {
    Machine m;
    m.Key(3);
    int rc = m.Run([] {
      platform::SetBreakCheck(false);
      EXPECT_EQ(platform::ReadKey(), 3);
    });
    EXPECT_EQ(rc, Machine::kReturned);
  }
}

TEST(Keyboard, WaitingInVainEndsTheTestRun) {
  testhost::Options o;
  o.idle_limit_us = 5'000'000;
  Machine m(o);
  EXPECT_EQ(m.Run([] { platform::ReadKey(); }), Machine::kOutOfKeys);
}

TEST(Keyboard, TheEchoOfAKeyIsPresentedAtTheNextPoll) {
  Machine m;
  m.Key('x');
  m.Run([&] {
    platform::ReadKey();
    platform::ConsoleWrite('x');
    int before = m.Presents();
    platform::KeyPressed();
    EXPECT_EQ(m.Presents(), before + 1);
    EXPECT_EQ(m.LastPresented().cells[0], 'x');
    // Nothing changed: no new frame.
    platform::KeyPressed();
    EXPECT_EQ(m.Presents(), before + 1);
  });
}

// Each frame goes out with what changed since the one before: the first whole, then the
// cells from the first to the last that changed in each row, the cursor, the colours.
TEST(Present, EachFrameCarriesWhatChanged) {
  Machine m;
  m.Run([&] {
    // A frame goes out at most once a frame's time: wait, then look.
    auto present = [] {
      platform::Delay(20);
      platform::Delay(20);
    };
    platform::ConsoleStart();
    present();
    platform::Damage first = m.LastDamage();
    EXPECT_TRUE(first.colours && first.cursor);
    for (int y = 0; y < platform::kRows; ++y) EXPECT_TRUE(first.RowChanged(y)) << y;

    platform::PokeWord({platform::kColourSegment, (3 * 80 + 10) * 2}, 0x1E41);
    platform::PokeWord({platform::kColourSegment, (3 * 80 + 14) * 2}, 0x1E42);
    present();
    platform::Damage d = m.LastDamage();
    EXPECT_EQ(d.begin[3], 10);
    EXPECT_EQ(d.end[3], 15);
    for (int y = 0; y < platform::kRows; ++y) EXPECT_EQ(d.RowChanged(y), y == 3) << y;
    EXPECT_FALSE(d.colours);
    EXPECT_FALSE(d.cursor);

    platform::GotoXY(5, 5);
    present();
    EXPECT_TRUE(m.LastDamage().cursor);
    EXPECT_FALSE(m.LastDamage().Cells());

    uint8_t black[3] = {0, 0, 0};
    Registers r;
    r.ax = 0x1012;
    r.bx = 1;
    r.cx = 1;
    r.es_dx = black;
    platform::VideoInterrupt(r);
    EXPECT_TRUE(m.LastDamage().colours);
    EXPECT_FALSE(m.LastDamage().Cells());
  });
}

// An idle key test waits longer the longer the screen has been still, yet never past the
// clock's next second (the saver counts seconds), and a key ends the longest wait at once.
TEST(Keyboard, AStillScreenWaitsLongerButSeesEverySecondAndEveryKey) {
  testhost::Options o;
  o.start_time = {12, 0, 0, 37};
  Machine m(o);
  constexpr int64_t kKeyUs = 20'123'457;
  m.KeyAt(kKeyUs, 'k');
  m.Run([&] {
    platform::ConsoleWrite('x');
    int tests_late = 0;  // key tests in the last ten seconds before the key
    uint8_t second = platform::GetTime().second;
    while (!platform::KeyPressed()) {
      if (m.NowUs() > kKeyUs - 10'000'000) ++tests_late;
      platform::TimeOfDay t = platform::GetTime();
      if (t.second != second) {
        EXPECT_EQ(t.hundredths, 0) << "a second seen late, at " << int{t.second};
        second = t.second;
      }
    }
    EXPECT_EQ(m.NowUs(), kKeyUs);
    EXPECT_LE(tests_late, 10 * 5);
    EXPECT_EQ(platform::ReadKey(), 'k');
  });
}

TEST(Clock, VirtualTimeAdvancesWhileTheProgramWaits) {
  testhost::Options o;
  o.start_time = {23, 59, 59, 50};
  Machine m(o);
  platform::TimeOfDay t = platform::GetTime();
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.hundredths, 50);
  platform::Delay(600);
  t = platform::GetTime();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 10);
}

TEST(Random, SameSequenceEveryRunAndInRange) {
  std::vector<int> first;
  {
    Machine m;
    for (int i = 0; i < 50; ++i) first.push_back(platform::Random(72));
  }
  Machine m;
  for (int i = 0; i < 50; ++i) {
    int v = platform::Random(72);
    EXPECT_EQ(v, first[static_cast<size_t>(i)]);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 72);
  }
  EXPECT_EQ(platform::Random(0), 0);
}

}  // namespace
