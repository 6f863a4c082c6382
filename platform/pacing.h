// When the machine lets time pass. The devices only emulate; these rules decide how long
// a key test may wait for input and how often a changing screen goes out, from what the
// machine tells them (how long the screen has been still, whether a key was just read).
#pragma once

#include <cstdint>

namespace platform::pacing {

constexpr int64_t kFrameUs = 1'000'000 / 70;  // the 70 Hz frame clock

// How long the key test may wait for input. While the screen is changing (the saver's
// dissolve blanks one cell a test) the test only looks for input, a frame's worth of
// tests at a time, and then waits for the frame's end: one wake-up a frame, and about
// 3700 tests a second, so the dissolve empties the screen in a few seconds. Once the
// screen has been still for a while the waits grow longer, and once it has been still
// for seconds each lasts to the clock's next second, so whatever watches the seconds sees
// each one at once and an idle form wakes once a second. Input ends every wait at once
// (the host's part), so a key's echo is never held.
constexpr int kBusyTestsPerFrame = 53;
constexpr int64_t kQuietAfterUs = 250'000;  // still this long: the screen is quiet
constexpr int64_t kQuietPollUs = 20'000;
constexpr int64_t kStillAfterUs = 3'000'000;  // still this long: the screen is still
constexpr int64_t kStillPollUs = 1'000'000;

// What the key test's rule keeps between tests.
struct KeyTestPacer {
  int tests_this_frame = 0;
  int64_t frame_start_us = 0;
};

// The wait of a key test that found no key at now_us, in microseconds (0: only look for
// input). still_us is how long the screen has been unchanged; echo_pending says a key was
// read since the last frame went out, so its echo is still to come. us_to_next_second is
// asked only for a quiet wait (it reads the clock).
int64_t KeyTestWaitUs(KeyTestPacer& pacer, int64_t now_us, int64_t still_us, bool echo_pending,
                      int64_t (*us_to_next_second)());

// Whether a changed screen goes out now: the echo of a key at once, other changes (the
// saver's dissolve) at most once a frame. A frame's waits end a little early or late as
// the system wakes the program, so a frame counts as passed that much before its end.
constexpr int64_t kFrameSlackUs = 1'000;
bool PresentDue(bool echo_pending, int64_t since_last_present_us);

// A palette block set is one frame on the frame clock, so a fade shows every step: the
// time the next one may go out, after one that went out at now_us and was due at due_us.
int64_t NextPaletteFrameUs(int64_t now_us, int64_t due_us);

}  // namespace platform::pacing
