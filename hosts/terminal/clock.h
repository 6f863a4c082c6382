// The real clocks: monotonic time for the machine's pacing, local time for its DOS clock;
// and the end of a process by a signal, which every real host shares.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/pc.h"

namespace terminal {

int64_t MonotonicUs();

// For a signal handler that has cleaned up: ends the process by the signal itself, with
// its default action, so the parent sees how it ended.
[[noreturn]] void RaiseDefault(int sig);

// Local time of day to the hundredth. The saver reads it on every poll, so the
// conversion to local time is done once a second.
class LocalClock {
 public:
  platform::TimeOfDay Now();

 private:
  time_t second_ = -1;  // the second local_ was converted for
  tm local_{};
};

}  // namespace terminal
