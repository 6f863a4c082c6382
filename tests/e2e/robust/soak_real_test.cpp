// Ten minutes of real time in a pseudo-terminal, idle but for a key every few minutes,
// so the saver starts and is undone again and again: resident memory stays flat, and
// the program still answers at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using Clock = std::chrono::steady_clock;
using sqtest::PtyProgram;
using sqtest::VtScreen;

constexpr auto kRun = std::chrono::minutes(10);
constexpr auto kWarmUp = std::chrono::seconds(30);
constexpr auto kSample = std::chrono::seconds(5);
// A key now and then: each wait longer than the saver's two minutes.
constexpr auto kKeyEvery = std::chrono::seconds(150);

TEST(SoakReal, TenMinutesKeepResidentMemoryFlat) {
  ScratchDir dir;
  PtyProgram p(Program(dir.Path()));
  ASSERT_TRUE(WaitForm(p));
  const Clock::time_point start = Clock::now();
  std::vector<long> samples;  // KiB, after the warm-up
  Clock::time_point next_sample = start + kWarmUp;
  Clock::time_point next_key = start + kKeyEvery;
  int keys = 0;
  const Clock::time_point end = start + kRun;
  while (Clock::now() < end && !::testing::Test::HasFailure()) {
    // Reading the terminal meanwhile keeps the program from blocking on its output.
    Clock::time_point until = std::min({next_sample, next_key, end});
    p.WaitFor(
        [&](const VtScreen&) { return Clock::now() >= until; }, "the end of a pause",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()) +
            10000);
    if (Clock::now() >= next_key) {
      p.Send("k");
      ++keys;
      next_key += kKeyEvery;
    }
    if (Clock::now() >= next_sample) {
      long rss = ResidentKb(p.Pid());
      ASSERT_GT(rss, 0) << "the program is gone";
      samples.push_back(rss);
      next_sample += kSample;
    }
  }
  ASSERT_GE(samples.size(), 2u);
  long first = samples.front(), last = samples.back(), most = first;
  for (long s : samples) most = std::max(most, s);
  std::printf("resident: %ld KiB after the warm-up, %ld KiB at the end, %ld KiB at most\n", first,
              last, most);
  EXPECT_LE(last, std::max(first + first / 10, first + 1024)) << "resident memory grew";

  // Still answering: the last key shows, and ESC ends it with the listing.
  p.Send("\x1b[HZ");
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 12, 1) == "Z"; }, "the echo"));
  p.Send("\r" + kEsc);
  sqtest::ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);
  // The mark took the place of the first key typed.
  std::string board = "Z";
  board.append(keys > 1 ? keys - 1 : 0, 'k');
  EXPECT_EQ(Lines(ReadAll(dir.Path() / (board + ".SMQ"))).at(0), board);
}

}  // namespace
