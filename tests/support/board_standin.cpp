#include "tests/support/board_standin.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace sqtest {

BoardStandIn::BoardStandIn(DoorCall call) : call_(std::move(call)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    return;
  }
  port_ = ntohs(at.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

BoardStandIn::~BoardStandIn() {
  quit_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

int BoardStandIn::DoorStatus(int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (status_ < 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void BoardStandIn::SignalDoor(int sig) const {
  const pid_t door = door_;
  if (door > 0 && status_ < 0) kill(door, sig);
}

void BoardStandIn::Serve() {
  int line = -1;
  while (!quit_ && line < 0) {
    pollfd pfd{listener_, POLLIN, 0};
    if (poll(&pfd, 1, 50) == 1) line = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (line < 0) return;
  const std::string drop = call_.node_dir + "/DOOR32.SYS";
  std::ofstream(drop, std::ios::binary)
      << "2\r\n"
      << line << "\r\n115200\r\n"
      << call_.board_software
      << "\r\n12\r\nAlice Liddell\r\nWhite Rabbit\r\n50\r\n30\r\n1\r\n4\r\n";
  std::vector<std::string> args = {STORMQUILL_BINARY, "--door", drop};
  args.insert(args.end(), call_.args.begin(), call_.args.end());
  const pid_t door = fork();
  if (door == 0) {
    // The socket stays open across the exec, as a board hands it over.
    fcntl(line, F_SETFD, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("TERM", call_.term.c_str(), 1);
    if (call_.clock_speed > 0) {
      setenv("LD_PRELOAD", STORMQUILL_FAST_CLOCK, 1);
      setenv("SQTEST_CLOCK_SPEED", std::to_string(call_.clock_speed).c_str(), 1);
      const char* asan = std::getenv("ASAN_OPTIONS");
      const std::string options =
          std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    execv(args[0].c_str(), argv.data());
    _exit(127);
  }
  door_ = door;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    const pid_t got = waitpid(door, &status, WNOHANG);
    if (got == door || got < 0) break;
    if (quit_ || std::chrono::steady_clock::now() > end) kill(door, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string back = std::string("\r\n") + kBack + "\r\n";
  send(line, back.data(), back.size(), MSG_NOSIGNAL);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (int i = 0; i < 100 && !quit_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(line);
}

}  // namespace sqtest
