// A door never holds a node: a caller who stops reading, or who floods the line with keys,
// half sequences and pastes, is still ended by the door's limits within bounded time, with
// memory bounded and the listing written once ESC committed it. The real binary on pipes
// and on a pseudo-terminal, as boards run it, on a clock a hundred times as fast.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/robust/robust_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHangUpExit = 129;
constexpr int kSpeed = 100;  // a virtual minute in 0.6 s
// A limit for a door that ends by itself, not a measure: its limits pass within 1.2 s.
constexpr auto kEndsWithin = std::chrono::milliseconds(2500);

// A DOOR32.SYS for a caller with minutes left.
std::string Door32(int minutes) {
  return "0\r\n0\r\n115200\r\nSynchronet 3.20\r\n12\r\nAlice Liddell\r\nWhiteRabbit\r\n50\r\n" +
         std::to_string(minutes) + "\r\n1\r\n4\r\n";
}

// The door's process: its line's other ends, as the board holds them.
struct Line {
  pid_t pid = -1;
  int to = -1;    // the caller's keys go in here (non-blocking)
  int from = -1;  // the door's output comes out here
  int back = -1;  // on pipes: the output's write end, to fill the line as a stalled one is
};

// Fills the pipe whose write end is fd until it holds no more: a caller who stopped
// reading long ago. Through a file of its own that never blocks, the door's left as it is.
void FillLine(int fd) {
  const int own =
      ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(own, 0);
  const std::string junk(4096, 'x');
  while (::write(own, junk.data(), junk.size()) > 0) {
  }
  ::close(own);
}

// Starts the binary on the given descriptors (closed here in the parent afterwards).
pid_t Start(const std::vector<std::string>& args, int in, int out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // the door as a board starts it, not as the test runs
    ::dup2(in, 0);
    ::dup2(out, 1);
    std::vector<char*> argv{const_cast<char*>(STORMQUILL_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    sqtest::UseFastClock(kSpeed);
    ::setenv("TERM", "ansi", 1);
    ::execv(STORMQUILL_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

// On pipes; the output pipe holds out_bytes (a page: the start-up alone fills it).
Line OnPipes(const std::vector<std::string>& args, int out_bytes) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  if (out_bytes > 0) ::fcntl(out[0], F_SETPIPE_SZ, out_bytes);
  Line line;
  line.pid = Start(args, in[0], out[1]);
  ::close(in[0]);
  line.to = in[1];
  line.from = out[0];
  line.back = out[1];
  ::fcntl(line.to, F_SETFL, O_NONBLOCK);
  return line;
}

// On a pseudo-terminal of 80x25.
Line OnPty(const std::vector<std::string>& args) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return {};
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  Line line;
  line.pid = Start(args, slave, slave);
  ::close(slave);
  line.to = master;
  line.from = master;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  return line;
}

int VmHwmKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("VmHWM:", 0) == 0) return std::atoi(l.c_str() + 6);
  }
  return -1;
}

struct Outcome {
  int code = -1;          // the exit code, 128 + the signal; -1: still running at the limit
  int peak_kb = 0;        // the largest VmHWM seen while it ran
  std::string said;       // what it wrote, while it was read
  size_t keys_taken = 0;  // bytes of the flood the line took
};

// Runs the line until the door ends or the limit passes (then kills it). While reading
// says so, the output is read; each round, flood gives bytes to offer the door's input.
Outcome RunLine(Line& line, Clock::duration limit,
                const std::function<bool(const Outcome&)>& reading,
                const std::function<std::string()>& flood = nullptr) {
  Outcome o;
  const auto deadline = Clock::now() + limit;
  std::string pending;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(line.pid, &status, WNOHANG);
    if (done == line.pid) break;
    const int hwm = VmHwmKb(line.pid);
    if (hwm > o.peak_kb) o.peak_kb = hwm;
    if (Clock::now() > deadline) {
      ::kill(line.pid, SIGKILL);
      ::waitpid(line.pid, &status, 0);
      status = -1;
      break;
    }
    if (flood && pending.empty()) pending = flood();
    if (!pending.empty()) {
      const ssize_t n = ::write(line.to, pending.data(), pending.size());
      if (n > 0) {
        o.keys_taken += static_cast<size_t>(n);
        pending.erase(0, static_cast<size_t>(n));
      }
    }
    pollfd p{line.from, static_cast<short>(reading(o) ? POLLIN : 0), 0};
    if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN) != 0) {
      char buf[8192];
      const ssize_t n = ::read(line.from, buf, sizeof buf);
      if (n > 0) o.said.append(buf, static_cast<size_t>(n));
    }
  }
  if (status >= 0) o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (int fd : {line.to, line.from, line.back}) {
    if (fd >= 0 && (fd != line.from || line.from != line.to)) ::close(fd);
  }
  return o;
}

bool Never(const Outcome&) {
  return false;
}

