// A door never holds a node: the caller who types nothing, whose time is up or whose line
// drops is ended at once, on the terminal host's virtual clock in process. And the real
// binary as a board runs it: on a pseudo-terminal and on pipes, into one inbox.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vt_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMinuteMs = 60 * 1000;
constexpr int64_t kMinuteUs = 60'000'000;
constexpr int kHangUpExit = 129;

class Door : public sqtest::ScratchTest {
 protected:
  sqtest::Launch Launch(int64_t idle_us, int64_t time_left_us) const {
    sqtest::Launch l = sqtest::InProcessDoor(STORMQUILL_BINARY, dir_.string());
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
  // A limit of three minutes: past the saver's start, and each virtual minute of the
  // saver costs the test real time.
  sqtest::PtyProgram p(Launch(3 * kMinuteUs, 0));
  ASSERT_TRUE(WaitForm(p));
  p.Send("Idle");
  p.Pause(5 * kMinuteMs / 2);
  p.Send("r");  // a key: the limit starts again
  p.Pause(3 * kMinuteMs / 2);
  p.Send("\x1b[?62;22c\x1b[1;1R");  // a terminal's answers, not the caller's keys
  p.Pause(70 * 1000);
  ASSERT_FALSE(SaidTheEnd(p)) << "ended before three minutes without a key";
  p.Pause(30 * 1000);
  EXPECT_TRUE(SaidTheEnd(p)) << "three minutes after the last key";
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
  p.Pause(kMinuteMs + 1000);
  EXPECT_TRUE(SaidTheEnd(p)) << "three minutes after the start";
  const sqtest::ExitStatus st = p.WaitExit(5000);
  EXPECT_EQ(st.code, kHangUpExit);
  EXPECT_NE(p.Received().find("Your time on the board is up: the door ends."), std::string::npos);
  EXPECT_TRUE(Entries().empty());
}

// The help line, row 25, as the caller sees it.
std::string HelpRow(const sqtest::PtyProgram& p) {
  return p.Screen().Row(25);
}

constexpr char kMinuteLeft[] = "One Minute Left On The Board... Press <ESC> To Keep Your Listing.";
constexpr char kIdleWarning[] = "No Key For A While... The Door Ends Soon Unless You Type.";
constexpr char kBoardNameHelp[] = "Now, Enter The Name That Your BBS Has.";

TEST_F(Door, AMinuteBeforeTheTimeIsUpTheHelpLineSaysSoAndEscStillKeepsTheListing) {
  sqtest::PtyProgram p(Launch(0, 3 * kMinuteUs));
  ASSERT_TRUE(WaitForm(p));
  p.Send("Late\r");
  p.Pause(kMinuteMs);
  EXPECT_EQ(HelpRow(p), "Enter The Name Of The Sysop");
  p.Pause(kMinuteMs - 2000);
  EXPECT_EQ(HelpRow(p), "Enter The Name Of The Sysop") << "not before the last minute";
  p.Pause(3000);
  EXPECT_EQ(HelpRow(p), kMinuteLeft);
  // It stays on every field from now on; ESC writes the listing though the time runs out.
  p.Send("\r");
  p.Pause(100);
  EXPECT_EQ(HelpRow(p), kMinuteLeft);
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit(5000).code, 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Late.SMQ"}));
}

TEST_F(Door, LessThanAMinuteFromTheStartIsWarnedOfAtOnce) {
  sqtest::PtyProgram p(Launch(0, 40 * 1'000'000));
  ASSERT_TRUE(WaitForm(p));
  EXPECT_EQ(HelpRow(p),
            "Less Than A Minute Left On The Board... Press <ESC> To Keep Your Listing.");
  p.Pause(kMinuteMs);
  EXPECT_TRUE(SaidTheEnd(p));
  EXPECT_EQ(p.WaitExit(5000).code, kHangUpExit);
}

TEST_F(Door, AnIdleCallerIsWarnedAMinuteBeforeAndAKeyTakesTheWarningAway) {
  sqtest::PtyProgram p(Launch(2 * kMinuteUs, 0));
  ASSERT_TRUE(WaitForm(p));
  p.Pause(kMinuteMs - 2000);
  EXPECT_EQ(HelpRow(p), kBoardNameHelp);
  p.Pause(3000);
  EXPECT_EQ(HelpRow(p), kIdleWarning);
  p.Send("\x1b[1;1R");  // an answer is no key: the warning stays
  p.Pause(100);
  EXPECT_EQ(HelpRow(p), kIdleWarning);
  p.Send("x");
  p.Pause(100);
  EXPECT_EQ(HelpRow(p), kBoardNameHelp);
  p.Pause(kMinuteMs + 1000);
  EXPECT_EQ(HelpRow(p), kIdleWarning) << "again a minute after the last key";
  EXPECT_FALSE(SaidTheEnd(p));
}

// SyncTERM with its status line: 24 rows, the page shown on them without a scroll, a
// blank row of it left out, the help line on the last.
TEST_F(Door, SyncTermsTwentyFourRowsShowThePageWithoutAScroll) {
  sqtest::Launch l = Launch(0, 0);
  l.rows = 24;
  l.scripted = true;
  l.script = {{"\x1b[6n", "\x1b[24;80R"},
              {"\x1b[<c", "\x1b[<0;1;2;3;4;5;6;7c"},
              {"\x1b[c", "\x1b[=67;84;101;114;109;1;316c"}};
  sqtest::PtyProgram p(l);
  ASSERT_TRUE(WaitForm(p));
  EXPECT_NE(p.Screen().Row(11).find("[ STORMQUILL BBS List Application Form"), std::string::npos);
  EXPECT_EQ(p.Screen().Row(24), kBoardNameHelp);
  p.Send("Short Screen\r\x1b");
  EXPECT_EQ(p.WaitExit(5000).code, 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Short_Sc.SMQ"}));
}

// The saver has dissolved the page by then: the warning brings the form back with it.
TEST_F(Door, TheIdleWarningShowsThroughTheSaver) {
  sqtest::PtyProgram p(Launch(4 * kMinuteUs, 0));
  ASSERT_TRUE(WaitForm(p));
  p.Pause(3 * kMinuteMs - 5000);
  ASSERT_EQ(p.Screen().Row(12).find("Your BBS Name :"), std::string::npos) << "the saver is on";
  p.Pause(6000);
  EXPECT_EQ(HelpRow(p), kIdleWarning);
  EXPECT_NE(p.Screen().Row(12).find("Your BBS Name :"), std::string::npos);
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
  p.Pause(300);
  p.CloseMaster();
  EXPECT_EQ(p.WaitExit(5000).code, kHangUpExit);
  EXPECT_EQ(Entries(), std::vector<std::string>{"After.SMQ"});
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const char kDoor32[] =
    "0\r\n0\r\n115200\r\nSynchronet 3.20\r\n12\r\nAlice Liddell\r\nWhite\x1bRabbit\r\n50\r\n"
    "30\r\n1\r\n4\r\n";

// The binary on pipes, as a board that relays them runs it, on a fast clock: keys go in at
// once, the input stays open until it ends. Returns its exit code and what it wrote.
// term: the TERM it gets, nullptr for none.
int RunOnPipes(const std::vector<std::string>& args, const std::string& keys, std::string& out,
               const char* term = "xterm-256color") {
  int in[2], from[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(from[1], 1);
    std::vector<char*> argv{const_cast<char*>(STORMQUILL_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    sqtest::UseFastClock(20);
    if (term != nullptr) {
      ::setenv("TERM", term, 1);
    } else {
      ::unsetenv("TERM");
    }
    ::execv(STORMQUILL_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(from[1]);
  if (::write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  for (;;) {
    pollfd pfd{from[0], POLLIN, 0};
    if (::poll(&pfd, 1, 100) > 0) {
      const ssize_t n = ::read(from[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
  }
  ::close(in[1]);
  ::close(from[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The lowest row the page's output moves the cursor to, from its first clear (the door's
// questions before it go to the far corner) until the door gives the terminal its autowrap
// back; 0 when it scrolled (a line feed) or never moved.
int LowestRowReached(const std::string& out) {
  const size_t start = std::min(out.find("\x1b[2J"), out.size());
  const std::string page = out.substr(start, out.find("\x1b[?7h", start) - start);
  if (page.find('\n') != std::string::npos) return 0;
  const auto digits_end = [&page](size_t at) {
    while (at < page.size() && std::isdigit(static_cast<unsigned char>(page[at])) != 0) ++at;
    return at;
  };
  int lowest = 0;
  for (size_t at = page.find("\x1b["); at != std::string::npos; at = page.find("\x1b[", at + 1)) {
    const size_t row_end = digits_end(at + 2);
    size_t end = row_end;
    if (end < page.size() && page[end] == ';') end = digits_end(end + 1);
    if (row_end == at + 2 || end >= page.size() || page[end] != 'H') continue;
    lowest = std::max(lowest, std::stoi(page.substr(at + 2, row_end - at - 2)));
  }
  return lowest;
}

std::string DropLines(std::vector<std::string> lines,
                      const std::vector<std::pair<int, std::string>>& changes) {
  std::string text;
  for (const auto& [n, line] : changes) lines[static_cast<size_t>(n - 1)] = line;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// On pipes the drop file's screen size is all there is: a page length of 24 (a terminal
// with a status line) gets the page on 24 rows, never one that scrolls.
TEST_F(Door, OnPipesTheDropFilesScreenLengthGivesThePageItsRows) {
  const std::vector<std::string> door_sys = {
      "COM0:",    "115200", "8",      "3",  "Y",  "Y",      "Y",    "Y",  "Y",   "Alice", "Oxford",
      "555-0100", "555",    "",       "50", "12", "1/1/27", "1500", "25", "GR",  "24",    "N",
      "1",        "1",      "1/1/99", "42", "Z",  "0",      "0",    "0",  "9999"};
  const std::vector<std::string> chain_txt = {
      "7",     "Cheshire", "Cat", "",  "33",   "M",   "0",   "01/01/27", "80", "25", "100",
      "0",     "0",        "1",   "1", "2225", "/g/", "/d/", "log",      "0",  "0",  "Wonder BBS",
      "Sysop", "3600",     "60",  "0", "0",    "0",   "0",   "8N1",      "0",  "5"};
  struct Case {
    const char* name;
    std::string text;
    int rows;
  };
  const Case cases[] = {
      {"DOOR.SYS", DropLines(door_sys, {}), 24},
      // A page length shorter still is no reason to refuse the caller the form.
      {"door.sys", DropLines(door_sys, {{21, "23"}}), 24},
      {"CHAIN.TXT", DropLines(chain_txt, {}), 25},
  };
  for (const Case& c : cases) {
    const fs::path drop = dir_ / c.name;
    std::ofstream(drop, std::ios::binary) << c.text;
    std::string out;
    EXPECT_EQ(RunOnPipes({"--door", drop.string(), "--inbox", dir_.string()}, "Rows\r\x1b", out), 0)
        << c.name;
    EXPECT_EQ(LowestRowReached(out), c.rows) << c.name;
    fs::remove(drop);
  }
}

TEST_F(Door, OnAPseudoTerminalAndOnPipesEveryListingLandsWithItsSender) {
  fs::create_directory(dir_ / "node4");
  fs::create_directory(dir_ / "inbox");
  std::ofstream(dir_ / "node4" / "DOOR32.SYS", std::ios::binary) << kDoor32;
  const std::vector<std::string> args = {"--door", (dir_ / "node4" / "DOOR32.SYS").string(),
                                         "--inbox", (dir_ / "inbox").string()};
  {
    sqtest::Launch l;
    l.binary = STORMQUILL_BINARY;
    l.args = args;
    l.clock_speed = 20;
    sqtest::PtyProgram p(l);
    ASSERT_TRUE(WaitForm(p));
    p.Send("Night Owl BBS\r\x1b");
    const sqtest::ExitStatus st = p.WaitExit(20000);
    EXPECT_EQ(st.code, 0);
    EXPECT_NE(p.Received().find("The Board Has Your Listing [Night_Ow.SMQ], Nothing To Upload"),
              std::string::npos);
    EXPECT_EQ(p.Received().find("PRIVATE UPLOAD"), std::string::npos);
  }
  // Another board with the same first eight characters, through pipes.
  std::string out;
  EXPECT_EQ(RunOnPipes(args, "Night Owls Nest\r\x1b", out), 0);
  EXPECT_NE(out.find("[Night_~1.SMQ]"), std::string::npos) << "the farewell names its file";
  // Pipes add no CR to a line feed: the farewell's lines end with both.
  for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1)) {
    EXPECT_TRUE(at > 0 && out[at - 1] == '\r') << "a line feed alone at " << at;
  }
  EXPECT_EQ(LowestRowReached(out), 25) << "a DOOR32.SYS tells no size: the whole page";

  const fs::path inbox = dir_ / "inbox";
  EXPECT_EQ(Slurp(inbox / "Night_Ow.SMQ").rfind("Night Owl BBS\r\n", 0), 0u);
  EXPECT_EQ(Slurp(inbox / "Night_~1.SMQ").rfind("Night Owls Nest\r\n", 0), 0u);
  const std::string record = Slurp(inbox / "Night_~1.SMQ.from");
  EXPECT_EQ(record.rfind("alias=White\\x1BRabbit\nreal_name=Alice Liddell\nuser=12\nnode=4\n"
                         "board_software=Synchronet 3.20\ndrop_file=DOOR32.SYS\ntime=",
                         0),
            0u)
      << record;
  EXPECT_NE(Slurp(inbox / "Night_Ow.SMQ.from").find("\nnode=4\n"), std::string::npos);

  // A handed socket that is no TCP connection is refused; the same comm type with a handle
  // the door never got (a board relaying standard input and output) runs, also where the
  // board names no terminal.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::ofstream(dir_ / "node4" / "DOOR32.SYS", std::ios::binary)
      << "2\r\n"
      << pair[0] << "\r\n0\r\nB\r\n1\r\nR\r\nA\r\n1\r\n30\r\n1\r\n1\r\n";
  out.clear();
  EXPECT_EQ(RunOnPipes(args, "", out), 2);
  EXPECT_NE(out.find("This door cannot start here"), std::string::npos) << out;
  char said = 0;
  EXPECT_EQ(::recv(pair[1], &said, 1, MSG_DONTWAIT), -1) << "nothing said on that socket";
  ::close(pair[0]);
  ::close(pair[1]);
  std::ofstream(dir_ / "node4" / "DOOR32.SYS", std::ios::binary)
      << "2\r\n999\r\n0\r\nB\r\n1\r\nR\r\nA\r\n1\r\n30\r\n1\r\n1\r\n";
  out.clear();
  EXPECT_EQ(RunOnPipes(args, "Relayed\r\x1b", out, nullptr), 0);
  EXPECT_TRUE(fs::exists(inbox / "Relayed.SMQ"));

  // A drop file that is none: one line, exit 2, and a word for the caller.
  std::ofstream(dir_ / "node4" / "DOOR32.SYS", std::ios::binary) << "0\r\n";
  out.clear();
  EXPECT_EQ(RunOnPipes(args, "", out), 2);
  EXPECT_NE(out.find("This door cannot start here"), std::string::npos) << out;
}

}  // namespace
