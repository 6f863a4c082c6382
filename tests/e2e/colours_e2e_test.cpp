// The real program's colours in a pseudo-terminal: what it asks, what it chooses, what it
// refuses, and what it gives back.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"
#include "tests/support/frame_support.h"
#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using sqtest::ExitStatus;
using sqtest::Launch;
using sqtest::PtyProgram;
using sqtest::SgrParams;
using sqtest::VtScreen;
using namespace robust;

constexpr sqtest::Rgb kBlack{0, 0, 0};

std::vector<std::string> With(std::vector<std::string> env, const std::string& add) {
  std::string name = add.substr(0, add.find('=') + 1);
  std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
  if (add.back() != '=' || add.size() == name.size()) env.push_back(add);
  return env;
}

std::vector<std::string> Without(std::vector<std::string> env, const std::string& name) {
  std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  return env;
}

class Colours : public ::testing::Test {
 protected:
  Launch Program() const { return robust::InProcess(dir_.Path()); }
  sqtest::ScratchDir dir_;
};

TEST_F(Colours, NoColorSendsNoColourCodes) {
  Launch l = Program();
  l.env = With(l.env, "NO_COLOR=1");
  PtyProgram p(l);
  ASSERT_TRUE(WaitForm(p));
  p.Send("Mono\r");
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.CursorY() == 13; }, "the next field"));
  EXPECT_EQ(EndAndRead(p, dir_.Path()).substr(0, 6), "Mono\r\n");
  for (int v : SgrParams(p.Received())) {
    EXPECT_TRUE(v == 0 || v == 1 || v == 22 || v == 7 || v == 27 || v == 5 || v == 25)
        << "a colour code: " << v;
  }
  EXPECT_EQ(p.Received().find(";rgb:"), std::string::npos) << "no slot set";
  EXPECT_EQ(p.Received().find("\x1b]4;0;?"), std::string::npos) << "no colour asked for";
}

TEST_F(Colours, TerminalsThatCannotMoveTheCursorAreLeftAlone) {
  struct Case {
    std::vector<std::string> env;
    std::string line;
  };
  const std::vector<std::string> base = sqtest::DefaultEnvironment();
  const Case cases[] = {
      {With(base, "TERM=dumb"),
       "stormquill: needs a full-screen terminal, and TERM=dumb cannot move the cursor"
       "; run it in a terminal emulator (TERM set to its name), or use --window\n"},
      {Without(base, "TERM"),
       "stormquill: needs a full-screen terminal, and TERM is not set"
       "; run it in a terminal emulator (TERM set to its name), or use --window\n"},
  };
  for (const Case& c : cases) {
    Launch l = Program();
    l.env = c.env;
    PtyProgram p(l);
    ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(p.Stderr(), c.line);
    EXPECT_EQ(p.Received(), "") << "nothing written to the terminal";
    ExpectRestored(p);
  }
  // Unknown to terminfo and silent: asked, then refused, the terminal given back.
  Launch l = Program();
  l.env = With(base, "TERM=no-such-terminal");
  l.terminal_answers = false;
  PtyProgram p(l);
  ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 2);
  EXPECT_NE(p.Stderr().find("needs a full-screen terminal, and TERM=no-such-terminal"),
            std::string::npos)
      << p.Stderr();
  ExpectRestored(p);
}

