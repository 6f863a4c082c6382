#include "platform/pacing.h"

#include <algorithm>

namespace platform::pacing {

int64_t KeyTestWaitUs(KeyTestPacer& pacer, int64_t still_us, bool echo_pending,
                      int64_t (*us_to_next_second)()) {
  if (!echo_pending && still_us > kQuietAfterUs) {
    pacer.tests_since_wait = 0;
    return std::min(still_us > kStillAfterUs ? kStillPollUs : kQuietPollUs, us_to_next_second());
  }
  if (++pacer.tests_since_wait < kBusyTestsPerWait) return 0;
  pacer.tests_since_wait = 0;
  return kBusyPollUs;
}

bool PresentDue(bool echo_pending, int64_t since_last_present_us) {
  return echo_pending || since_last_present_us >= kFrameUs;
}

int64_t NextPaletteFrameUs(int64_t now_us, int64_t due_us) {
  return std::max(now_us, due_us) + kFrameUs;
}

}  // namespace platform::pacing
