// What the parts of PtyProgram share: the runner of the program in a thread of this process,
// and two small helpers. Only pty_program*.cpp include it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/program.h"
#include "hosts/terminal/colour_choice.h"
#include "hosts/terminal/terminal_host.h"
#include "platform/pc.h"
#include "tests/support/pty_program.h"

namespace sqtest {

using Clock = std::chrono::steady_clock;

inline int64_t MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : left.count();
}

inline void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The program in a thread of this process. Its clock is virtual: it passes only while the
// program waits in Poll, when the test lets it (Release), to the time the test sets.
class PtyProgram::InProcess final : public terminal::Clock {
 public:
  struct Ended {  // the ports' end, thrown out of the program
    int code;
  };
  struct Stopped {};  // thrown into a waiting program the test no longer wants

  explicit InProcess(const Launch& launch) : launch_(launch) {}
  ~InProcess() { Stop(); }

  void Start(const terminal::Ports& ports) {
    ports_ = ports;
    ports_.clock = this;
    ports_.whole_process = false;
    ports_.end = [](int code) { throw Ended{code}; };
    thread_ = std::thread([this] { Run(); });
  }

  int64_t NowUs() override { return now_.load(); }

  // The time of day runs on the same clock, from noon: the saver counts its idle seconds
  // and shows its clock in virtual time too.
  bool LocalTime(platform::TimeOfDay& t) override {
    constexpr int64_t kNoonCs = 12LL * 3600 * 100;
    int64_t cs = (kNoonCs + now_.load() / 10000) % (24LL * 3600 * 100);
    t.hundredths = static_cast<uint8_t>(cs % 100);
    t.second = static_cast<uint8_t>(cs / 100 % 60);
    t.minute = static_cast<uint8_t>(cs / 6000 % 60);
    t.hour = static_cast<uint8_t>(cs / 360000);
    return true;
  }

  int Poll(pollfd* fds, nfds_t count, int64_t timeout_us) override {
    int ready = ::poll(fds, count, 0);
    if (ready != 0 || timeout_us == 0) return ready;
    {
      std::unique_lock<std::mutex> lock(m_);
      if (stop_) throw Stopped{};
      deadline_ = timeout_us < 0 ? kNever : now_.load() + timeout_us;
      waiting_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !waiting_; });
      if (stop_) throw Stopped{};
    }
    return ::poll(fds, count, 0);
  }

  // The program waits until deadline, and writes nothing meanwhile.
  bool Waiting(int64_t& deadline) {
    std::lock_guard<std::mutex> lock(m_);
    deadline = deadline_;
    return waiting_;
  }
  // While it waits: the clock moves on to at_us (never back).
  void Advance(int64_t at_us) {
    if (at_us > now_.load()) now_.store(at_us);
  }
  // Lets the program go on from its wait.
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    waiting_ = false;
    cv_.notify_all();
  }
  // Waits a little for the program to wait or end.
  void AwaitTurn(int ms) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return waiting_ || done_; });
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(m_);
    return done_;
  }
  int Code() const { return code_; }
  // Ends a program still running (it ends at its next wait) and the thread.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      waiting_ = false;
      cv_.notify_all();
    }
    // A program writing into a full pipe goes on once it is read.
    char buf[8192];
    while (!Done()) {
      for (int fd : {drain_out_, drain_err_}) {
        if (fd >= 0 && read(fd, buf, sizeof buf) < 0 && errno != EAGAIN) continue;
      }
      AwaitTurn(1);
      std::lock_guard<std::mutex> lock(m_);
      waiting_ = false;
      cv_.notify_all();
    }
    thread_.join();
  }
  void DrainOnStop(int out, int err) {
    drain_out_ = out;
    drain_err_ = err;
  }

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  void Run() {
    int code = -1;
    try {
      platform::MachineConfig config;
      terminal::TerminalSettings settings;
      settings.ports = ports_;
      settings.idle_limit_us = launch_.idle_limit_us;
      settings.time_left_us = launch_.time_left_us;
      settings.door = launch_.door;
      for (const std::string& arg : launch_.args) {
        if (arg == "--mono") {
          config.adapter = platform::Adapter::kMono;
        } else if (arg == "--verbose") {
          settings.verbose = true;
        } else if (arg == "--utf8") {
          settings.utf8 = true;
        } else if (arg.rfind("--colors=", 0) != 0 ||
                   !terminal::ParseColourChoice(arg.substr(9), settings.colours)) {
          ADD_FAILURE() << "not an option for a run in process: " << arg;
          throw Stopped{};
        }
      }
      auto host = terminal::MakeTerminalHost(settings);
      platform::PowerOn(*host, config);
      app::RunProgram(nullptr);
    } catch (const Ended& e) {
      code = e.code;
    } catch (const Stopped&) {
      platform::PowerOff();
    }
    std::lock_guard<std::mutex> lock(m_);
    code_ = code;
    done_ = true;
    waiting_ = false;
    cv_.notify_all();
  }

  Launch launch_;
  terminal::Ports ports_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<int64_t> now_{0};
  int64_t deadline_ = 0;
  bool waiting_ = false;
  bool stop_ = false;
  bool done_ = false;
  int code_ = -1;
  int drain_out_ = -1;
  int drain_err_ = -1;
};

}  // namespace sqtest
