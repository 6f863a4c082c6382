// Every way the real program can be ended from outside, in a pseudo-terminal: each
// signal that ends a process by default at each stage, resource limits, a terminal that
// stops taking output. Each end gives the terminal back whole, leaves no temporary file
// and, once ESC has ended the form, leaves the listing written whole.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// The listing of a form with "Signalled" as the board name and nothing else stored.
std::string SignalledListing() {
  std::string bytes = "Signalled\r\n";
  for (int i = 2; i <= 12; ++i) bytes += "\r\n";
  return bytes;
}

std::vector<std::string> Hidden(const fs::path& dir) {
  std::vector<std::string> hidden;
  for (const std::string& e : Entries(dir)) {
    if (!e.empty() && e[0] == '.') hidden.push_back(e);
  }
  return hidden;
}

enum class Stage { kQueries, kStartFade, kForm, kClosing, kWriting };

const char* StageName(Stage s) {
  switch (s) {
    case Stage::kQueries:
      return "Queries";
    case Stage::kStartFade:
      return "StartFade";
    case Stage::kForm:
      return "Form";
    case Stage::kClosing:
      return "Closing";
    case Stage::kWriting:
      return "Writing";
  }
  return "?";
}

bool FromEsc(Stage s) {
  return s == Stage::kClosing || s == Stage::kWriting;
}

struct SignalRow {
  Stage stage;
  NamedSignal signal;
};

// Runs the program to the stage, sends the signal and checks the end.
void EndBySignalAt(const SignalRow& row) {
  const int sig = SignalNumber(row.signal);
  ScratchDir dir;
  sqtest::Launch l = Program(dir.Path());
  if (row.stage == Stage::kQueries) l.terminal_answers = false;
  if (row.stage == Stage::kWriting) {
    if (Tracer().empty()) GTEST_SKIP() << "strace cannot trace here";
    // The first sync (the listing's) is held back a second.
    l.args = {"-f", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=1s:when=1", l.binary};
    l.binary = Tracer();
  }
  PtyProgram p(l);
  pid_t target = p.Pid();
  switch (row.stage) {
    case Stage::kQueries:
      // The fence closes the burst; unanswered, the program waits for it a while.
      ASSERT_TRUE(p.WaitFor(
          [&](const VtScreen&) { return p.Received().find("\x1b[c") != std::string::npos; },
          "the queries"));
      break;
    case Stage::kStartFade:
      ASSERT_TRUE(p.WaitFor(LogoOnly, "the logo before the form"));
      break;
    default:
      ASSERT_TRUE(WaitForm(p));
      p.Send("Signalled\rhalf-typ");
      ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 13, 8) == "half-typ"; },
                            "the typing"));
      if (row.stage == Stage::kForm) break;
      p.Send(kEsc);
      if (row.stage == Stage::kClosing) {
        ASSERT_TRUE(p.WaitFor(Dimming, "the closing fade"));
      }
      if (row.stage == Stage::kWriting) {
        ASSERT_TRUE(p.WaitFor(
            [&](const VtScreen&) {
              for (const std::string& e : Hidden(dir.Path())) {
                if (e.rfind(".Signalle.SMQ.", 0) == 0) return true;
              }
              return false;
            },
            "the temporary listing", 60000));
        target = OnlyChild(p.Pid());
        ASSERT_GT(target, 0);
      }
      break;
  }
  kill(target, sig);
  ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.signal, sig) << "code " << st.code;
  ExpectGivenBack(p);
  EXPECT_EQ(Hidden(dir.Path()), std::vector<std::string>{}) << "no temporary file";
  if (FromEsc(row.stage)) {
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Signalle.SMQ"});
    EXPECT_EQ(ReadAll(dir.Path() / "Signalle.SMQ"), SignalledListing());
  } else {
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{}) << "no listing before ESC";
  }
}

void PrintTo(const SignalRow& row, std::ostream* os) {
  *os << StageName(row.stage) << " " << row.signal.name;
}

class SignalEnds : public ::testing::TestWithParam<SignalRow> {};

TEST_P(SignalEnds, GiveBackTheTerminalAndKeepTheListingFromEsc) {
  EndBySignalAt(GetParam());
}

std::string RowName(const ::testing::TestParamInfo<SignalRow>& info) {
  return std::string(StageName(info.param.stage)) + "_" + info.param.signal.name;
}

