// The real program on a terminal that does not play fair: answers to the start-up queries
// far too long, cut in two, late or in 8-bit form; strings that never end, with typing
// after them; windows of 10000 and 65535 cells a side; answers that come only after the
// program has refused the terminal; a code page 437 locale; terminal descriptions and
// fonts that are FIFOs or the terminal itself; standard output that fails.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::PtyProgram;
using sqtest::VtScreen;

std::string Times(const std::string& piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// Lets the program's time pass, its output read meanwhile (it must not block on a full
// terminal).
void Pause(PtyProgram& p, int ms) {
  p.Pause(ms);
}

// The program has sent its start-up queries (the device attributes query ends them).
bool WaitQueries(PtyProgram& p) {
  return p.WaitFor(
      [&](const VtScreen&) { return p.Received().find("\x1b[c") != std::string::npos; },
      "the queries");
}

// What the terminal sends, then a pause.
struct Burst {
  std::string bytes;
  int pause_ms = 0;
};

// Device attributes, the answer that ends the answers.
const std::string kFence = "\x1b[?62;22c";

struct ReplyCase {
  const char* name;
  std::vector<Burst> answers;  // in answer to the start-up queries
  std::vector<Burst> in_form;  // once the form is up, before the typing
  std::string typed;           // then typed in the form; ESC ends it
  std::string first, second;   // the listing's first two lines
};

const ReplyCase kReplyCases[] = {
    {"an OSC 4 answer of a megabyte",
     {{"\x1b]4;0;rgb:" + std::string(1 << 20, 'x') + "\x07" + kFence}},
     {},
     "BBS\rMe\r",
     "BBS",
     "Me"},
    {"a control sequence of 10 000 parameters",
     {{"\x1b[" + Times("1;", 10000) + "1c" + kFence}},
     {},
     "BBS\rMe\r",
     "BBS",
     "Me"},
    {"device attributes of 2000 digits",
     {{"\x1b[?" + std::string(2000, '6') + "c"}},
     {},
     "BBS\rMe\r",
     "BBS",
     "Me"},
    {"device attributes cut in two, 1.5 s apart",
     {{"\x1b[?6", 1500}, {"2;22c"}},
     {},
     "BBS\rMe\r",
     "BBS",
     "Me"},
    {"colours and attributes in 8-bit form",
     {{"\x9d"
       "4;0;rgb:0000/0000/0000\x9c\x9d"
       "4;1;rgb:0/0/0\x07\x90"
       "1$r0m\x9c\xc2\x9b?62;22c"}},
     {},
     "BBS\rMe\r",
     "BBS",
     "Me"},
    {"a malformed key sequence", {{kFence}}, {{"\x1b[-1~"}}, "BBS\rMe\r", "BBS", "Me"},
    {"an OSC never ended, then typing at once",
     {{kFence}},
     {{"BBS"}, {"\x1b]Hello\r"}},
     "Me\r",
     "BBS",
     "Me"},
    {"an OSC never ended, typing after a pause",
     {{kFence}},
     {{"\x1b]", 1000}},
     "BBS\rMe\r",
     "BBS",
     "Me"},
    {"an OSC no answer begins as, typed while answers are due",
     {},
     {{"\x1b]", 300}, {"Hi"}},
     "\rMe\r",
     "Hi",
     "Me"},
    {"a DCS never ended, then ESC", {{kFence}}, {{"Our\r\x1bP1$r", 300}}, "", "Our", ""},
    {"SOS, PM and APC never ended, each cut by a key",
     {{kFence}},
     {{"\x1bXa\r"}, {"\x1b^b\x1b[A"}, {"\x1b_c", 1000}},
     "BBS\r",
     "BBS",
     ""},
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, NoByteOfThemReachesAFieldAndTheKeysAfterThemAct) {
  const ReplyCase& c = GetParam();
  ScratchDir dir;
  sqtest::Launch l = InProcess(dir.Path());
  l.terminal_answers = false;  // this test plays the terminal's part
  PtyProgram p(l);
  ASSERT_TRUE(WaitQueries(p));
  for (const Burst& b : c.answers) {
    SendLong(p, b.bytes);
    if (b.pause_ms > 0) Pause(p, b.pause_ms);
  }
  ASSERT_TRUE(WaitForm(p));
  for (const Burst& b : c.in_form) {
    p.Send(b.bytes);
    if (b.pause_ms > 0) Pause(p, b.pause_ms);
  }
  for (char ch : c.typed) p.Send(std::string(1, ch));
  ASSERT_TRUE(p.WaitInputRead());
  std::string listing = EndAndRead(p, dir.Path());
  std::vector<std::string> lines = Lines(listing);
  ASSERT_GE(lines.size(), 2u) << listing;
  EXPECT_EQ(lines[0], c.first);
  EXPECT_EQ(lines[1], c.second);
  ExpectWithinLimits(listing);
}

INSTANTIATE_TEST_SUITE_P(HostileTerminal, Replies, ::testing::ValuesIn(kReplyCases),
                         [](const ::testing::TestParamInfo<ReplyCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Bytes the program writes until it has been quiet for a while.
size_t Written(PtyProgram& p) {
  size_t last = p.Received().size();
  for (;;) {
    Pause(p, 400);
    size_t now = p.Received().size();
    if (now == last) return now;
    last = now;
  }
}

TEST(HostileTerminal, HugeWindowsCostNoMoreThanThePage) {
  ScratchDir dir;
  PtyProgram p(InProcess(dir.Path()));
  ASSERT_TRUE(WaitForm(p));
  p.Send("Big");
  ASSERT_TRUE(
      p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 12, 3) == "Big"; }, "the echo"));
  // A full repaint with a small border first: the measure to keep to.
  size_t before = Written(p);
  p.ResizeTerminalOnly(100, 30);
  size_t page = Written(p) - before;
  ASSERT_GT(page, 2000u) << "a full repaint";
  const long memory = ResidentKb(p.Pid());
  struct Size {
    int cols, rows;
  };
  for (Size huge : {Size{10000, 10000}, Size{65535, 65535}, Size{300, 100}}) {
    SCOPED_TRACE(std::to_string(huge.cols) + "x" + std::to_string(huge.rows));
    before = Written(p);
    p.ResizeTerminalOnly(huge.cols, huge.rows);
    size_t repaint = Written(p) - before;
    // The same page; only the cursor moves carry longer numbers.
    EXPECT_GT(repaint, page / 2);
    EXPECT_LT(repaint, page + page / 4 + 512) << "a repaint of " << repaint << " bytes";
    EXPECT_LT(ResidentKb(p.Pid()), memory + 4096) << "memory stays flat";
  }
  p.Resize(80, 25);
  ASSERT_TRUE(
      p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 12, 3) == "Big"; }, "the form"));
  p.Send("!\r");
  ASSERT_TRUE(p.WaitInputRead());
  EXPECT_EQ(Lines(EndAndRead(p, dir.Path())).at(0), "Big!");
}