// A terminal that tells its slots gets them set to the VGA's colours, draws in them, and
// has its own back however the program ends.
TEST_F(Colours, PaletteModeSetsTheSlotsAndGivesThemBack) {
  for (int end : {0, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(end == 0 ? "ESC" : end == SIGTERM ? "SIGTERM" : "SIGHUP");
    sqtest::ScratchDir dir;
    Launch l = end == 0 ? robust::InProcess(dir.Path()) : robust::Program(dir.Path());
    l.env = Without(With(l.env, "TERM=xterm"), "COLORTERM");
    l.answer_palette = true;
    PtyProgram p(l);
    const sqtest::Rgb own1 = p.Screen().Slot(1);
    ASSERT_TRUE(WaitForm(p));
    const VtScreen& s = p.Screen();
    EXPECT_GE(s.SlotSets(), 16);
    for (int v = 0; v < 16; ++v) {
      static constexpr int kSlotOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
      EXPECT_EQ(s.Slot(kSlotOf[v]), sqtest::Vt(sqtest::kVga[v])) << "colour " << v;
    }
    EXPECT_EQ(p.Received().find("38;2;"), std::string::npos) << "cells by slot only";
    int x = s.CursorX(), y = s.CursorY();
    EXPECT_GE(s.BgIndex(x, y), 0);
    EXPECT_LT(s.BgIndex(x, y), 16);
    ASSERT_NO_FATAL_FAILURE(TypeAndEndOrSignal(p, dir.Path(), end, "Slots"));
    EXPECT_GE(p.Screen().SlotResets(), 1);
    EXPECT_EQ(p.Screen().Slot(1), own1) << "the terminal's own red again";
  }
}

// In GNU screen the palette is the outer terminal's: asked, set and given back through
// screen's pass-through, also after a signal; the cells are drawn by slot as elsewhere.
TEST_F(Colours, InsideScreenThePaletteGoesThroughToTheOuterTerminal) {
  for (int end : {0, SIGTERM}) {
    SCOPED_TRACE(end == 0 ? "ESC" : "SIGTERM");
    sqtest::ScratchDir dir;
    Launch l = end == 0 ? robust::InProcess(dir.Path()) : robust::Program(dir.Path());
    l.env = With(Without(With(l.env, "TERM=screen"), "COLORTERM"), "STY=4242.pts-0.host");
    l.answer_palette = true;
    l.screen_passthrough = true;
    PtyProgram p(l);
    const sqtest::Rgb own1 = p.Screen().Slot(1);
    ASSERT_TRUE(WaitForm(p));
    const VtScreen& s = p.Screen();
    for (int v = 0; v < 16; ++v) {
      static constexpr int kSlotOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
      EXPECT_EQ(s.Slot(kSlotOf[v]), sqtest::Vt(sqtest::kVga[v])) << "colour " << v;
    }
    EXPECT_EQ(p.Received().find("\x1b]4;1;rgb"), p.Received().find("\x1bP\x1b]4;1;rgb") + 2)
        << "every change wrapped for screen";
    ASSERT_NO_FATAL_FAILURE(TypeAndEndOrSignal(p, dir.Path(), end, "Screen"));
    EXPECT_GE(p.Screen().SlotResets(), 1);
    EXPECT_EQ(p.Screen().Slot(1), own1) << "the outer terminal's own red again";
  }
}

// A runtime error (a full disk: 101) ends the program through the same way out.
TEST_F(Colours, PaletteComesBackAfterARuntimeError) {
  std::string why;
  auto disk = SmallDisk::Mount(dir_.Path() / "disk", 64 * 1024, why);
  if (!disk) GTEST_SKIP() << why;
  ASSERT_TRUE(disk->Fill("filler"));
  Launch l = robust::InProcess(disk->Path());
  l.env = Without(With(l.env, "TERM=xterm"), "COLORTERM");
  l.answer_palette = true;
  PtyProgram p(l);
  const sqtest::Rgb own1 = p.Screen().Slot(1);
  ASSERT_TRUE(WaitForm(p));
  EXPECT_GE(p.Screen().SlotSets(), 16);
  p.Send("Full\rSysop\r");
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 13, 5) == "Sysop"; },
                        "field 2 stored"));
  p.Send("\x1b");
  ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 101);
  EXPECT_TRUE(Shows(p.Screen(), "Runtime error 101")) << p.Screen().Dump();
  ExpectRestored(p);
  EXPECT_GE(p.Screen().SlotResets(), 1);
  EXPECT_EQ(p.Screen().Slot(1), own1) << "the terminal's own red again";
}

