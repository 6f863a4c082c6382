// The relay between a caller's telnet and the door's pseudo-terminal, with libtelnet on
// the caller's end: what it asks, what it refuses, the window size, the bytes each way,
// floods, and how it ends.
#include "hosts/telnet/relay.h"
#include "tests/support/telnet_caller.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using telnet::Relay;
using telnet::RelayEnd;

constexpr unsigned char kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr unsigned char kSb = 250, kSe = 240;

std::string Bytes(std::initializer_list<unsigned char> b) {
  return std::string(b.begin(), b.end());
}

using Caller = sqtest::TelnetCaller;

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    board_ = pair[0];
    caller_fd_ = pair[1];
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  void TearDown() override {
    if (running_.valid()) {
      if (slave_ >= 0) close(slave_);
      slave_ = -1;
      running_.wait();
    }
    if (slave_ >= 0) close(slave_);
    close(board_);
  }
  // The relay on its own thread: the greeting, then the relay until it ends.
  void Start(int greet_ms = 2000, telnet::RelaySettings limits = {}) {
    relay_ = std::make_unique<Relay>(board_, master_, limits);
    running_ = std::async(std::launch::async, [this, greet_ms] {
      greeted_ = relay_->Greet(greet_ms);
      return greeted_ ? relay_->Run() : RelayEnd::kCarrierLost;
    });
  }
  // What the door's side reads within ms, until it has want bytes.
  std::string DoorReads(size_t want, int ms = 3000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd pfd{slave_, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(slave_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  winsize DoorSize() const {
    winsize ws{};
    ioctl(slave_, TIOCGWINSZ, &ws);
    return ws;
  }
  // Greets a binary caller who sends columns × rows.
  void GreetBinaryCaller(Caller& caller, int columns, int rows) {
    ASSERT_TRUE(caller.ReadUntil([&] { return caller.naws_asked() > 0; }));
    caller.Size(columns, rows);
    ASSERT_TRUE(caller.ReadUntil([&] { return DoorSize().ws_col == columns; }));
  }
  bool Ended(std::chrono::milliseconds within) {
    return running_.wait_for(within) == std::future_status::ready;
  }

  int board_ = -1, caller_fd_ = -1, master_ = -1, slave_ = -1;
  std::unique_ptr<Relay> relay_;
  std::future<RelayEnd> running_;
  std::atomic<bool> greeted_ = false;
};

TEST_F(RelayTest, AsksForBinaryEchoAndNoGoAheadTakesTheSizeAndPassesBytesAsTheyAre) {
  Caller caller(caller_fd_, true);
  Start();
  GreetBinaryCaller(caller, 100, 40);
  for (const std::string& asked :
       {Bytes({kIac, kWill, 0}), Bytes({kIac, kDo, 0}), Bytes({kIac, kWill, 1}),
        Bytes({kIac, kWill, 3}), Bytes({kIac, kDo, 3}), Bytes({kIac, kDo, 31})}) {
    EXPECT_NE(caller.raw().find(asked), std::string::npos) << "asks " << int(uint8_t(asked[2]));
  }
  EXPECT_EQ(DoorSize().ws_row, 40);
  EXPECT_EQ(relay_->Columns(), 100);
  ASSERT_TRUE(caller.ReadUntil([&] { return relay_->BinaryOut(); }));

  // Enter as telnet sends it arrives as sent (the input reader makes one Enter of it),
  // and 0xFF, doubled on the line, as one byte.
  const std::string typed = std::string(
      "a\xff"
      "b\r\0c\r\nd\xff\xff\xff",
      12);
  caller.Type(typed);
  EXPECT_EQ(DoorReads(typed.size()), typed);

  const std::string page = "\x1b[1;1H\xff\xdb\r\nCR\rend\xff\xff\xff";
  ASSERT_EQ(write(slave_, page.data(), page.size()), static_cast<ssize_t>(page.size()));
  ASSERT_TRUE(caller.ReadUntil([&] { return caller.data().size() >= page.size(); }));
  EXPECT_EQ(caller.data(), page) << "binary: no NUL after CR";
  EXPECT_NE(caller.raw().find("\xff\xff\xdb"), std::string::npos) << "IAC doubled on the line";
  EXPECT_NE(caller.raw().find("end\xff\xff\xff\xff\xff\xff"), std::string::npos) << "a run too";
}

TEST_F(RelayTest, RefusesEveryOtherOption) {
  Caller caller(caller_fd_, true);
  Start();
  GreetBinaryCaller(caller, 80, 25);
  const size_t before = caller.raw().size();
  caller.Raw(
      Bytes({kIac, kDo, 24, kIac, kWill, 34, kIac, kDo, 200, kIac, kWill, 201, kIac, kDo, 1}));
  const std::string refusals =
      Bytes({kIac, kWont, 24, kIac, kDont, 34, kIac, kWont, 200, kIac, kDont, 201});
  ASSERT_TRUE(caller.ReadUntil([&] {
    return caller.raw().find(refusals, before) != std::string::npos;
  })) << "refusals in order";
  // Echo is on already: a second DO changes nothing and gets no answer (no loop).
  caller.Type("z");
  EXPECT_EQ(DoorReads(1), "z");
  caller.ReadUntil([] { return false; }, 100);
  EXPECT_EQ(caller.raw().size(), before + refusals.size());
}

TEST_F(RelayTest, ASizeOfZeroIsUnknownAndTheLargestIsTaken) {
  Caller caller(caller_fd_, true);
  Start();
  GreetBinaryCaller(caller, 132, 50);
  struct Row {
    int columns, rows, want_columns, want_rows;
  };
  for (const Row& row : {Row{0, 0, 132, 50}, Row{0, 60, 132, 50}, Row{90, 0, 132, 50},
                         Row{65535, 65535, 65535, 65535}, Row{1, 1, 1, 1}, Row{80, 24, 80, 24}}) {
    caller.Size(row.columns, row.rows);
    caller.Type("-");  // a fence: once it arrives, the size before it was taken or not
    ASSERT_EQ(DoorReads(1), "-");
    EXPECT_EQ(DoorSize().ws_col, row.want_columns) << row.columns << "x" << row.rows;
    EXPECT_EQ(DoorSize().ws_row, row.want_rows) << row.columns << "x" << row.rows;
  }
  // A size with 0xFF in it comes with its IAC doubled.
  caller.Size(255, 255);
  caller.Type("-");
  ASSERT_EQ(DoorReads(1), "-");
  EXPECT_EQ(DoorSize().ws_col, 255);
}

TEST_F(RelayTest, FloodsAndGarbageNeitherGrowTheRelayNorStopIt) {
  Caller caller(caller_fd_, true);
  Start(2000, {.held_bytes = 64 * 1024, .drain_ms = 300});
  GreetBinaryCaller(caller, 80, 25);
  // Subnegotiation garbage past libtelnet's buffer, unfinished, then finished.
  std::string garbage = Bytes({kIac, kSb, 99});
  garbage += std::string(20000, 'g');
  garbage += Bytes({kIac, kSe, kIac, kSb, 31, 1, 2, kIac, kSe});
  caller.Raw(garbage);
  // A caller who asks for options without end and never reads the refusals: once the
  // relay holds its share, it stops reading, and the caller's sending stalls.
  fcntl(caller.fd(), F_SETFL, fcntl(caller.fd(), F_GETFL) | O_NONBLOCK);
  std::string flood;
  for (int i = 0; i < 1024; ++i) flood += Bytes({kIac, kDo, 99});
  size_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    const ssize_t n = send(caller.fd(), flood.data(), flood.size(), MSG_NOSIGNAL);
    if (n < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (send(caller.fd(), flood.data(), flood.size(), MSG_NOSIGNAL) < 0) break;
      continue;
    }
    sent += static_cast<size_t>(n);
    ASSERT_LT(sent, 16u << 20) << "the relay kept reading a caller who never reads";
  }
  EXPECT_LT(sent, 16u << 20);
  // And the door's output to that caller stalls too; its end is not held up by it.
  fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  for (int i = 0; i < 1024 && write(slave_, block.data(), block.size()) > 0; ++i) {
  }
  close(slave_);
  slave_ = -1;
  EXPECT_TRUE(Ended(std::chrono::milliseconds(300 + 2000))) << "the drain is bounded";
  EXPECT_EQ(running_.get(), RelayEnd::kDoorEnded);
}

TEST_F(RelayTest, KeysStillReachTheDoorWhileItsOutputWaitsForTheCaller) {
  Caller caller(caller_fd_, true);
  Start();
  GreetBinaryCaller(caller, 80, 25);
  // The door writes until nothing more is taken: the caller reads nothing.
  fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  size_t written = 0;
  for (int stalls = 0; stalls < 5 && written < (64u << 20);) {
    const ssize_t n = write(slave_, block.data(), block.size());
    if (n > 0) {
      written += static_cast<size_t>(n);
      stalls = 0;
    } else {
      ++stalls;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_LT(written, 64u << 20) << "the relay kept taking output the caller never read";
  fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) & ~O_NONBLOCK);
  caller.Type("\x1b");
  EXPECT_EQ(DoorReads(1), "\x1b") << "ESC reaches the door past the waiting output";
}

TEST_F(RelayTest, ALostCallerHangsUpTheDoorsTerminal) {
  struct Way {
    const char* name;
    std::function<void(Caller&)> lose;
  };
  for (const Way& way : {Way{"end of the connection", [](Caller& c) { c.Hang(); }},
                         Way{"a compressed stream", [](Caller& c) {
                               c.Raw(Bytes({kIac, kSb, 86, kIac, kSe}) + "x\x9c");
                             }}}) {
    SCOPED_TRACE(way.name);
    TearDown();
    SetUp();
    Caller caller(caller_fd_, true);
    Start();
    GreetBinaryCaller(caller, 80, 25);
    caller.Type("k");
    EXPECT_EQ(DoorReads(1), "k");
    way.lose(caller);
    ASSERT_TRUE(Ended(std::chrono::milliseconds(3000)));
    EXPECT_EQ(running_.get(), RelayEnd::kCarrierLost);
    char c;
    EXPECT_LE(read(slave_, &c, 1), 0) << "the door's terminal reads its end";
  }
}

TEST_F(RelayTest, TheDoorsLastBytesGoOutAndTheConnectionIsLeftToTheBoard) {
  Caller caller(caller_fd_, true);
  Start();
  GreetBinaryCaller(caller, 80, 25);
  const std::string farewell = "\x1b[0m\x1b[?25hThe Board Has Your Listing\r\n";
  ASSERT_EQ(write(slave_, farewell.data(), farewell.size()), static_cast<ssize_t>(farewell.size()));
  close(slave_);
  slave_ = -1;
  ASSERT_TRUE(Ended(std::chrono::milliseconds(3000)));
  EXPECT_EQ(running_.get(), RelayEnd::kDoorEnded);
  ASSERT_TRUE(caller.ReadUntil([&] { return caller.data().size() >= farewell.size(); }));
  EXPECT_EQ(caller.data(), farewell);
  // What the caller types next is the board's to read.
  caller.Type("menu");
  char buf[16];
  pollfd pfd{board_, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 2000), 1);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(recv(board_, buf, sizeof buf, 0))), "menu");
}