// A terminal without a description that answers only after the program gave up waiting:
// the program refuses it, and its answers do not stay behind for the shell to read.
TEST(HostileTerminal, RefusingLeavesNoAnswersForTheShell) {
  ScratchDir dir;
  sqtest::Launch l = Program(dir.Path());
  l.clock_speed = 1;  // the answers come late by the program's own clock
  l.terminal_answers = false;
  for (std::string& e : l.env) {
    if (e.rfind("TERM=", 0) == 0) e = "TERM=no-such-terminal-here";
  }
  l.env.push_back("TERMINFO=" + dir.Path().string());  // nothing there
  l.env.push_back("TERMINFO_DIRS=" + dir.Path().string());
  // As a shell would go on: whatever is left in the terminal's input is read as typed.
  l.args = {"-c",
            "\"$0\" 2>/dev/null; echo \"exit $?\"; stty -icanon -echo min 0 time 5; "
            "echo \"left $(head -c 65536 | wc -c)\"",
            l.binary};
  l.binary = "/bin/sh";
  PtyProgram p(l);
  ASSERT_TRUE(WaitQueries(p));
  Pause(p, 300);
  std::string answers = "\x1bP1$r0m\x1b\\\x1bP0+r524742\x1b\\";
  for (int i = 0; i < 16; ++i) {
    answers += "\x1b]4;" + std::to_string(i) + ";rgb:0000/0000/0000\x1b\\";
  }
  answers += "\x1bP>|Some Terminal(1)\x1b\\\x1b[?62;22c";
  p.Send(answers);
  sqtest::ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);
  EXPECT_NE(p.Received().find("exit 2"), std::string::npos) << p.Received();
  EXPECT_NE(p.Received().find("left 0"), std::string::npos) << p.Received();
}