class DoorLine : public sqtest::ScratchTest {
 protected:
  // The flood may still be offered as the door ends: a closed line is no end of the test.
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { ::signal(SIGPIPE, SIG_DFL); }
  // The door's arguments for a DOOR32.SYS with minutes left, the inbox in the scratch
  // folder, and the extra arguments after.
  std::vector<std::string> Args(int minutes, std::vector<std::string> extra = {}) const {
    std::ofstream(dir_ / "DOOR32.SYS", std::ios::binary) << Door32(minutes);
    std::vector<std::string> args = {"--door", (dir_ / "DOOR32.SYS").string(), "--inbox",
                                     (dir_ / "inbox").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    fs::create_directories(dir_ / "inbox");
    return args;
  }
  std::vector<std::string> Inbox() const { return robust::Entries(dir_ / "inbox"); }
};

// Nobody reads the door's output: the time left ends it all the same, and with neither
// limit a line that took nothing for two minutes.
TEST_F(DoorLine, ACallerWhoNeverReadsIsEndedByTheTimeLeft) {
  Line line = OnPipes(Args(1), 4096);
  FillLine(line.back);
  const Outcome o = RunLine(line, kEndsWithin, Never);
  EXPECT_EQ(o.code, kHangUpExit);
  EXPECT_TRUE(Inbox().empty());
}

TEST_F(DoorLine, ALineThatTakesNothingForTwoMinutesIsGoneThoughNoLimitIsSet) {
  Line line = OnPipes(Args(60, {"--idle", "0"}), 4096);
  FillLine(line.back);
  EXPECT_EQ(RunLine(line, kEndsWithin, Never).code, kHangUpExit);
}

// Read until the form is up, type a name, Enter and ESC at once, read until the second
// field is shown (ESC is in the door's key buffer then), and read no more, the line
// full: the listing is on the disk when the time ends the door.
TEST_F(DoorLine, ACallerWhoStopsReadingAfterEscHasTheListingWritten) {
  Line line = OnPipes(Args(2), 4096);
  bool typed = false, filled = false;
  const Outcome o = RunLine(line, kEndsWithin, [&](const Outcome& now) {
    if (!typed && now.said.find("Your BBS Name") != std::string::npos) {
      typed = ::write(line.to, "Stuck\r\x1b", 7) == 7;
    }
    if (typed && !filled && now.said.find("Enter The Name Of The Sysop") != std::string::npos) {
      FillLine(line.back);
      filled = true;
    }
    return !filled;
  });
  ASSERT_TRUE(filled) << o.said;
  EXPECT_EQ(o.code, kHangUpExit);
  EXPECT_EQ(Inbox(), (std::vector<std::string>{"Stuck.SMQ", "Stuck.SMQ.from"}));
  EXPECT_EQ(robust::ReadAll(dir_ / "inbox" / "Stuck.SMQ").rfind("Stuck\r\n", 0), 0u);
}

struct Flood {
  const char* name;
  std::string head, piece;  // sent once, then again and again
  bool pty;
};

std::string HalfSequences() {
  std::string s;
  while (s.size() < 64 * 1024) s += "\x1b[1;2;3;4;5;6;7;8;9;";
  return s;
}

const Flood kFloods[] = {
    {"KeysOnPipes", "", std::string(64 * 1024, 'A'), false},
    {"HalfSequencesOnPipes", "", HalfSequences(), false},
    {"APasteWithoutItsEndOnPipes", "\x1b[200~", std::string(64 * 1024, 'p'), false},
    // All three on a pseudo-terminal: keys, half sequences, then a paste that never ends.
    {"AllOnAPty", std::string(64 * 1024, 'A') + HalfSequences() + "\x1b[200~",
     std::string(64 * 1024, 'p'), true},
};

class DoorFlood : public DoorLine, public ::testing::WithParamInterface<Flood> {};

// Megabytes offered as keys, half sequences or a paste that never ends: the door takes
// them as it can, its memory stays small, and its time left still ends it.
TEST_P(DoorFlood, NeitherGrowsMemoryNorHoldsTheEnd) {
  const Flood& f = GetParam();
  // Generous: the program's own pages are a few megabytes; a sanitizer's many more.
  const int bound_kb = std::getenv("ASAN_OPTIONS") != nullptr ? 512 * 1024 : 64 * 1024;
  Line line = f.pty ? OnPty(Args(1)) : OnPipes(Args(1), 0);
  bool head_sent = false;
  const Outcome o = RunLine(
      line, kEndsWithin, [](const Outcome&) { return true; },
      [&] {
        if (head_sent) return f.piece;
        head_sent = true;
        return f.head + f.piece;
      });
  EXPECT_GT(o.peak_kb, 0);
  EXPECT_LT(o.peak_kb, bound_kb) << "VmHWM in KiB";
  // A write of the flood may end just after the ESC of a half sequence or of the paste's
  // mark; when the rest comes later than the ESC key's wait (a loaded machine), that ESC
  // is the key: the door's ordinary end, with the listing if a name had been typed.
  const bool holds_esc = (f.head + f.piece).find('\x1b') != std::string::npos;
  if (holds_esc && o.code == 0) {
    const std::vector<std::string> inbox = Inbox();
    EXPECT_TRUE(inbox.empty() || inbox.size() == 2u) << inbox.size();
    return;
  }
  EXPECT_GT(o.keys_taken, 256u * 1024) << "the flood reached the door";
  EXPECT_EQ(o.code, kHangUpExit);
  EXPECT_TRUE(Inbox().empty());
}

INSTANTIATE_TEST_SUITE_P(Each, DoorFlood, ::testing::ValuesIn(kFloods),
                         [](const ::testing::TestParamInfo<Flood>& i) { return i.param.name; });

}  // namespace
