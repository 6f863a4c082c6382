// The real clocks: monotonic time for the machine's pacing, local time for its DOS clock.
// Each copy of this code keeps its own largest monotonic reading (and each LocalClock its
// own cache), so the SDL module's window host may link its own copy.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/pc.h"

namespace posix {

// What makes a clock's readings never run backwards. A "monotonic" clock can still step
// back (a faked clock, a restored checkpoint, some virtual machines); every wait and
// deadline would then last as long as the step.
struct ForwardReadings {
  std::atomic<int64_t> largest{INT64_MIN};  // the largest time handed out
  std::atomic<int64_t> ahead{0};            // added to the raw readings
};

// The time for a raw reading: the raw clock plus what it has stepped back so far, never
// less than a time handed out before. A step back costs the time since the reading before
// it (at most one wait); from there the clock runs on at the raw clock's pace. Safe in a
// signal handler and across threads (a reading overtaken by another thread's counts as a
// step back of a few microseconds).
int64_t ForwardUs(ForwardReadings& readings, int64_t raw_us);

// Monotonic time in microseconds that never runs backwards.
int64_t MonotonicUs();

// The C library reads the zone of local time from a file that TZ (and TZDIR) name, and
// would wait for ever on a FIFO or act on a device there. What it would open for these
// values is looked at first: empty when each such file is a regular file or absent, else
// the line that says why the clock shows UTC instead.
std::string TimeZoneRefusal(const char* tz, const char* tzdir);

// Local time of day to the hundredth. The saver reads it on every poll, so the
// conversion to local time is done once a second. When the process's TZ is refused (see
// TimeZoneRefusal) the time is UTC, with the C library's conversion never called, and the
// reason goes to standard error once, at the first reading.
class LocalClock {
 public:
  platform::TimeOfDay Now();

 private:
  time_t second_ = -1;  // the second local_ was converted for
  tm local_{};
};

}  // namespace posix
