#include "platform/pacing.h"

#include <algorithm>

namespace platform::pacing {

int64_t KeyTestWaitUs(KeyTestPacer& pacer, int64_t now_us, int64_t still_us, bool echo_pending,
                      int64_t (*us_to_next_second)()) {
  if (!echo_pending && still_us > kQuietAfterUs) {
    pacer.tests_this_frame = 0;
    return std::min(still_us > kStillAfterUs ? kStillPollUs : kQuietPollUs, us_to_next_second());
  }
  if (pacer.tests_this_frame++ == 0) {
    // The first test after a wait, or after a frame whose end passed unnoticed, begins one.
    int64_t frame_end = pacer.frame_start_us + kFrameUs;
    pacer.frame_start_us =
        now_us >= frame_end || now_us < pacer.frame_start_us ? now_us : pacer.frame_start_us;
  }
  if (pacer.tests_this_frame < kBusyTestsPerFrame) return 0;
  pacer.tests_this_frame = 0;
  int64_t frame_end = pacer.frame_start_us + kFrameUs;
  pacer.frame_start_us = frame_end;
  return std::max<int64_t>(frame_end - now_us, 0);
}

bool PresentDue(bool echo_pending, int64_t since_last_present_us) {
  return echo_pending || since_last_present_us >= kFrameUs - kFrameSlackUs;
}

int64_t NextPaletteFrameUs(int64_t now_us, int64_t due_us) {
  return std::max(now_us, due_us) + kFrameUs;
}

}  // namespace platform::pacing
