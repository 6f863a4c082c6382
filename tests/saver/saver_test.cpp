/*
 * Drives the screen saver on a simulated machine and compares the video page with what the saver
 * reports about itself. Start boots a machine with the screen and the saver and runs a test's body
 * in it; the body calls SaverStart once, then, in most tests, alternates SaverTick with advances
 * of the simulated time. The count of idle seconds, the last second seen and the clock's place are
 * read through free functions, so a body must run SaverStart in its own machine before it looks at
 * them.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/test/testhost.h"
#include "platform/pc.h"
#include "saver/saver.h"
#include "saver/test_seam.h"
#include "screen/screen.h"
#include "tests/support/machine_support.h"
#include "text/strings.h"

namespace {

using sqtest::CellIndex;
using sqtest::PageCopy;
using testhost::Machine;

constexpr int64_t kPollUs = 10000;  // a coarse poll keeps the long idle waits quick

// From 12:00:00.50 the seconds change for the n-th time n - 0.5 s into the wait, well away from
// whole simulated seconds.
testhost::Options HalfPast() {
  testhost::Options o;
  o.start_time = {12, 0, 0, 50};  // the seconds change half a second into the wait
  return o;
}

void Start(Machine& m, const std::function<void()>& fn) {
  sqtest::RunStarted(m, {screen::InitScreen, saver::InitSaver}, fn);
}

// Filled with letters in an attribute the saver does not draw with (it uses 0x7F, 0x07 and 0x00),
// the page shows each cell it touches.
void FillBackground() {
  sqtest::FillLetters(0x1E);
}

void Poll(Machine& m, int16_t delay) {
  saver::SaverTick(delay);
  m.Advance(kPollUs);
}

std::string TextAt(const std::vector<uint8_t>& page, int x, int y, int n) {
  return sqtest::CharsIn(page, x, y, n);
}

bool AttrRun(const std::vector<uint8_t>& page, int x, int y, int n, uint8_t attr) {
  for (int i = 0; i < n; ++i) {
    if (sqtest::AttrIn(page, x + i, y) != attr) return false;
  }
  return true;
}

// Cells outside the given 8-cell texts that differ between two pages.
int ChangedOutside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   const std::vector<std::pair<int, int>>& texts) {
  int n = 0;
  for (int cell = 0; cell < platform::kPageCells; ++cell) {
    bool covered = false;
    for (auto [x, y] : texts) {
      int start = CellIndex(x, y);
      if (cell >= start && cell < start + 8) covered = true;
    }
    // A cell is two bytes, character then attribute, and a difference in either counts.
    if (!covered && std::memcmp(&a[cell * 2], &b[cell * 2], 2) != 0) ++n;
  }
  return n;
}

// The page is compared before each tick, so a drawing made too early is caught in the next pass.
// Leaving the loop before the advance keeps the machine at the moment of the first drawing.
TEST(Saver, NothingIsDrawnUntilTheHundredAndTwentyFirstChangeOfTheSeconds) {
  Machine m(HalfPast());
  Start(m, [&] {
    FillBackground();
    const std::vector<uint8_t> start_page = PageCopy(m);
    saver::SaverStart();
    EXPECT_EQ(saver::LastSecond(), 0);
    const int start_x = saver::ClockX(), start_y = saver::ClockY();
    for (;;) {
      ASSERT_EQ(PageCopy(m), start_page) << "after " << saver::IdleSeconds() << " changes";
      saver::SaverTick(120);
      if (saver::IdleSeconds() > 120) break;
      m.Advance(kPollUs);
    }
    // The 121st change came 120.5 s into the wait.
    EXPECT_GT(m.NowUs(), 120'000'000);
    EXPECT_LE(m.NowUs(), 121'000'000);
    const std::vector<uint8_t> page = PageCopy(m);
    const std::string now(text::ClockText().View());
    EXPECT_EQ(now, "12:02:01");
    EXPECT_NE(std::make_pair(saver::ClockX(), saver::ClockY()),
              std::make_pair(int16_t(start_x), int16_t(start_y)));
    EXPECT_EQ(TextAt(page, saver::ClockX(), saver::ClockY(), 8), now);
    EXPECT_TRUE(AttrRun(page, saver::ClockX(), saver::ClockY(), 8, 0x7F));
    // The dim copy stands where the clock was placed though it was never shown there.
    EXPECT_EQ(TextAt(page, start_x, start_y, 8), now);
    EXPECT_TRUE(AttrRun(page, start_x, start_y, 8, 0x07));
    EXPECT_EQ(
        ChangedOutside(start_page, page, {{start_x, start_y}, {saver::ClockX(), saver::ClockY()}}),
        0);
  });
}

TEST(Saver, WhileActiveEveryPollBlanksOneCellAndEverySecondMovesTheClock) {
  Machine m(HalfPast());
  Start(m, [&] {
    FillBackground();
    saver::SaverStart();
    while (saver::IdleSeconds() <= 3) Poll(m, 3);
    int moves = 0;
    for (int poll = 0; poll < 1000; ++poll) {
      const std::vector<uint8_t> before = PageCopy(m);
      const int16_t old_x = saver::ClockX(), old_y = saver::ClockY();
      const int16_t old_second = saver::LastSecond();
      saver::SaverTick(3);
      const std::vector<uint8_t> after = PageCopy(m);
      const std::string now(text::ClockText().View());
      ASSERT_EQ(saver::IdleSeconds(), 4);
      ASSERT_EQ(TextAt(after, saver::ClockX(), saver::ClockY(), 8), now);
      ASSERT_TRUE(AttrRun(after, saver::ClockX(), saver::ClockY(), 8, 0x7F));
      if (saver::LastSecond() != old_second) {
        ++moves;
        ASSERT_NE(std::make_pair(saver::ClockX(), saver::ClockY()), std::make_pair(old_x, old_y));
        // The copy left behind shows the time at which the clock left.
        for (int i = 0; i < 8; ++i) {
          int cell = CellIndex(old_x, old_y) + i;
          int clock = CellIndex(saver::ClockX(), saver::ClockY());
          // The new clock may overlap the old place, and where it does it hides the dim copy.
          if (cell >= clock && cell < clock + 8) continue;
          ASSERT_EQ(after[cell * 2], static_cast<uint8_t>(now[i]));
          ASSERT_EQ(after[cell * 2 + 1], 0x07);
        }
      }
      // Outside the old and new clock one cell at most changed, to a black blank.
      int changed = 0;
      for (int cell = 0; cell < platform::kPageCells; ++cell) {
        // Turns the cell number back into 1-based coordinates: with 80 columns cell 85 is x 6, y
        // 2.
        int x = cell % platform::kColumns + 1, y = cell / platform::kColumns + 1;
        bool in_clock = false;
        for (auto [cx, cy] :
             {std::pair<int, int>{old_x, old_y}, {saver::ClockX(), saver::ClockY()}}) {
          int start = CellIndex(cx, cy);
          if (cell >= start && cell < start + 8) in_clock = true;
        }
        if (in_clock || std::memcmp(&before[cell * 2], &after[cell * 2], 2) == 0) continue;
        ++changed;
        ASSERT_EQ(after[cell * 2], ' ') << x << "," << y;
        ASSERT_EQ(after[cell * 2 + 1], 0x00) << x << "," << y;
      }
      // It can be none, as when the chosen cell is already blank.
      ASSERT_LE(changed, 1);
      m.Advance(kPollUs);
    }
    // A thousand polls of 10 ms cover ten seconds, with one move for each.
    EXPECT_EQ(moves, 10);
  });
}

// Goes 30 changes past the delay to see that the count stops: after 35 changes with a delay of 5
// it still reads 6.
TEST(Saver, TheCountIsHeldAtDelayPlusOne) {
  struct Case {
    int16_t delay;
    int first_draw_at_change;
  };
  const Case cases[] = {{0, 1}, {5, 6}, {120, 121}};
  for (const Case& c : cases) {
    Machine m(HalfPast());
    Start(m, [&] {
      saver::SaverStart();
      const std::vector<uint8_t> start_page = PageCopy(m);
      int changes = 0, first_draw = 0;
      int16_t last = saver::LastSecond();
      while (changes < c.delay + 30) {
        Poll(m, c.delay);
        if (saver::LastSecond() != last) {
          last = saver::LastSecond();
          ++changes;
        }
        // The change is counted first, so a drawing made by the same tick is put down to that
        // change.
        if (first_draw == 0 && PageCopy(m) != start_page) first_draw = changes;
      }
      SCOPED_TRACE(c.delay);
      EXPECT_EQ(first_draw, c.first_draw_at_change);
      EXPECT_EQ(saver::IdleSeconds(), c.delay + 1);
    });
  }
}

// A second per poll moves the clock on every poll, so many places get drawn.
TEST(Saver, DrawsStayOnThePage) {
  Machine m;
  int16_t min_x = 80, max_x = 0, min_y = 25, max_y = 0;
  Start(m, [&] {
    saver::SaverStart();
    for (int poll = 0; poll < 5000; ++poll) {
      m.Advance(1'000'000);
      saver::SaverTick(0);
      min_x = std::min(min_x, saver::ClockX());
      max_x = std::max(max_x, saver::ClockX());
      min_y = std::min(min_y, saver::ClockY());
      max_y = std::max(max_y, saver::ClockY());
    }
  });
  EXPECT_EQ(min_x, 1);
  // The clock is eight cells wide, so from x 72 it ends in column 79.
  EXPECT_EQ(max_x, 72);
  EXPECT_EQ(min_y, 1);
  EXPECT_EQ(max_y, 25);
  // Outside the first page of the colour bank nothing was written.
  const uint8_t* colour = m.Page(platform::kColourSegment);
  const uint8_t* mono = m.Page(platform::kMonoSegment);
  int stray = 0;
  // The bank is 0x8000 bytes, and a cell nobody wrote is a space in 0x07.
  for (int i = platform::kPageBytes; i < 0x8000; i += 2)
    stray += colour[i] != 0x20 || colour[i + 1] != 0x07;
  for (int i = 0; i < 0x8000; i += 2) stray += mono[i] != 0x20 || mono[i + 1] != 0x07;
  EXPECT_EQ(stray, 0);
  // The blanking reached the first and the last column.
  int edge_blanks = 0;
  for (int y = 1; y <= platform::kRows; ++y)
    edge_blanks += (m.AttrAt(1, y) == 0) + (m.AttrAt(80, y) == 0);
  // Blanked cells have attribute 0, unlike the dim copies with 0x07. Two columns of 25 rows give
  // 50 candidates, and a choice that left out both edges would count 0.
  EXPECT_GT(edge_blanks, 10);
}

// Each run has a machine of its own, and the places are kept outside it. Equal places mean that
// the choice begins the same way after a fresh start.
TEST(Saver, EveryRunChoosesTheSameFirstPlace) {
  std::vector<std::pair<int16_t, int16_t>> places;
  for (int run = 0; run < 2; ++run) {
    Machine m;
    Start(m, [&] {
      saver::SaverStart();
      places.emplace_back(saver::ClockX(), saver::ClockY());
    });
  }
  EXPECT_EQ(places[0], places[1]);
}

}  // namespace
