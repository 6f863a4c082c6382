// The real program in a pseudo-terminal: what it does to the terminal, and how it gives
// the terminal back however it ends.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using sqtest::ExitStatus;
using sqtest::Launch;
using sqtest::PtyProgram;
using sqtest::VtScreen;

bool Drawn(const VtScreen& s) {
  for (int y = 1; y <= s.Rows(); ++y) {
    if (!s.Row(y).empty()) return true;
  }
  return false;
}

// Waits until the process is stopped (state T in /proc).
bool WaitStopped(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    size_t paren = all.rfind(')');
    if (paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] == 'T') return true;
    usleep(10'000);
  }
  ADD_FAILURE() << "the program did not stop";
  return false;
}

bool Raw(const termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & ICRNL);
}
bool Cooked(const termios& t) {
  return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG);
}

class EndToEnd : public sqtest::ScratchTest {
 protected:
  Launch Program() const {
    Launch l;
    l.binary = STORMQUILL_BINARY;
    l.cwd = dir_.string();
    return l;
  }
  // Waits until the program has taken the terminal, and has drawn when asked to.
  void WaitUp(PtyProgram& p, bool drawn = true) {
    ASSERT_TRUE(p.WaitFor([&](const VtScreen& s) { return s.AltScreen() && (!drawn || Drawn(s)); },
                          "the screen"));
    EXPECT_TRUE(Raw(p.Modes()));
  }
  void ExpectRestored(const PtyProgram& p) {
    EXPECT_TRUE(Cooked(p.Modes())) << "terminal modes restored";
    EXPECT_FALSE(p.Screen().AltScreen()) << p.Screen().Dump();
    EXPECT_TRUE(p.Screen().CursorVisible());
  }
};

TEST_F(EndToEnd, SignalsEndItAndGiveTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    PtyProgram p(Program());
    WaitUp(p, false);
    p.Signal(sig);
    ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.signal, sig);
    ExpectRestored(p);
  }
}

TEST_F(EndToEnd, CtrlCIsAKeyNotAnEnd) {
  PtyProgram p(Program());
  WaitUp(p);
  p.Send("\x03\x03");
  ASSERT_TRUE(p.WaitInputRead());
  EXPECT_TRUE(p.Screen().AltScreen());
  p.Signal(SIGTERM);
  ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.signal, SIGTERM) << "still running until told to stop";
  ExpectRestored(p);
}

TEST_F(EndToEnd, APasteThatNeverEndsStillLetsEscEndTheForm) {
  Launch l = Program();
  l.in_process = true;
  PtyProgram p(l);
  WaitUp(p);
  p.Send("\x1b[200~pasted");
  ASSERT_TRUE(
      p.WaitFor([](const VtScreen& s) { return s.Row(12).find("pasted") != std::string::npos; },
                "the pasted text"));
  p.Pause(1500);  // longer than any pause inside a real paste
  p.Send("\x1b");
  ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);
  ExpectRestored(p);
}

TEST_F(EndToEnd, EndsWhenTheTerminalGoesAway) {
  for (bool hup_ignored : {false, true}) {
    SCOPED_TRACE(hup_ignored ? "hang-up signal ignored" : "hang-up signal");
    Launch l = Program();
    if (hup_ignored) {
      l.args = {"-c", "trap '' HUP; exec " + l.binary};
      l.binary = "/bin/sh";
    }
    PtyProgram p(l);
    WaitUp(p, false);
    p.CloseMaster();
    ExitStatus st = p.WaitExit();
    if (hup_ignored) {
      EXPECT_EQ(st.code, 129) << "signal " << st.signal;
    } else {
      EXPECT_EQ(st.signal, SIGHUP) << "code " << st.code;
    }
  }
}

TEST_F(EndToEnd, FollowsTheTerminalSize) {
  PtyProgram p(Program());
  WaitUp(p);
  p.Resize(60, 20);
  ASSERT_TRUE(p.WaitFor(
      [](const VtScreen& s) {
        return s.Row(1).rfind("needs 80x25, this terminal is 60x20; typed keys are dropped", 0) ==
               0;
      },
      "the size notice"));
  // Larger: the page in the middle, black around it.
  p.Resize(100, 30);
  ASSERT_TRUE(p.WaitFor(
      [](const VtScreen& s) {
        return s.Row(1).find("needs") == std::string::npos && Drawn(s) && !s.BgDefault(100, 30) &&
               s.Bg(100, 30) == sqtest::Rgb{0, 0, 0} && s.Bg(1, 1) == sqtest::Rgb{0, 0, 0};
      },
      "the screen again"));
  EXPECT_EQ(p.Screen().Row(1), "");
  EXPECT_EQ(p.Screen().Row(2), "");
  for (int y = 1; y <= 30; ++y) {
    for (int x : {1, 10, 91, 100}) {
      EXPECT_EQ(p.Screen().Char(x, y), U' ') << "nothing outside the page, at " << x << "," << y;
    }
  }
  p.Signal(SIGTERM);
  p.WaitExit();
}