// In the default run: every signal in the form, and a few of each kind at every stage.
bool InSlice(const SignalRow& row) {
  if (row.stage == Stage::kForm) return true;
  for (int sig : {SIGTERM, SIGXFSZ, SIGSEGV}) {
    if (row.signal.sig == sig) return true;
  }
  return false;
}

std::vector<SignalRow> Rows(bool slice) {
  std::vector<SignalRow> rows;
  for (Stage stage :
       {Stage::kQueries, Stage::kStartFade, Stage::kForm, Stage::kClosing, Stage::kWriting}) {
    for (const NamedSignal& n : kEndingSignals) {
      SignalRow row{stage, n};
      if (InSlice(row) == slice) rows.push_back(row);
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Slice, SignalEnds, ::testing::ValuesIn(Rows(true)), RowName);
// The rest of the cross product: the label long.
INSTANTIATE_TEST_SUITE_P(Every, SignalEnds, ::testing::ValuesIn(Rows(false)), RowName);

// Whether the program reaches its form under the limits; its exit status otherwise.
bool ReachesForm(const std::string& limits, ExitStatus& st) {
  ScratchDir dir;
  sqtest::Launch l = Program(dir.Path());
  l.limits = limits;
  PtyProgram p(l);
  bool form = false;
  // The logo comes once the machine is on and the presentation has begun.
  p.WaitFor(
      [&](const VtScreen& s) {
        form = LogoOnly(s) || s.Row(12).find("Your BBS Name :") != std::string::npos;
        return form;
      },
      "the logo or an end", 20000);
  if (!form) st = p.WaitExit();
  ::testing::Test::RecordProperty("limits", limits);
  return form;
}

// The smallest address-space limit in KiB the program starts under, to 256 KiB.
long SmallestAddressSpace() {
  long good = 32 * 1024, bad = 4 * 1024;
  while (good - bad > 256) {
    long mid = (good + bad) / 2;
    ExitStatus st;
    bool ok = true;
    {
      // A probe that fails is expected; only the outcome counts.
      ::testing::TestPartResultArray ignored;
      ::testing::ScopedFakeTestPartResultReporter quiet(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
      ok = ReachesForm("-v " + std::to_string(mid), st);
    }
    (ok ? good : bad) = mid;
  }
  return good;
}

struct LimitCase {
  const char* name;
  const char* limit;             // the ulimit option; -v: just under and just at what it needs
  int code;                      // the exit code
  const char* says;              // a line of the final screen or of standard error
  bool listing_written;          // else the older listing stays as it was
  bool terminal_answers = true;  // else TERM's entry alone must carry the start
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.limit;
}

class Limits : public ::testing::TestWithParam<LimitCase> {};

// Runs the program under the limits to its end and checks what it left.
void RunUnder(const LimitCase& c, const std::string& limits) {
  SCOPED_TRACE("ulimit " + limits);
  ScratchDir dir;
  const std::string older = "an older listing\r\n";
  WriteAll(dir.Path() / "Limit.SMQ", older);
  sqtest::Launch l = Program(dir.Path());
  l.limits = limits;
  l.terminal_answers = c.terminal_answers;
  PtyProgram p(l);
  ExitStatus st = c.code == 203 ? p.WaitExit() : FillAndEnd(p, "Limit");
  EXPECT_EQ(st.code, c.code) << "signal " << st.signal << "\n" << p.Screen().Dump();
  EXPECT_TRUE(Shows(p.Screen(), c.says) || p.Stderr().find(c.says) != std::string::npos)
      << c.says << "\n"
      << p.Screen().Dump() << p.Stderr();
  ExpectGivenBack(p);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Limit.SMQ"}) << "nothing else";
  EXPECT_EQ(ReadAll(dir.Path() / "Limit.SMQ"), c.listing_written ? Listing("Limit") : older);
}

TEST_P(Limits, EachLimitGivesItsOwnEndAndTheTerminalBack) {
  const LimitCase& c = GetParam();
  std::string limits = c.limit;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers reserve terabytes of address space, and their checks open files.
  if (limits[1] == 'v' || limits[1] == 'n') GTEST_SKIP() << "not under the sanitizers";
#endif
  if (limits != "-v") {
    RunUnder(c, limits);
    return;
  }
  // Just under what it needs to start, and just what it needs.
  const long need = SmallestAddressSpace();
  RunUnder(c, "-v " + std::to_string(need - 256));
  RunUnder({c.name, c.limit, 0, "See Ya Around...", true}, "-v " + std::to_string(need));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    ::testing::Values(LimitCase{"NoFileMayGrow", "-f 0", 101, "Runtime error 101", false},
                      LimitCase{"FiveOpenFiles", "-n 5", kOpeningFailed,
                                "stormquill: Limit.SMQ: Too many open files", false},
                      LimitCase{"FiveOpenFilesSilentTerminal", "-n 5", kOpeningFailed,
                                "stormquill: Limit.SMQ: Too many open files", false, false},
                      LimitCase{"SmallStack", "-s 80", 0, "See Ya Around...", true},
                      LimitCase{"AddressSpace", "-v", 203, "Runtime error 203", false}),
    [](const ::testing::TestParamInfo<LimitCase>& row) { return std::string(row.param.name); });

// A stack too small for the start (in the debug build the terminal's capabilities
// overflow it once the screen is up): the crash handler runs on a stack of its own and
// gives the terminal back. A build that needs less reaches the form and is ended by a
// signal instead; the terminal is given back either way.
TEST(StackOverflow, ACrashOnAFullStackStillGivesTheTerminalBack) {
  ScratchDir dir;
  sqtest::Launch l = Program(dir.Path());
  l.limits = "-s 40";
  l.clock_speed = 1;  // the stack as the binary alone uses it
  PtyProgram p(l);
  bool form = false;
  ExitStatus st;
  {
    ::testing::TestPartResultArray ignored;  // an end before the form is expected
    ::testing::ScopedFakeTestPartResultReporter quiet(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
    form = WaitForm(p);
  }
  if (form) {
    p.Signal(SIGTERM);
    st = p.WaitExit();
    EXPECT_EQ(st.signal, SIGTERM);
  } else {
    st = p.WaitExit();
    EXPECT_EQ(st.signal, SIGSEGV) << "code " << st.code;
  }
  ExpectGivenBack(p);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{});
}

// The terminal stops taking output (a stalled link): a signal still ends the program at
// once, a second one does not cut the end short, and once the terminal reads again it
// finds itself given back.
TEST(StalledTerminal, SignalEndsWithinTheDeadlineAndGivesTheTerminalBack) {
  struct Case {
    const char* name;
    int first, second;
  };
  // Two signals pending at once arrive lowest first: each second one is the higher.
  for (const Case& c :
       {Case{"SIGINT then SIGTERM", SIGINT, SIGTERM}, Case{"SIGHUP then SIGUSR1", SIGHUP, SIGUSR1},
        Case{"SIGTERM alone", SIGTERM, 0}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PtyProgram p(Program(dir.Path()));
    ASSERT_TRUE(WaitForm(p));
    // Another writer fills the terminal's output queue; nobody reads it from now on.
    p.FillOutput();
    p.Send("x");  // the echo now waits for room
    p.Signal(c.first);
    if (c.second != 0) p.Signal(c.second);
    ExitStatus st = p.WaitExitUnread(10000);
    EXPECT_EQ(st.signal, c.first) << "code " << st.code;
    ExpectGivenBack(p);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// What standard error says while the screen is up (here the dynamic loader's trace of
// the SDL module mapped for the music) reaches the terminal after the screen is gone,
// never in the middle of it.
TEST(HeldWords, StandardErrorWhileTheScreenIsUpComesAfterIt) {
  ScratchDir dir;
  sqtest::Launch l = Program(dir.Path());
  l.stderr_to_pty = true;
  std::erase_if(l.env, [](const std::string& e) { return e.starts_with("SDL_AUDIODRIVER="); });
  l.env.push_back("SDL_AUDIODRIVER=dummy");
  l.env.push_back("LD_DEBUG=files");
  PtyProgram p(l);
  ASSERT_TRUE(WaitForm(p));
  p.Send(kEsc);
  ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);
  ExpectGivenBack(p);
  const std::string& out = p.Received();
  const size_t up = out.find("\x1b[?1049h"), gone = out.rfind("\x1b[?1049l");
  ASSERT_NE(up, std::string::npos);
  ASSERT_NE(gone, std::string::npos);
  const std::string during = out.substr(up, gone - up), after = out.substr(gone);
  EXPECT_EQ(during.find("libSDL2"), std::string::npos) << "nothing on the screen";
  EXPECT_NE(after.find("libSDL2"), std::string::npos) << "the loader's words come after";
}

}  // namespace
