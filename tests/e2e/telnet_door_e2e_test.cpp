// The door as a board runs it on a handed telnet socket: a board stand-in on 127.0.0.1
// accepts the caller, writes DOOR32.SYS naming the socket and runs the real binary; the
// caller is a telnet client (libtelnet). The form filled in, the listing and its sender's
// record in the inbox; the line dropped before and after ESC; the board's line back after.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/listing_format.h"
#include "tests/support/board_standin.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/telnet_caller.h"

namespace {

namespace fs = std::filesystem;

constexpr int kHangUpExit = 129;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TelnetDoor : public sqtest::ScratchTest {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "node4");
    fs::create_directory(dir_ / "inbox");
  }
  sqtest::DoorCall Call() const {
    return {(dir_ / "node4").string(), {"--inbox", (dir_ / "inbox").string()}, 20, "ansi"};
  }
  std::vector<std::string> Inbox() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "inbox"))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Connects, gives the window size when asked and waits for the form.
bool ReachTheForm(sqtest::TelnetCaller& caller) {
  if (!caller.ReadUntil([&] { return caller.naws_asked() > 0; }, 10000)) return false;
  caller.Size(80, 25);
  return caller.ReadUntil(
      [&] { return caller.data().find("Your BBS Name :") != std::string::npos; }, 20000);
}

bool BackAtTheBoard(sqtest::TelnetCaller& caller) {
  return caller.ReadUntil(
      [&] { return caller.data().find(sqtest::BoardStandIn::kBack) != std::string::npos; }, 20000);
}

TEST_F(TelnetDoor, TheCallerFillsTheFormAndTheListingAndItsSenderLandInTheInbox) {
  sqtest::BoardStandIn board(Call());
  ASSERT_GT(board.Port(), 0);
  sqtest::TelnetCaller caller(sqtest::ConnectToLocalPort(board.Port()), true);
  ASSERT_GE(caller.fd(), 0);
  ASSERT_TRUE(ReachTheForm(caller)) << caller.data();
  // Enter as telnet clients send it: CR NUL, CR LF, and a CR alone.
  caller.Type(std::string("Night Owl BBS\r\0", 15));
  caller.Type("Jo Sysop\r\n");
  caller.Type("555-0101010\r");
  caller.Type("\x1b");
  ASSERT_TRUE(BackAtTheBoard(caller)) << "the board has its line back after the door";
  EXPECT_EQ(board.DoorStatus(5000), 0);
  const std::string& said = caller.data();
  const size_t farewell = said.find("The Board Has Your Listing [Night_Ow.SMQ]");
  EXPECT_NE(farewell, std::string::npos) << "the farewell reaches the caller";
  EXPECT_LT(farewell, said.find(sqtest::BoardStandIn::kBack));

  app::ListingTexts answers;
  answers[app::kBoardLine] = "Night Owl BBS";
  answers[app::kSysopLine] = "Jo Sysop";
  answers[app::kFirstNumberLine] = "555-0101010";
  EXPECT_EQ(Inbox(), (std::vector<std::string>{"Night_Ow.SMQ", "Night_Ow.SMQ.from"}));
  EXPECT_EQ(Slurp(dir_ / "inbox" / "Night_Ow.SMQ"), app::ListingBytes(answers));
  const std::string record = Slurp(dir_ / "inbox" / "Night_Ow.SMQ.from");
  EXPECT_TRUE(
      std::regex_match(record, std::regex("alias=White Rabbit\nreal_name=Alice Liddell\nuser=12\n"
                                          "node=4\nboard_software=Mystic BBS 1\\.12\n"
                                          "drop_file=DOOR32\\.SYS\ntime=[0-9]{4}-[0-9]{2}-"
                                          "[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\n")))
      << record;
}

