/*
 * Checks how the wait for a key reads plain and extended keys, runs the idle hook and the screen
 * saver meanwhile, and puts the screen and cursor back afterwards. Keys are queued on a simulated
 * machine, some for a set time, so that long waits can be played through. Tests copy the video
 * page just before the wait; the idle hook compares each poll with that copy and the test compares
 * again at the end. The hook reports through globals, which have to be reset before each use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_seam.h"
#include "saver/saver.h"
#include "saver/test_seam.h"
#include "screen/screen.h"
#include "screen/test_seam.h"

namespace {

// Key times are in microseconds, so this is one second.
constexpr int64_t kSecond = 1000 * 1000;

// Leaves the saver switched on, the value InitInput sets. Tests that want it off must say so after
// this call.
void StartModules() {
  platform::ConsoleStart();
  screen::InitScreen();
  saver::InitSaver();
  input::InitInput();
}

// Returns a copy, so a page taken before the wait can be compared with the screen later.
std::vector<uint8_t> PageNow() {
  const uint8_t* p = platform::VideoBank(platform::kColourSegment);
  return {p, p + platform::kPageBytes};
}

int g_hook_calls = 0;
bool g_page_changed = false;
std::vector<uint8_t> g_page_at_start;

void WatchIdle() {
  ++g_hook_calls;
  if (PageNow() != g_page_at_start) g_page_changed = true;
}

class WaitKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    g_hook_calls = 0;
    g_page_changed = false;
  }
  // Draws a screen, then waits for one key with the given saver switch.
  void Wait(uint8_t saver_enabled) {
    rc_ = m_.Run([&] {
      StartModules();
      input::SetSaverEnabled(saver_enabled);
      input::SetIdleHook(WatchIdle);
      screen::WriteAt(1, 1, 14, 1, "stormquill");
      // Ten characters from column 71 end in column 80 of row 25, so the restore is checked up to
      // the last cell.
      screen::WriteAt(71, 25, 15, 4, "bottom row");
      platform::GotoXY(33, 12);
      // Taken after all drawing and before the wait: later changes to the page are then the
      // saver's or the hook's.
      g_page_at_start = PageNow();
      heap_before_ = platform::MemAvail();
      extended_ = input::WaitKey(key_);
      heap_after_ = platform::MemAvail();
      idle_seconds_ = saver::IdleSeconds();
    });
  }
  testhost::Machine m_;
  int rc_ = 0;
  uint8_t key_ = 0;
  bool extended_ = false;
  size_t heap_before_ = 0, heap_after_ = 0;
  int idle_seconds_ = -1;
};

TEST_F(WaitKeyTest, KeyDuringTheSaverRestoresScreenCursorAndHeap) {
  m_.KeyAt(125 * kSecond, 'x');
  Wait(1);
  ASSERT_EQ(rc_, testhost::Machine::kReturned);
  EXPECT_TRUE(g_page_changed);  // the saver did draw
  // The count ends one past the 120-second delay, although 125 seconds went by before the key.
  EXPECT_EQ(idle_seconds_, 121);
  EXPECT_EQ(PageNow(), g_page_at_start);
  EXPECT_EQ(m_.CursorX(), 33);
  EXPECT_EQ(m_.CursorY(), 12);
  EXPECT_EQ(heap_after_, heap_before_);
  EXPECT_FALSE(screen::SlotTaken(1));
  EXPECT_EQ(key_, 'x');
  EXPECT_FALSE(extended_);
}

TEST(WaitKey, SaverSwitchOtherThanOneNeverTicks) {
  for (uint8_t enabled : {0, 2, 255}) {
    testhost::Machine m;
    m.KeyAt(5 * kSecond + kSecond / 2, 'a');
    // The second wait lasts from 5.5 to 130 seconds. That is longer than the delay, so a saver
    // that still counted would start and be noticed.
    m.KeyAt(130 * kSecond, 'b');
    int idle_first = -1, idle_second = -1;
    m.Run([&] {
      StartModules();
      input::SetIdleHook(WatchIdle);
      uint8_t key = 0;
      input::WaitKey(key);  // saver on: counts five seconds
      idle_first = saver::IdleSeconds();
      input::SetSaverEnabled(enabled);
      g_page_at_start = PageNow();
      // During the first wait the hook compared with a page left from elsewhere, so its verdict is
      // thrown away here.
      g_page_changed = false;
      input::WaitKey(key);
      idle_second = saver::IdleSeconds();
    });
    EXPECT_EQ(idle_first, 5) << int(enabled);
    EXPECT_EQ(idle_second, 0) << int(enabled);  // restarted, then never counted
    EXPECT_FALSE(g_page_changed) << int(enabled);
  }
}

TEST(WaitKey, Keys) {
  const struct {
    uint8_t ch, scan;
    uint8_t key;
    bool extended;
  } rows[] = {
      {'a', 0, 'a', false},
      {0, platform::kScanUp, platform::kScanUp, true},
      {0, platform::kScanDel, platform::kScanDel, true},
      {3, 0, 3, false},  // Ctrl-Break is read, it does not end the program
      {platform::kKeyEsc, 0, platform::kKeyEsc, false},
  };
  for (const auto& r : rows) {
    testhost::Machine m;
    // A nonzero scan code marks an extended key. WaitKey must return true for it and hand over the
    // scan code instead of the 0.
    if (r.scan != 0) {
      m.Extended(r.scan);
    } else {
      m.Key(r.ch);
    }
    g_hook_calls = 0;
    uint8_t key = 0;
    bool extended = false;
    int rc = m.Run([&] {
      StartModules();
      input::SetIdleHook(WatchIdle);
      extended = input::WaitKey(key);
    });
    EXPECT_EQ(rc, testhost::Machine::kReturned) << int(r.key);
    EXPECT_EQ(key, r.key);
    EXPECT_EQ(extended, r.extended) << int(r.key);
    EXPECT_EQ(g_hook_calls, 1) << int(r.key);  // one poll found the key
    EXPECT_EQ(m.PendingKeys(), 0u);
  }
}

TEST_F(WaitKeyTest, IdleHookRunsOnEveryPollAndItsDrawingIsUndone) {
  // The key comes after 50 milliseconds, which leaves time for several polls and so for several
  // drawings by the hook.
  m_.KeyAt(50 * 1000, 'k');
  rc_ = m_.Run([&] {
    StartModules();
    input::SetSaverEnabled(0);
    input::SetIdleHook([] {
      ++g_hook_calls;
      screen::WriteAt(40, 10, 15, 4, "idle");
      platform::GotoXY(1, 25);
    });
    platform::GotoXY(5, 6);
    g_page_at_start = PageNow();
    input::WaitKey(key_);
  });
  EXPECT_GT(g_hook_calls, 1);
  EXPECT_EQ(PageNow(), g_page_at_start);
  EXPECT_EQ(m_.CursorX(), 5);
  EXPECT_EQ(m_.CursorY(), 6);
  EXPECT_EQ(key_, 'k');
}

TEST(InitInput, SetsTheStartValues) {
  testhost::Machine m;
  m.Run([] {
    // Values unlike the defaults go in first, so the checks fail if InitInput leaves one
    // untouched.
    input::SetSaverDelay(5);
    input::SetSaverEnabled(0);
    input::SetLastKey(99);
    input::SetIdleHook(nullptr);
    input::InitInput();
  });
  EXPECT_EQ(input::LastKey(), 0);
  EXPECT_EQ(input::SaverDelay(), 120);
  EXPECT_EQ(input::SaverEnabled(), 1);
  EXPECT_FALSE(platform::BreakCheck());
}

}  // namespace
