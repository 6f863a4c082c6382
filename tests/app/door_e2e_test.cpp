// A door never holds a node: the caller who types nothing, whose time is up or whose line
// drops is ended at once, on the terminal host's virtual clock in process.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vt_screen.h"

namespace {

namespace fs = std::filesystem;

// Starts the program as a door inside the test process, with an idle limit and a remaining call
// time given per launch, and plays the caller on its terminal. A test waits for the form, sends
// keys, lets time pass with Pause, and then checks the received text, the exit code and the files
// left behind. SaidTheEnd is asked before WaitExit, so the ending is tied to the time already
// passed.
constexpr int kMinuteMs = 60 * 1000;
constexpr int64_t kMinuteUs = 60'000'000;
constexpr int kHangUpExit = 129;

class Door : public sqtest::ScratchTest {
 protected:
  // A time left of 0 sets no call limit: the first test passes 0 and runs for 20 minutes until
  // idleness ends it.
  sqtest::Launch Launch(int64_t idle_us, int64_t time_left_us) const {
    sqtest::Launch l;
    l.binary = STORMQUILL_BINARY;
    l.cwd = dir_.string();
    l.in_process = true;
    l.idle_limit_us = idle_us;
    l.time_left_us = time_left_us;
    return l;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
};

bool WaitForm(sqtest::PtyProgram& p) {
  return p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Your BBS Name :") != std::string::npos && s.CursorVisible();
      },
      "the form");
}

// Whether the door has said that it ends (without letting more time pass).
bool SaidTheEnd(const sqtest::PtyProgram& p) {
  return p.Received().find("the door ends.") != std::string::npos;
}

TEST_F(Door, AnIdleCallerIsEndedAtTheLimitAndAnswersAreNoKeys) {
  sqtest::PtyProgram p(Launch(10 * kMinuteUs, 0));
  ASSERT_TRUE(WaitForm(p));
  p.Send("Idle");
  p.Pause(9 * kMinuteMs);
  p.Send("r");  // a key: the limit starts again
  p.Pause(5 * kMinuteMs);
  p.Send("\x1b[?62;22c\x1b[1;1R");  // a terminal's answers, not the caller's keys
  p.Pause(4 * kMinuteMs);
  ASSERT_FALSE(SaidTheEnd(p)) << "ended before ten minutes without a key";
  // The r was 5 + 4 = 9 minutes ago; two more make 11, past the limit of 10. Had the answers
  // counted as keys, only 6 would have passed here.
  p.Pause(2 * kMinuteMs);
  EXPECT_TRUE(SaidTheEnd(p)) << "ten minutes after the last key";
  const sqtest::ExitStatus st = p.WaitExit(5000);
  EXPECT_EQ(st.code, kHangUpExit);
  EXPECT_NE(p.Received().find("No key for too long: the door ends."), std::string::npos);
  EXPECT_TRUE(Entries().empty()) << "nothing written before ESC";
}

TEST_F(Door, TheCallersTimeLeftEndsTheCallThoughTheyType) {
  sqtest::PtyProgram p(Launch(10 * kMinuteUs, 3 * kMinuteUs));
  ASSERT_TRUE(WaitForm(p));
  for (int minute = 0; minute < 2; ++minute) {
    p.Send("x");
    p.Pause(kMinuteMs);
  }
  ASSERT_FALSE(SaidTheEnd(p));
  p.Send("x");
  // Two minutes are gone already; the extra second carries the clock past the third.
  p.Pause(kMinuteMs + 1000);
  EXPECT_TRUE(SaidTheEnd(p)) << "three minutes after the start";
  const sqtest::ExitStatus st = p.WaitExit(5000);
  EXPECT_EQ(st.code, kHangUpExit);
  EXPECT_NE(p.Received().find("Your time on the board is up: the door ends."), std::string::npos);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Door, ALostLineEndsAtOnceTheListingWrittenOnlyAfterEsc) {
  {
    sqtest::PtyProgram p(Launch(10 * kMinuteUs, 60 * kMinuteUs));
    ASSERT_TRUE(WaitForm(p));
    p.Send("Before\r");
    p.CloseMaster();
    EXPECT_EQ(p.WaitExit(5000).code, kHangUpExit);
    EXPECT_TRUE(Entries().empty());
  }
  sqtest::PtyProgram p(Launch(10 * kMinuteUs, 60 * kMinuteUs));
  ASSERT_TRUE(WaitForm(p));
  p.Send("After\r\x1b");
  // Lets the program act on ESC before the line drops. It still runs then, as the hang-up exit
  // code shows, yet the listing is already on the disk.
  p.Pause(300);
  p.CloseMaster();
  EXPECT_EQ(p.WaitExit(5000).code, kHangUpExit);
  EXPECT_EQ(Entries(), std::vector<std::string>{"After.SMQ"});
}

}  // namespace
