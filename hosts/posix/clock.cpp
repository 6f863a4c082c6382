#include "hosts/posix/clock.h"

namespace posix {

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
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

}  // namespace posix
