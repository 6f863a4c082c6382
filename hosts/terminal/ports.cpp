#include "hosts/terminal/ports.h"

#include <signal.h>

#include <ctime>

#include "hosts/posix/clock.h"

namespace terminal {

namespace {

class MonotonicClock final : public Clock {
 public:
  int64_t NowUs() override { return posix::MonotonicUs(); }
  int Poll(pollfd* fds, nfds_t count, int64_t timeout_us) override {
    if (timeout_us < 0) return ppoll(fds, count, nullptr, nullptr);
    timespec ts{static_cast<time_t>(timeout_us / 1'000'000),
                static_cast<long>((timeout_us % 1'000'000) * 1000)};
    return ppoll(fds, count, &ts, nullptr);
  }
};

}  // namespace

Clock& RealClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace terminal