// A code page 437 locale writes the PC's bytes, but never one a terminal may take as a C1
// control: É ¥ £ ì à (0x90 0x9D 0x9C 0x8D 0x85) are shown as look-alikes, kept as typed.
TEST(HostileTerminal, Cp437LettersNeverGoOutAsControls) {
  ScratchDir dir;
  ScratchDir locales;
  std::string make = "localedef -i en_US -f IBM437 " + (locales.Path() / "en_US.IBM437").string() +
                     " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make an IBM437 locale";
  sqtest::Launch l = InProcess(dir.Path());
  for (std::string& e : l.env) {
    if (e.rfind("LANG=", 0) == 0) e = "LANG=en_US.IBM437";
  }
  l.env.push_back("LOCPATH=" + locales.Path().string());
  PtyProgram p(l);
  ASSERT_TRUE(WaitForm(p));
  size_t from = p.Received().size();
  const std::string letters = "\x90\x9d\x9c\x8d\x85";
  for (char ch : letters) p.Send(std::string(1, ch));
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.CursorX() == 25; }, "the echo"));
  for (size_t i = from; i < p.Received().size(); ++i) {
    auto b = static_cast<unsigned char>(p.Received()[i]);
    ASSERT_FALSE(b >= 0x80 && b < 0xA0) << "a C1 control written: " << int{b};
  }
  EXPECT_EQ(Cells(p.Screen(), 20, 12, 5), "EY\xc2\xa3ia");
  p.Send("\r");
  EXPECT_EQ(Lines(EndAndRead(p, dir.Path())).at(0), letters);
}

// A terminal description that is a FIFO or the terminal itself is not read: no hang before
// the screen, and what is typed goes to the form.
TEST(HostileTerminal, TerminalDescriptionsThatBlockAreNotRead) {
  struct Case {
    const char* name;
    const char* term;
  };
  const Case cases[] = {{"a FIFO", "xterm-fifo"}, {"a link to the terminal", "xterm-tty"}};
  ScratchDir terminfo;
  std::filesystem::create_directories(terminfo.Path() / "x");
  ASSERT_EQ(mkfifo((terminfo.Path() / "x" / "xterm-fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/tty", terminfo.Path() / "x" / "xterm-tty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    sqtest::Launch l = InProcess(dir.Path());
    for (std::string& e : l.env) {
      if (e.rfind("TERM=", 0) == 0) e = std::string("TERM=") + c.term;
    }
    l.env.push_back("TERMINFO=" + terminfo.Path().string());
    PtyProgram p(l);
    ASSERT_TRUE(WaitForm(p));
    p.Send("Hi\r");
    ASSERT_TRUE(p.WaitInputRead());
    EXPECT_EQ(Lines(EndAndRead(p, dir.Path())).at(0), "Hi");
  }
}

struct RunResult {
  int code = -1;
  std::string err;
};

// Runs the binary with shell redirections, standard error captured.
RunResult RunShell(const std::string& args_and_redirects, const fs::path& dir) {
  fs::path err = dir / "stderr";
  // A program that blocks is ended (timeout's code 124), not waited for.
  std::string cmd = std::string("timeout 20 \"") + STORMQUILL_BINARY + "\" " + args_and_redirects +
                    " 2>\"" + err.string() + "\"";
  int st = std::system(cmd.c_str());
  RunResult r;
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = ReadAll(err);
  return r;
}

TEST(HostileTerminal, FontsThatBlockAndOutputThatFails) {
  ScratchDir dir;
  const fs::path fifo = dir.Path() / "font.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string command;
    int code;
    std::string err;  // a part of the line on standard error
  };
  const Case cases[] = {
      {"--help into a full disk", "--help >/dev/full", 2, "cannot write to standard output"},
      {"--version into a full disk", "--version >/dev/full", 2, "cannot write to standard output"},
      {"--version with standard output closed", "--version >&-", 2,
       "cannot write to standard output"},
      {"--help that could be written", "--help >/dev/null", 0, ""},
      {"--window with a FIFO for a font",
       "--window --font \"" + fifo.string() + "\" </dev/null >/dev/null", 2,
       fifo.string() + ": not a regular file"},
      {"--window with a device for a font", "--window --font /dev/zero </dev/null >/dev/null", 2,
       "/dev/zero: not a regular file"},
  };
  // A display named, never reached: the font is read first.
  setenv("DISPLAY", ":97", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunShell(c.command, dir.Path());
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  unsetenv("DISPLAY");
}

}  // namespace
