// A monotonic clock that steps back or forward: the clock's rule on readings handed to it,
// and the real program under libfaketime, whose faked monotonic clock is stepped by an
// hour in the form, after ESC and in the saver.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "hosts/posix/clock.h"
#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;
using sqtest::VtScreen;

constexpr int64_t kHourUs = 3'600'000'000;

TEST(ForwardClock, ReadingsNeverRunBackwardsAndRunOnAtTheClocksPace) {
  struct Case {
    const char* name;
    std::vector<int64_t> raw;
    std::vector<int64_t> handed_out;
  };
  const Case cases[] = {
      {"a clock going forward is handed out as it is", {5, 10, 10, 20}, {5, 10, 10, 20}},
      {"a step back holds the largest time, then runs on from it",
       {1000, 2000, 2000 - kHourUs, 2500 - kHourUs, 3000 - kHourUs},
       {1000, 2000, 2000, 2500, 3000}},
      {"a step back lands between readings: the time since the last one is lost",
       {1000, 2000, 2100 - kHourUs, 2200 - kHourUs},
       {1000, 2000, 2000, 2100}},
      {"a step forward is taken as it comes",
       {1000, 1000 + kHourUs, 1100 + kHourUs},
       {1000, 1000 + kHourUs, 1100 + kHourUs}},
      {"steps back and forth add up, never below a time handed out",
       {0, 100, 100 - kHourUs, 200 - kHourUs, 200, 300, 300 - 2 * kHourUs, 400 - 2 * kHourUs},
       {0, 100, 100, 200, 200 + kHourUs, 300 + kHourUs, 300 + kHourUs, 400 + kHourUs}},
      {"negative raw readings are readings too",
       {-500, -400, -900, -800},
       {-500, -400, -400, -300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posix::ForwardReadings readings;
    std::vector<int64_t> got;
    for (int64_t raw : c.raw) got.push_back(posix::ForwardUs(readings, raw));
    EXPECT_EQ(got, c.handed_out);
  }
}

TEST(ForwardClock, TheRealClockNeverRunsBackwards) {
  int64_t last = posix::MonotonicUs();
  for (int i = 0; i < 100000; ++i) {
    int64_t now = posix::MonotonicUs();
    ASSERT_GE(now, last);
    last = now;
  }
}

std::string FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (ReadAll(path) != "(not a file)") return path;
  }
  return "";
}

// The program under libfaketime with every clock, the monotonic one too, offset by what
// the file says; the file is read again at each reading.
class ClockSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = FakeTimeLibrary();
    if (library_.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
    Step("+0");
  }

  sqtest::Launch Launch() {
    sqtest::Launch l = Program(dir_.Path());
    l.env.push_back("LD_PRELOAD=" + library_);
    l.env.push_back("FAKETIME_TIMESTAMP_FILE=" + Offset().string());
    l.env.push_back("FAKETIME_NO_CACHE=1");
    l.env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=0");
    return l;
  }

  // A whole new file in one rename: the library never reads half of one.
  void Step(const std::string& offset) {
    fs::path next = offset_dir_.Path() / "next";
    WriteAll(next, offset + "\n");
    fs::rename(next, Offset());
  }

  fs::path Offset() const { return offset_dir_.Path() / "offset"; }

  ScratchDir dir_;
  ScratchDir offset_dir_;  // beside the listing's, so the listing's stays alone in its own
  std::string library_;
};

// Ends the form with ESC and expects the end and the listing within five seconds.
void ExpectPromptEnd(PtyProgram& p, const fs::path& dir, const std::string& board) {
  ExitStatus st = p.WaitExit(5000);
  EXPECT_EQ(st.code, 0) << "signal " << st.signal;
  ExpectGivenBack(p);
  EXPECT_EQ(ReadAll(dir / (board + ".SMQ")), Listing(board));
}

TEST_F(ClockSteps, AnHourEachWayInTheFormAndAfterEscCostsNoWait) {
  struct Case {
    const char* in_form;
    const char* after_esc;
  };
  for (const Case& c : {Case{"-1h", "+0"}, Case{"+1h", "-1h"}}) {
    SCOPED_TRACE(std::string(c.in_form) + " in the form, then " + c.after_esc);
    Step("+0");
    PtyProgram p(Launch());
    ASSERT_TRUE(WaitForm(p));
    Step(c.in_form);
    // The echo still comes, and the cursor goes on to the next field.
    p.Send("Stepped\r");
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.CursorY() == 13; }, "field 2"));
    p.Send("Sysop\r");
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 13, 5) == "Sysop"; },
                          "field 2 stored"));
    p.Send(kEsc);
    ASSERT_TRUE(p.WaitFor(Dimming, "the closing fade", 5000));
    Step(c.after_esc);
    ExpectPromptEnd(p, dir_.Path(), "Stepped");
    fs::remove(dir_.Path() / "Stepped.SMQ");
  }
}

// The saver's wandering clock: hh:mm:ss somewhere on the screen, or empty.
std::string ClockText(const VtScreen& s) {
  static const std::regex kClock("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
  std::smatch m;
  for (int y = 1; y <= s.Rows(); ++y) {
    std::string row = s.Row(y);
    if (std::regex_search(row, m, kClock)) return m.str();
  }
  return "";
}

// Two idle minutes for the saver to start: label long.
TEST_F(ClockSteps, AnHourEachWayInTheSaverKeepsItGoing) {
  PtyProgram p(Launch());
  ASSERT_TRUE(WaitForm(p));
  p.Send("Stepped\rSysop\r");
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 13, 5) == "Sysop"; },
                        "field 2 stored"));
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return !ClockText(s).empty(); },
                        "the saver's clock", 240000));
  for (const char* step : {"-1h", "+0", "+1h"}) {
    SCOPED_TRACE(step);
    Step(step);
    // The clock keeps local time and goes on: a new second shows within a few seconds.
    std::string shown = ClockText(p.Screen());
    ASSERT_TRUE(p.WaitFor(
        [&](const VtScreen& s) {
          std::string now = ClockText(s);
          return !now.empty() && now != shown;
        },
        "the saver's clock going on", 3000));
  }
  p.Send(kEsc);  // ends the saver and the form
  ExpectPromptEnd(p, dir_.Path(), "Stepped");
}

}  // namespace
