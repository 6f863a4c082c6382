#include "hosts/terminal/clock.h"

#include <signal.h>

#include <cstdlib>

namespace terminal {

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

void RaiseDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  std::_Exit(128 + sig);  // the default action of every signal we take ends the process
}

platform::TimeOfDay LocalClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != second_) {
    second_ = ts.tv_sec;
    localtime_r(&ts.tv_sec, &local_);
  }
  platform::TimeOfDay t;
  t.hour = static_cast<uint8_t>(local_.tm_hour);
  t.minute = static_cast<uint8_t>(local_.tm_min);
  t.second = static_cast<uint8_t>(local_.tm_sec > 59 ? 59 : local_.tm_sec);
  t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10'000'000);
  return t;
}

}  // namespace terminal
