// The machine's waiting rules on their own: the key test's wait and the frame throttle.
#include "platform/pacing.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::pacing;

int clock_reads = 0;
int64_t next_second_us = 0;
int64_t ToNextSecond() {
  ++clock_reads;
  return next_second_us;
}

// While the screen changes (or a key's echo is due) the key test waits a little at every
// fourth test and only looks at the others; the clock is not read for that.
TEST(Pacing, ABusyKeyTestWaitsBrieflyAtEveryFourthTest) {
  struct {
    int64_t still_us;
    bool echo_pending;
  } cases[] = {{0, false}, {kQuietAfterUs, false}, {kStillAfterUs + 1, true}};
  for (const auto& c : cases) {
    KeyTestPacer pacer;
    clock_reads = 0;
    for (int round = 0; round < 3; ++round) {
      for (int test = 1; test < kBusyTestsPerWait; ++test) {
        EXPECT_EQ(KeyTestWaitUs(pacer, c.still_us, c.echo_pending, &ToNextSecond), 0)
            << c.still_us << " round " << round << " test " << test;
      }
      EXPECT_EQ(KeyTestWaitUs(pacer, c.still_us, c.echo_pending, &ToNextSecond), kBusyPollUs)
          << c.still_us;
    }
    EXPECT_EQ(clock_reads, 0);
  }
}

// A quiet screen waits longer, a still one longer again, neither past the next second.
TEST(Pacing, AQuietOrStillKeyTestWaitsLongerButNotPastTheNextSecond) {
  struct {
    int64_t still_us;
    int64_t to_next_second_us;
    int64_t wait_us;
  } cases[] = {
      {kQuietAfterUs + 1, 1'000'000, kQuietPollUs},
      {kStillAfterUs, 1'000'000, kQuietPollUs},
      {kStillAfterUs + 1, 1'000'000, kStillPollUs},
      {kStillAfterUs + 1, 10'000, 10'000},
      {kQuietAfterUs + 1, 5'000, 5'000},
  };
  for (const auto& c : cases) {
    KeyTestPacer pacer;
    next_second_us = c.to_next_second_us;
    EXPECT_EQ(KeyTestWaitUs(pacer, c.still_us, false, &ToNextSecond), c.wait_us)
        << c.still_us << " with " << c.to_next_second_us << " to the next second";
  }
}

// A quiet wait starts the busy count afresh: the screen changing again looks three times
// before it waits.
TEST(Pacing, AQuietWaitStartsTheBusyCountAfresh) {
  KeyTestPacer pacer;
  next_second_us = 1'000'000;
  EXPECT_EQ(KeyTestWaitUs(pacer, 0, false, &ToNextSecond), 0);
  EXPECT_EQ(KeyTestWaitUs(pacer, 0, false, &ToNextSecond), 0);
  EXPECT_EQ(KeyTestWaitUs(pacer, kStillAfterUs + 1, false, &ToNextSecond), kStillPollUs);
  for (int test = 1; test < kBusyTestsPerWait; ++test) {
    EXPECT_EQ(KeyTestWaitUs(pacer, 0, false, &ToNextSecond), 0) << test;
  }
  EXPECT_EQ(KeyTestWaitUs(pacer, 0, false, &ToNextSecond), kBusyPollUs);
}

TEST(Pacing, AChangedScreenGoesOutOnceAFrameAndAKeysEchoAtOnce) {
  struct {
    bool echo_pending;
    int64_t since_us;
    bool due;
  } cases[] = {{false, 0, false},       {false, kFrameUs - 1, false},
               {false, kFrameUs, true}, {false, 10 * kFrameUs, true},
               {true, 0, true},         {true, kFrameUs - 1, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(PresentDue(c.echo_pending, c.since_us), c.due) << c.echo_pending << " " << c.since_us;
  }
}

// Palette frames keep to the frame clock; a late one moves the clock along, never back.
TEST(Pacing, PaletteFramesFollowTheFrameClock) {
  EXPECT_EQ(NextPaletteFrameUs(1000, 1000), 1000 + kFrameUs);
  EXPECT_EQ(NextPaletteFrameUs(5000, 1000), 5000 + kFrameUs);
  EXPECT_EQ(NextPaletteFrameUs(1000, 5000), 5000 + kFrameUs);
}

}  // namespace
