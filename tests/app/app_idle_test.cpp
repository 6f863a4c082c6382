// The whole program on the headless machine, left idle on the form: after two minutes of
// virtual time the screen dissolves around a wandering clock, and one key brings the form
// back exactly, cursor and all.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/program.h"
#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/host.h"
#include "tests/support/machine_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecondUs = 1000 * 1000;
constexpr int64_t kKeyUs = 150 * kSecondUs;  // the key that ends the idle wait
constexpr uint8_t kClockAttr = 0x7F;         // white on light grey
uint8_t CharOf(const platform::Frame& f, int x, int y) {
  return sqtest::CharIn(f.cells.data(), x, y);
}
uint8_t AttrOf(const platform::Frame& f, int x, int y) {
  return sqtest::AttrIn(f.cells.data(), x, y);
}

int BlackCells(const platform::Frame& f) {
  int n = 0;
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= platform::kColumns; ++x)
      n += CharOf(f, x, y) == ' ' && (AttrOf(f, x, y) & 0x70) == 0;
  }
  return n;
}

// Where an hh:mm:ss in the clock's colours stands; x = 0 when there is none.
std::pair<int, int> FindClock(const platform::Frame& f) {
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= 73; ++x) {
      bool ok = true;
      for (int i = 0; i < 8 && ok; ++i) {
        uint8_t c = CharOf(f, x + i, y);
        bool colon = i == 2 || i == 5;
        ok = (colon ? c == ':' : std::isdigit(c) != 0) && AttrOf(f, x + i, y) == kClockAttr;
      }
      if (ok) return {x, y};
    }
  }
  return {0, 0};
}

struct IdleWatch {
  const testhost::Machine* machine = nullptr;
  bool have_form = false;
  platform::Frame form;  // at the first poll
  bool changed_early = false;
  int most_black = 0;
  std::set<std::pair<int, int>> clock_places;
  bool have_after = false;
  platform::Frame after;  // half a second after the key
};
IdleWatch watch;

void OnPoll() {
  const platform::Frame now = platform::CurrentFrame();
  const int64_t t = watch.machine->NowUs();
  if (!watch.have_form) {
    watch.form = now;
    watch.have_form = true;
  } else if (t < 120 * kSecondUs) {
    if (!(now == watch.form)) watch.changed_early = true;
  } else if (t < kKeyUs) {
    watch.most_black = std::max(watch.most_black, BlackCells(now));
    std::pair<int, int> clock = FindClock(now);
    if (clock.first != 0) watch.clock_places.insert(clock);
  } else if (t > kKeyUs + kSecondUs / 2 && !watch.have_after) {
    watch.after = now;
    watch.have_after = true;
  }
}

TEST(AppIdle, TwoIdleMinutesDissolveTheFormAroundTheClockAndOneKeyRestoresIt) {
  const fs::path home = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "sq_idle_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::current_path(pattern);
  watch = IdleWatch{};
  int code = 0;
  {
    testhost::Machine m;
    watch.machine = &m;
    m.KeyAt(kKeyUs, 0, platform::kScanHome);  // changes nothing in an empty field
    m.KeyAt(kKeyUs + kSecondUs, 27);
    code = m.Run([] {
      app::StartUp();
      input::SetIdleHook(OnPoll);
      app::MainSequence();
    });
  }
  fs::current_path(home);
  fs::remove_all(pattern);

  EXPECT_EQ(code, 0);
  ASSERT_TRUE(watch.have_form);
  EXPECT_EQ(watch.form.cells[24 * 160], 'N') << "the first field's help text on row 25";
  EXPECT_FALSE(watch.changed_early) << "the screen changed within the first two minutes";
  // The form window alone holds about 850 blue cells: a dissolved screen has far fewer.
  EXPECT_GT(watch.most_black, BlackCells(watch.form) + 600);
  EXPECT_GE(watch.clock_places.size(), 2u) << "the clock shows and moves on";
  ASSERT_TRUE(watch.have_after);
  EXPECT_TRUE(watch.after == watch.form) << "the form, its colours and the cursor come back";
  EXPECT_EQ(FindClock(watch.after).first, 0);
}

}  // namespace