// Synchronet speaks telnet with its callers itself and hands a door its passthru socket, a
// plain byte stream: the door asks nothing on it and passes every byte as it is.
TEST_F(TelnetDoor, OnSynchronetsPassthruSocketTheDoorSpeaksNoTelnet) {
  sqtest::DoorCall call = Call();
  call.board_software = "Synchronet BBS for Linux  Version 3.21e";
  sqtest::BoardStandIn board(call);
  sqtest::TelnetCaller caller(sqtest::ConnectToLocalPort(board.Port()), true);
  ASSERT_TRUE(caller.ReadUntil(
      [&] { return caller.data().find("Your BBS Name :") != std::string::npos; }, 20000));
  caller.Raw("Night Owl BBS\r\x1b");
  ASSERT_TRUE(BackAtTheBoard(caller));
  EXPECT_EQ(board.DoorStatus(5000), 0);
  EXPECT_EQ(caller.naws_asked(), 0);
  EXPECT_EQ(caller.raw().find('\xff'), std::string::npos) << "no telnet command sent";
  EXPECT_EQ(Inbox(), (std::vector<std::string>{"Night_Ow.SMQ", "Night_Ow.SMQ.from"}));
}

// A handle that is a socket but no caller's connection: exit 2 and a line for the sysop,
// before anything is sent on it.
TEST_F(TelnetDoor, AListeningSocketIsNoCallersLine) {
  const int listener = sqtest::LoopbackListener();
  ASSERT_GE(listener, 0);
  const fs::path drop = dir_ / "node4" / "DOOR32.SYS";
  std::ofstream(drop, std::ios::binary)
      << "2\r\n"
      << listener << "\r\n0\r\nB\r\n1\r\nR\r\nA\r\n1\r\n30\r\n1\r\n1\r\n";
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t door = fork();
  if (door == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execl(STORMQUILL_BINARY, STORMQUILL_BINARY, "--door", drop.c_str(), "--inbox",
          (dir_ / "inbox").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(door, &status, 0);
  close(listener);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(said.find("comm type 2: handle " + std::to_string(listener) +
                      " is a listening socket, not a caller's connection"),
            std::string::npos)
      << said;
}

// The line drops (or the board hangs up the door) at each stage of the call.
TEST_F(TelnetDoor, ALostLineEndsTheDoorWithNothingBeforeEscAndTheListingAfter) {
  using Caller = sqtest::TelnetCaller;
  struct Stage {
    const char* name;
    std::function<void(Caller&)> reach;  // what the caller does before the line drops
    bool listing;                        // whether the listing is written
    int board_signal = 0;                // the board's signal to the door instead of a lost line
  };
  const auto pause = [](Caller& c, int ms) { c.ReadUntil([] { return false; }, ms); };
  const auto in_form = [&](Caller& c) {
    ASSERT_TRUE(ReachTheForm(c));
    c.Type("Before\r");
    pause(c, 200);
  };
  const Stage stages[] = {
      {"during the greeting", [](Caller&) {}, false},
      {"during the start-up presentation",
       [](Caller& c) {
         c.ReadUntil([&] { return c.naws_asked() > 0; }, 10000);
         c.Size(80, 25);
       },
       false},
      {"in the form", in_form, false},
      {"in the form, the board hanging up", in_form, false, SIGHUP},
      {"in the form, the board ending the door", in_form, false, SIGTERM},
      // ESC alone is told from a key's sequence by a short wait; then the line drops.
      {"after ESC",
       [&](Caller& c) {
         ASSERT_TRUE(ReachTheForm(c));
         c.Type("After\r\x1b");
         pause(c, 300);
       },
       true},
      {"during the farewell",
       [&](Caller& c) {
         ASSERT_TRUE(ReachTheForm(c));
         c.Type("After\r\x1b");
         c.ReadUntil([&] { return c.data().find("The Board Has") != std::string::npos; }, 20000);
       },
       true},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    for (const auto& e : fs::directory_iterator(dir_ / "inbox")) fs::remove(e.path());
    sqtest::BoardStandIn board(Call());
    Caller caller(sqtest::ConnectToLocalPort(board.Port()), true);
    stage.reach(caller);
    if (stage.board_signal != 0) {
      board.SignalDoor(stage.board_signal);
    } else {
      caller.Hang();
    }
    const int status = board.DoorStatus(10000);
    if (stage.listing) {
      EXPECT_TRUE(status == 0 || status == kHangUpExit) << status;
      EXPECT_EQ(Inbox(), (std::vector<std::string>{"After.SMQ", "After.SMQ.from"}));
    } else {
      // The door's end passed on as it was: a hang-up's status, or the board's signal.
      EXPECT_EQ(status, stage.board_signal == SIGTERM ? 128 + SIGTERM : kHangUpExit);
      EXPECT_TRUE(Inbox().empty());
    }
  }
}

}  // namespace
