#include "hosts/posix/clock.h"

namespace posix {
namespace {

constinit ForwardReadings monotonic;

}  // namespace

int64_t ForwardUs(ForwardReadings& readings, int64_t raw_us) {
  int64_t ahead = readings.ahead.load();
  int64_t now = raw_us + ahead;
  int64_t largest = readings.largest.load();
  while (now >= largest) {
    if (readings.largest.compare_exchange_weak(largest, now)) return now;
  }
  // Stepped back: the clock goes on from the largest time. Only one of two readers that
  // meet here moves it; the other's next reading sees the move.
  readings.ahead.compare_exchange_strong(ahead, largest - raw_us);
  return largest;
}

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ForwardUs(monotonic, int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000);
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