TEST_F(RelayTest, ACallerWithoutBinaryGetsCrNul) {
  Caller caller(caller_fd_, false);
  Start();
  ASSERT_TRUE(caller.ReadUntil([&] { return caller.naws_asked() > 0; }));
  caller.Size(80, 25);
  ASSERT_TRUE(caller.ReadUntil([&] { return DoorSize().ws_col == 80; }));
  const std::string out = "a\rb\r\nc\r";
  ASSERT_EQ(write(slave_, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  close(slave_);
  slave_ = -1;
  ASSERT_TRUE(Ended(std::chrono::milliseconds(3000)));
  const std::string want("a\r\0b\r\nc\r\0", 9);
  ASSERT_TRUE(caller.ReadUntil([&] { return caller.data().size() >= want.size(); }));
  EXPECT_EQ(caller.data(), want) << "a bare CR as CR NUL, also the last byte";
}

TEST_F(RelayTest, OnAPlainStreamNothingIsAskedAndEveryByteGoesAsItIs) {
  Caller caller(caller_fd_, false);
  Start(2000, {.telnet = false});
  const std::string typed = std::string(
      "\xff\xfb\x01"
      "a\r\0",
      6);
  caller.Raw(typed);
  EXPECT_EQ(DoorReads(typed.size()), typed);
  const std::string out = "\xff\xff\r\xdb";
  ASSERT_EQ(write(slave_, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  close(slave_);
  slave_ = -1;
  ASSERT_TRUE(Ended(std::chrono::milliseconds(3000)));
  caller.ReadUntil([] { return false; }, 100);
  EXPECT_EQ(caller.raw(), out) << "nothing asked, nothing doubled";
}

TEST_F(RelayTest, ACallerWhoNeverAnswersTheGreetingWaitsOnlyABoundedTime) {
  Start(200);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!greeted_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(greeted_) << "the door starts without a size";
}

TEST(CallerSocket, OnlyAConnectedTcpStreamIsACallersLine) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_NE(telnet::CallerSocketFault(pair[0]).find("not a TCP connection"), std::string::npos);
  close(pair[0]);
  close(pair[1]);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(telnet::CallerSocketFault(pipe_fds[0]), "not a socket");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(telnet::CallerSocketFault(udp), "not a stream socket");
  close(udp);

  sockaddr_in at{};
  const int listener = sqtest::LoopbackListener(&at);
  ASSERT_GE(listener, 0);
  EXPECT_NE(telnet::CallerSocketFault(listener).find("listening"), std::string::npos);
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(telnet::CallerSocketFault(unconnected), "not connected");
  ASSERT_EQ(connect(unconnected, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const int accepted = accept(listener, nullptr, nullptr);
  EXPECT_EQ(telnet::CallerSocketFault(accepted), "");
  EXPECT_EQ(telnet::CallerSocketFault(unconnected), "");
  close(accepted);
  close(unconnected);
  close(listener);
}

}  // namespace