// Over a slow link every answer comes after the wait: the program goes on listening while
// the start-up presentation runs, switches to the mode the answers give (here palette,
// with xterm's 8-colour entry and no COLORTERM that would give 16 colours), and the
// answers never reach a field, while keys typed meanwhile do.
TEST_F(Colours, LateAnswersGetTheSameChoice) {
  for (int delay_ms : {400, 1500}) {
    SCOPED_TRACE(std::to_string(delay_ms) + " ms");
    sqtest::ScratchDir dir;
    Launch l = robust::InProcess(dir.Path());
    l.env = Without(With(l.env, "TERM=xterm"), "COLORTERM");
    l.answer_palette = true;
    l.answer_delay_ms = delay_ms;
    PtyProgram p(l);
    const sqtest::Rgb own1 = p.Screen().Slot(1);
    p.Send("Slow");  // typed ahead, before any answer
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 12, 4) == "Slow"; },
                          "the typed-ahead keys in the first field"));
    const VtScreen& s = p.Screen();
    EXPECT_GE(s.SlotSets(), 16);
    for (int v = 0; v < 16; ++v) {
      static constexpr int kSlotOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
      EXPECT_EQ(s.Slot(kSlotOf[v]), sqtest::Vt(sqtest::kVga[v])) << "colour " << v;
    }
    int x = s.CursorX(), y = s.CursorY();
    EXPECT_GE(s.BgIndex(x, y), 0);
    EXPECT_LT(s.BgIndex(x, y), 16);
    EXPECT_EQ(s.Bg(60, 18), sqtest::Vt(sqtest::kVga[1])) << "the window's blue, exact";
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor([](const VtScreen& v) { return v.CursorY() == 13; }, "next field"));
    EXPECT_EQ(EndAndRead(p, dir.Path()).substr(0, 6), "Slow\r\n");
    EXPECT_GE(p.Screen().SlotResets(), 1);
    EXPECT_EQ(p.Screen().Slot(1), own1) << "the terminal's own red again";
  }
}

TEST_F(Colours, ChosenDepthIsUsed) {
  Launch l = Program();
  l.args = {"--colors=16"};
  l.answer_palette = true;
  PtyProgram p(l);
  ASSERT_TRUE(WaitForm(p));
  p.Send(robust::kEsc);
  p.WaitExit();
  for (int v : SgrParams(p.Received())) {
    EXPECT_TRUE(v <= 49 || (v >= 90 && v <= 107)) << "16 colours only: " << v;
  }
  EXPECT_EQ(p.Received().find(";rgb:"), std::string::npos);
}

TEST_F(Colours, CentredInALargerTerminal) {
  Launch l = Program();
  l.cols = 100;
  l.rows = 30;
  PtyProgram p(l);
  // The form ten columns right and two rows down.
  ASSERT_TRUE(p.WaitFor(
      [](const VtScreen& s) {
        return s.Row(14).find("Your BBS Name :") != std::string::npos && s.CursorVisible() &&
               s.CursorX() == 30 && s.CursorY() == 14;
      },
      "the form"));
  const VtScreen& s = p.Screen();
  for (int y = 1; y <= 30; ++y) {
    for (int x : {1, 10, 91, 100}) {
      ASSERT_EQ(s.Char(x, y), U' ') << x << "," << y;
      ASSERT_FALSE(s.BgDefault(x, y)) << "black around the page, not the terminal's own";
      ASSERT_EQ(s.Bg(x, y), kBlack) << x << "," << y;
    }
  }
  p.Send(robust::kEsc);
  p.WaitExit();
}

// A terminal that takes size requests grows to the page's size instead of showing the
// notice, and gets its old size back however the program ends.
TEST_F(Colours, TooSmallAtStartGrowsWhereTheTerminalAllows) {
  for (int end : {0, SIGTERM}) {
    SCOPED_TRACE(end == 0 ? "ESC" : "SIGTERM");
    sqtest::ScratchDir dir;
    Launch l = end == 0 ? robust::InProcess(dir.Path()) : robust::Program(dir.Path());
    l.cols = 60;
    l.rows = 20;
    l.window_ops = true;
    PtyProgram p(l);
    ASSERT_TRUE(WaitForm(p));
    EXPECT_EQ(p.Screen().Cols(), 80);
    EXPECT_EQ(p.Screen().Rows(), 25);
    std::string listing;
    ASSERT_NO_FATAL_FAILURE(TypeAndEndOrSignal(p, dir.Path(), end, "Grown", &listing));
    if (end == 0) {
      EXPECT_EQ(listing.substr(0, 7), "Grown\r\n");
    }
    EXPECT_EQ(p.Screen().Cols(), 60) << "the old size back";
    EXPECT_EQ(p.Screen().Rows(), 20);
  }
}

