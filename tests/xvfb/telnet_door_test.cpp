// The door over a real telnet connection on 127.0.0.1, with Debian's telnet client as the
// caller inside xterm, typed into with xdotool: once handed the socket by a board
// stand-in (DOOR32.SYS comm type 2), once behind inetutils' telnetd started by socat for
// the connection (the door on telnetd's pseudo-terminal, comm type 0). The form filled in,
// ESC, and the listing and its sender's record in the inbox, byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/listing_format.h"
#include "tests/support/board_standin.h"
#include "tests/support/scratch_dir.h"
#include "tests/xvfb/emulators.h"

namespace {

namespace fs = std::filesystem;
using xvfbtest::Display;
using xvfbtest::OnPath;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

int Shell(const std::string& cmd) {
  return std::system(cmd.c_str());
}

// xterm running Debian's telnet client to 127.0.0.1:port, until the scope ends; its
// window shown.
void CallInXterm(const Display& display, int port, const fs::path& dir,
                 std::optional<xvfbtest::Terminal>& caller) {
  caller.emplace(display,
                 xvfbtest::Terminal::Setup{
                     {"xterm", "-geometry", "80x25+0+0", "-fa", xvfbtest::kFont, "-fs", "9", "-tn",
                      "xterm", "-e", "telnet", "127.0.0.1", std::to_string(port)},
                     {},
                     (dir / "xterm.log").string(),
                     {}});
  std::string why;
  ASSERT_FALSE(caller->WaitForWindow("xterm", 40, why).empty()) << why;
}

// Types the form as a caller does: two fields and the first number, then ESC.
void FillTheForm(const Display& display) {
  const std::string x = "DISPLAY=" + display.name + " ";
  // The greeting, the start-up presentation on the fast clock, the form.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Shell(x + "xdotool search --onlyvisible --class xterm windowfocus --sync >/dev/null 2>&1");
  const std::string type = x + "xdotool ";
  Shell(type + "type --delay 40 'Night Owl BBS'");
  Shell(type + "key Return");
  Shell(type + "type --delay 40 'Jo Sysop'");
  Shell(type + "key Return");
  Shell(type + "type --delay 40 '555-0101010'");
  Shell(type + "key Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shell(type + "key Escape");
}

std::string ExpectedListing() {
  app::ListingTexts answers;
  answers[app::kBoardLine] = "Night Owl BBS";
  answers[app::kSysopLine] = "Jo Sysop";
  answers[app::kFirstNumberLine] = "555-0101010";
  return app::ListingBytes(answers);
}

void ExpectTheRecord(const fs::path& inbox, const std::string& sender) {
  const std::string record = Slurp(inbox / "Night_Ow.SMQ.from");
  EXPECT_TRUE(std::regex_match(record, std::regex(sender + "drop_file=DOOR32\\.SYS\ntime=[0-9]{4}-"
                                                           "[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\n")))
      << record;
}

bool Missing(std::vector<const char*> tools, std::string& which) {
  for (const char* tool : tools) {
    if (!OnPath(tool)) {
      which = tool;
      return true;
    }
  }
  return false;
}

TEST(TelnetDoor, DebiansTelnetInXtermOnTheSocketTheBoardHandsOver) {
  std::string missing;
  if (Missing({"Xvfb", "xterm", "xdotool", "telnet"}, missing)) {
    GTEST_SKIP() << "needs " << missing << " (scripts/install-deps)";
  }
  Display display;
  if (display.name.empty()) GTEST_SKIP() << "Xvfb did not start";
  sqtest::ScratchDir dir;
  fs::create_directory(dir.Path() / "node4");
  fs::create_directory(dir.Path() / "inbox");
  sqtest::BoardStandIn board(
      {(dir.Path() / "node4").string(), {"--inbox", (dir.Path() / "inbox").string()}, 20});
  ASSERT_GT(board.Port(), 0);
  std::optional<xvfbtest::Terminal> caller;
  CallInXterm(display, board.Port(), dir.Path(), caller);
  if (HasFatalFailure()) return;
  FillTheForm(display);
  EXPECT_EQ(board.DoorStatus(30000), 0);
  EXPECT_EQ(Slurp(dir.Path() / "inbox" / "Night_Ow.SMQ"), ExpectedListing());
  ExpectTheRecord(dir.Path() / "inbox",
                  "alias=White Rabbit\nreal_name=Alice Liddell\nuser=12\nnode=4\n"
                  "board_software=Mystic BBS 1\\.12\n");
}

TEST(TelnetDoor, DebiansTelnetInXtermBehindTelnetdStartedBySocat) {
  std::string missing;
  if (Missing({"Xvfb", "xterm", "xdotool", "telnet", "socat"}, missing) ||
      (access("/usr/sbin/telnetd", X_OK) != 0 && (missing = "telnetd", true))) {
    GTEST_SKIP() << "needs " << missing << " (scripts/install-deps)";
  }
  Display display;
  if (display.name.empty()) GTEST_SKIP() << "Xvfb did not start";
  sqtest::ScratchDir dir;
  const fs::path node = dir.Path() / "node2", inbox = dir.Path() / "inbox";
  fs::create_directory(node);
  fs::create_directory(inbox);
  std::ofstream(node / "DOOR32.SYS", std::ios::binary)
      << "0\r\n0\r\n115200\r\nMystic 1.12\r\n7\r\nBob Board\r\nBobB\r\n50\r\n30\r\n1\r\n2\r\n";
  // telnetd runs one program with no arguments of its own: a script names the door's.
  const fs::path door = dir.Path() / "door.sh";
  std::ofstream(door) << "#!/bin/sh\nLD_PRELOAD='" << STORMQUILL_FAST_CLOCK
                      << "' SQTEST_CLOCK_SPEED=20 ASAN_OPTIONS=verify_asan_link_order=0 exec '"
                      << STORMQUILL_BINARY << "' --door '" << (node / "DOOR32.SYS").string()
                      << "' --inbox '" << inbox.string() << "'\n";
  fs::permissions(door, fs::perms::owner_all);
  // socat takes one connection on a port it was free to pick and becomes telnetd for it.
  const pid_t socat = fork();
  if (socat == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const std::string listen = "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr";
    const std::string exec = "EXEC:/usr/sbin/telnetd -h -E " + door.string() + ",nofork";
    const std::string log = (dir.Path() / "socat.log").string();
    execlp("socat", "socat", "-d", "-d", "-lf", log.c_str(), listen.c_str(), exec.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int port = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::smatch m;
        const std::string log = Slurp(dir.Path() / "socat.log");
        if (!std::regex_search(log, m, std::regex("listening on .*:([0-9]+)"))) return false;
        port = std::stoi(m[1]);
        return true;
      },
      10))
      << Slurp(dir.Path() / "socat.log");
  {
    std::optional<xvfbtest::Terminal> caller;
    CallInXterm(display, port, dir.Path(), caller);
    if (HasFatalFailure()) {
      kill(socat, SIGKILL);
      waitpid(socat, nullptr, 0);
      return;
    }
    FillTheForm(display);
    EXPECT_TRUE(WaitFor([&] { return waitpid(socat, nullptr, WNOHANG) == socat; }, 30))
        << "telnetd did not end with the door";
  }
  kill(socat, SIGKILL);
  waitpid(socat, nullptr, WNOHANG);
  EXPECT_EQ(Slurp(inbox / "Night_Ow.SMQ"), ExpectedListing());
  ExpectTheRecord(
      inbox, "alias=BobB\nreal_name=Bob Board\nuser=7\nnode=2\nboard_software=Mystic 1\\.12\n");
}

}  // namespace
