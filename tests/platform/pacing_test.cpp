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

// While the screen changes (or a key's echo is due) the key test only looks for a
// frame's worth of tests and then waits for the frame's end; the clock is not read.
TEST(Pacing, ABusyKeyTestWaitsOnceAFrameForTheFramesEnd) {
  struct {
    int64_t still_us;
    bool echo_pending;
  } cases[] = {{0, false}, {kQuietAfterUs, false}, {kStillAfterUs + 1, true}};
  for (const auto& c : cases) {
    KeyTestPacer pacer;
    clock_reads = 0;
    int64_t now = 1'000'000;
    for (int frame = 0; frame < 3; ++frame) {
      int64_t frame_start = now;
      for (int test = 1; test < kBusyTestsPerFrame; ++test) {
        EXPECT_EQ(KeyTestWaitUs(pacer, now, c.still_us, c.echo_pending, &ToNextSecond), 0)
            << c.still_us << " frame " << frame << " test " << test;
        now += 10;
      }
      int64_t wait = KeyTestWaitUs(pacer, now, c.still_us, c.echo_pending, &ToNextSecond);
      EXPECT_EQ(now + wait, frame_start + kFrameUs) << c.still_us << " frame " << frame;
      now += wait;
    }
    EXPECT_EQ(clock_reads, 0);
  }
}

// The frames keep their pace when a wait ends late, start afresh after a pause or when
// input ended a wait early, and a frame whose tests took longer than it waits not at all.
TEST(Pacing, BusyFramesKeepTheirPace) {
  auto frame = [](KeyTestPacer& pacer, int64_t start, int64_t step) {
    int64_t now = start;
    for (int test = 1; test < kBusyTestsPerFrame; ++test, now += step) {
      EXPECT_EQ(KeyTestWaitUs(pacer, now, 0, false, &ToNextSecond), 0);
    }
    return now + KeyTestWaitUs(pacer, now, 0, false, &ToNextSecond);
  };
  KeyTestPacer pacer;
  int64_t end = frame(pacer, 0, 1);
  EXPECT_EQ(end, kFrameUs);
  EXPECT_EQ(frame(pacer, end + 300, 1), 2 * kFrameUs) << "a late wake-up keeps the grid";
  EXPECT_EQ(frame(pacer, 10 * kFrameUs + 7, 1), 11 * kFrameUs + 7) << "after a pause";
  EXPECT_EQ(frame(pacer, 11 * kFrameUs, 1000), 11 * kFrameUs + 1000 * (kBusyTestsPerFrame - 1))
      << "tests slower than a frame";
  KeyTestPacer early;
  frame(early, 5000, 1);
  EXPECT_EQ(frame(early, 5000 + 100, 1), 5000 + 100 + kFrameUs) << "input ended a wait early";
}

// A quiet screen waits longer, a still one to the next second.
TEST(Pacing, AQuietOrStillKeyTestWaitsLongerButNotPastTheNextSecond) {
  struct {
    int64_t still_us;
    int64_t to_next_second_us;
    int64_t wait_us;
  } cases[] = {
      {kQuietAfterUs + 1, 1'000'000, kQuietPollUs}, {kStillAfterUs, 1'000'000, kQuietPollUs},
      {kStillAfterUs + 1, 1'000'000, 1'000'000},    {kStillAfterUs + 1, 990'000, 990'000},
      {kStillAfterUs + 1, 10'000, 10'000},          {kQuietAfterUs + 1, 5'000, 5'000},
  };
  for (const auto& c : cases) {
    KeyTestPacer pacer;
    next_second_us = c.to_next_second_us;
    EXPECT_EQ(KeyTestWaitUs(pacer, 0, c.still_us, false, &ToNextSecond), c.wait_us)
        << c.still_us << " with " << c.to_next_second_us << " to the next second";
  }
}

// A quiet wait starts the busy count afresh: the screen changing again looks a frame's
// worth of tests before it waits.
TEST(Pacing, AQuietWaitStartsTheBusyCountAfresh) {
  KeyTestPacer pacer;
  next_second_us = 1'000'000;
  EXPECT_EQ(KeyTestWaitUs(pacer, 0, 0, false, &ToNextSecond), 0);
  EXPECT_EQ(KeyTestWaitUs(pacer, 0, 0, false, &ToNextSecond), 0);
  EXPECT_EQ(KeyTestWaitUs(pacer, 0, kStillAfterUs + 1, false, &ToNextSecond), kStillPollUs);
  for (int test = 1; test < kBusyTestsPerFrame; ++test) {
    EXPECT_EQ(KeyTestWaitUs(pacer, 1'000'000, 0, false, &ToNextSecond), 0) << test;
  }
  EXPECT_EQ(KeyTestWaitUs(pacer, 1'000'000, 0, false, &ToNextSecond), kFrameUs);
}

TEST(Pacing, AChangedScreenGoesOutOnceAFrameAndAKeysEchoAtOnce) {
  struct {
    bool echo_pending;
    int64_t since_us;
    bool due;
  } cases[] = {{false, 0, false},
               {false, kFrameUs - kFrameSlackUs - 1, false},
               {false, kFrameUs - kFrameSlackUs, true},
               {false, kFrameUs, true},
               {false, 10 * kFrameUs, true},
               {true, 0, true},
               {true, kFrameUs - 1, true}};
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
