// The whole program on the headless machine, left alone for an hour of virtual time with
// the saver running, then a few more keys: the heap is the same at every poll of every
// wait, so nothing taken for a wait or by the saver is lost.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "app/program.h"
#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/pc.h"
#include "platform/test_seam.h"
#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;

constexpr int64_t kMinuteUs = 60LL * 1000 * 1000;
constexpr uint8_t kFrameCorner = 218;  // the form window's top-left corner

struct Watch {
  long polls = 0;
  size_t mem_avail = 0;  // at the first poll
  size_t max_avail = 0;
  long changed = 0;  // polls that saw another figure
  size_t last_seen = 0;
  bool saver_seen = false;
};
Watch w;

void OnPoll() {
  size_t mem = platform::MemAvail();
  size_t max = platform::MaxAvail();
  if (w.polls++ == 0) {
    w.mem_avail = mem;
    w.max_avail = max;
  } else if (mem != w.mem_avail || max != w.max_avail) {
    ++w.changed;
    w.last_seen = mem;
  }
  const uint8_t* page = platform::VideoBank(platform::kColourSegment);
  if (page[((11 - 1) * platform::kColumns + (2 - 1)) * 2] != kFrameCorner) w.saver_seen = true;
}

TEST(SoakVirtual, AnHourOfSaverLeavesTheHeapAsItWas) {
  ScratchDir dir;
  const fs::path home = fs::current_path();
  fs::current_path(dir.Path());
  w = Watch{};
  testhost::Options options;
  options.idle_limit_us = 90 * kMinuteUs;
  int code = testhost::Machine::kReturned;
  {
    testhost::Machine m(options);
    m.KeyAt(60 * kMinuteUs, 'S');
    m.KeyAt(63 * kMinuteUs, 'o');
    m.KeyAt(63 * kMinuteUs + 1000000, platform::kKeyEnter);
    m.KeyAt(66 * kMinuteUs, platform::kKeyEsc);
    code = m.Run([] {
      app::StartUp();
      input::SetIdleHook(OnPoll);
      app::MainSequence();
    });
    EXPECT_GE(m.NowUs(), 66 * kMinuteUs);
  }
  fs::current_path(home);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(w.saver_seen) << "the saver ran";
  EXPECT_GT(w.polls, 0);
  EXPECT_EQ(w.changed, 0) << "free heap was " << w.mem_avail << " bytes at the first poll, "
                          << w.last_seen << " later";
  EXPECT_EQ(ReadAll(dir.Path() / "So.SMQ").substr(0, 4), "So\r\n");
}

}  // namespace