// A window the user made larger meanwhile keeps the user's size: the old size comes back
// only while the terminal still has the size the program asked for.
TEST_F(Colours, TheOldSizeComesBackOnlyOverTheAskedOne) {
  sqtest::ScratchDir dir;
  Launch l = robust::InProcess(dir.Path());
  l.cols = 60;
  l.rows = 20;
  l.window_ops = true;
  PtyProgram p(l);
  ASSERT_TRUE(WaitForm(p));
  p.Resize(120, 40);
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.CursorY() == (40 - 25) / 2 + 12; },
                        "the repaint in the larger window"));
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit().code, 0);
  EXPECT_EQ(p.Screen().Cols(), 120) << "the user's size kept";
  EXPECT_EQ(p.Screen().Rows(), 40);
  EXPECT_EQ(p.Received().find("\x1b[8;20;60t"), std::string::npos);
}

// Where the terminal keeps no alternate screen (GNU screen, mosh) the farewell still
// starts at column 1 of a clean line, also when the page stood elsewhere after a resize,
// and nothing of the last page is left below it.
TEST_F(Colours, FarewellFromColumnOneWithoutAlternateScreen) {
  struct Case {
    int cols, rows;
    int resize_cols = 0, resize_rows = 0;  // while the form is up
  };
  for (const Case& c : {Case{80, 25}, Case{100, 30}, Case{80, 25, 120, 40}}) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " resized to " +
                 std::to_string(c.resize_cols));
    sqtest::ScratchDir dir;
    Launch l = robust::InProcess(dir.Path());
    l.cols = c.cols;
    l.rows = c.rows;
    l.no_alt_screen = true;
    PtyProgram p(l);
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Shows(s, "Your BBS Name :"); }, "form"));
    if (c.resize_cols) {
      p.Resize(c.resize_cols, c.resize_rows);
      const int y = (c.resize_rows - 25) / 2 + 12;
      ASSERT_TRUE(p.WaitFor([&](const VtScreen& s) { return s.CursorY() == y; }, "repaint"));
    }
    p.Send("Bye\r");
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Shows(s, "Bye"); }, "the typing"));
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit().code, 0);
    const VtScreen& s = p.Screen();
    int first = 0;
    for (int y = 1; y <= s.Rows() && !first; ++y) {
      if (s.Row(y).find("Thanx For Using") != std::string::npos) first = y;
    }
    ASSERT_GT(first, 0) << s.Dump();
    EXPECT_EQ(s.Row(first), "\u25a0Thanx For Using STORMQUILL application v1.1") << s.Dump();
    EXPECT_EQ(s.Row(first + 2).substr(0, 21), "Please PRIVATE UPLOAD") << s.Dump();
    EXPECT_EQ(s.Row(first + 3), "See Ya Around...") << s.Dump();
    for (int y = first + 4; y <= s.Rows(); ++y) EXPECT_EQ(s.Row(y), "") << "row " << y;
    EXPECT_EQ(s.CursorX(), 1);
  }
}

TEST_F(Colours, TooSmallAtStartDropsTheKeys) {
  Launch l = Program();
  l.cols = 60;
  l.rows = 20;
  PtyProgram p(l);
  ASSERT_TRUE(p.WaitFor(
      [](const VtScreen& s) {
        return s.Row(1) == "needs 80x25, this terminal is 60x20; typed keys are dropped";
      },
      "the notice"));
  p.Send("lost\x1b");
  ASSERT_TRUE(p.WaitInputRead());
  p.Pause(200);  // past the wait that makes a lone ESC the ESC key
  p.Resize(80, 25);
  ASSERT_TRUE(WaitForm(p)) << "ESC did not end the form unseen";
  p.Send("Kept");
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Shows(s, "Kept"); }, "the typing"));
  EXPECT_FALSE(Shows(p.Screen(), "lost"));
  p.Send(robust::kEsc);
  p.WaitExit();
}

}  // namespace