// A stopped program cannot give the terminal back; on continuing it takes it again, as
// the shell may have changed it meanwhile.
TEST_F(EndToEnd, ContinueTakesTheTerminalAgain) {
  PtyProgram p(Program());
  WaitUp(p);
  termios cooked = p.Modes();
  cooked.c_lflag |= ECHO | ICANON | ISIG;
  cooked.c_iflag |= ICRNL;
  p.Signal(SIGSTOP);
  ASSERT_TRUE(WaitStopped(p.Pid()));
  p.SetModes(cooked);
  p.WriteAsOther("\x1b[?1049l\x1b[2J\x1b[Hshell$ ");
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.Row(1) == "shell$"; }, "the shell"));
  p.Signal(SIGCONT);
  ASSERT_TRUE(p.WaitFor(
      [&](const VtScreen& s) {
        return s.AltScreen() && Drawn(s) && s.Row(1) != "shell$" && Raw(p.Modes());
      },
      "the program's screen again"));
  p.Signal(SIGTERM);
  p.WaitExit();
  ExpectRestored(p);
}

// Stopped from outside, it leaves the screen first (in this orphaned test session the
// stop itself is discarded, so it comes straight back).
TEST_F(EndToEnd, StopSignalLeavesTheScreenFirst) {
  PtyProgram p(Program());
  WaitUp(p);
  size_t mark = p.Received().size();
  p.Signal(SIGTSTP);
  ASSERT_TRUE(p.WaitFor(
      [&](const VtScreen& s) {
        size_t leave = p.Received().find("\x1b[?1049l", mark);
        return leave != std::string::npos &&
               p.Received().find("\x1b[?1049h", leave) != std::string::npos && s.AltScreen() &&
               Raw(p.Modes());
      },
      "the screen left and taken again"));
  p.Signal(SIGTERM);
  p.WaitExit();
}

TEST_F(EndToEnd, CommandLineAndMissingTerminal) {
  struct Case {
    std::vector<std::string> args;
    bool stdin_null, stdout_pipe;
    int code;
    std::string out;  // what standard output starts with
    std::string err;  // what standard error holds
  };
  const Case cases[] = {
      {{"--help"}, false, true, 0, "Usage: stormquill", ""},
      {{"--version"}, false, true, 0, "stormquill " STORMQUILL_VERSION "\n", ""},
      {{"--bogus"}, false, false, 2, "", "stormquill: unknown argument \"--bogus\" (try --help)\n"},
      {{"--mono", "\x1b[2J"},
       false,
       false,
       2,
       "",
       "stormquill: unknown argument \"?[2J\" (try --help)\n"},
      {{"--list"},
       false,
       false,
       2,
       "",
       "stormquill: --list needs a file or a folder (try --help)\n"},
      {{"--list", "--mono", "x.SMQ"},
       false,
       false,
       2,
       "",
       "stormquill: --list shows no form: --mono does not go with it (try --help)\n"},
      {{"--list", "--format=xml", "x.SMQ"},
       false,
       false,
       2,
       "",
       "stormquill: --format takes text, csv or json, not \"xml\"\n"},
      {{"--list", "--cp437", "--format=json", "x.SMQ"},
       false,
       false,
       2,
       "",
       "stormquill: --cp437 is for --format=text; csv and json are UTF-8 (try --help)\n"},
      {{"--list", "--csv-raw", "x.SMQ"},
       false,
       false,
       2,
       "",
       "stormquill: --csv-raw is for --format=csv (try --help)\n"},
      {{"--csv-raw"}, false, false, 2, "", "stormquill: --csv-raw goes with --list (try --help)\n"},
      {{"--format=csv"},
       false,
       false,
       2,
       "",
       "stormquill: --format goes with --list (try --help)\n"},
      {{"--edit"}, false, false, 2, "", "stormquill: --edit needs a value (try --help)\n"},
      // No terminal needed for a list; a file that cannot be read is named and skipped.
      {{"--list", "--", "-gone.SMQ"},
       true,
       true,
       1,
       "",
       "stormquill: -gone.SMQ: cannot be read: No such file or directory\n"
       "stormquill: 0 files read, 0 boards listed, 0 duplicates left out, 1 fault\n"},
      {{},
       true,
       false,
       2,
       "",
       "stormquill: standard input is not a terminal; run it in one, or use --window for a window "
       "of its own or --list to print listings\n"},
      {{},
       false,
       true,
       2,
       "",
       "stormquill: standard output is not a terminal; run it in one, or use --window for a window "
       "of its own or --list to print listings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    Launch l = Program();
    l.args = c.args;
    l.stdin_null = c.stdin_null;
    l.stdout_pipe = c.stdout_pipe;
    PtyProgram p(l);
    ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.code, c.code);
    EXPECT_EQ(p.Stdout().substr(0, c.out.size()), c.out);
    EXPECT_EQ(p.Stderr(), c.err);
    if (!c.stdout_pipe) {
      EXPECT_EQ(p.Received(), "") << "terminal untouched";
    }
    EXPECT_TRUE(Cooked(p.Modes()));
  }
}

}  // namespace
