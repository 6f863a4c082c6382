// The real clocks: monotonic time for the machine's pacing, local time for its DOS clock.
// Stateless but for each LocalClock's own cache: any copy of this code will do.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/pc.h"

namespace posix {

int64_t MonotonicUs();

// Local time of day to the hundredth. The saver reads it on every poll, so the
// conversion to local time is done once a second.
class LocalClock {
 public:
  platform::TimeOfDay Now();

 private:
  time_t second_ = -1;  // the second local_ was converted for
  tm local_{};
};

}  // namespace posix
