// When the machine lets time pass. The devices only emulate; these rules decide how long
// a key test may wait for input and how often a changing screen goes out, from what the
// machine tells them (how long the screen has been still, whether a key was just read).
#pragma once

#include <cstdint>

namespace platform::pacing {

constexpr int64_t kFrameUs = 1'000'000 / 70;  // the 70 Hz frame clock

// How long the key test may wait for input: briefly while the screen is changing, and
// then only at every fourth test (the others just look), so the saver's dissolve (one cell
// a poll) empties the screen in a few seconds; longer once the screen has been still for a
// while, and longer again once it has been still for seconds, so an idle form costs next
// to no CPU. A still wait ends at the clock's next second, so whatever watches the seconds
// sees each one at once. Input ends every wait at once (the host's part).
constexpr int64_t kBusyPollUs = 1'000;
constexpr int kBusyTestsPerWait = 4;
constexpr int64_t kQuietAfterUs = 250'000;  // still this long: the screen is quiet
constexpr int64_t kQuietPollUs = 20'000;
constexpr int64_t kStillAfterUs = 3'000'000;  // still this long: the screen is still
constexpr int64_t kStillPollUs = 250'000;

// What the key test's rule keeps between tests.
struct KeyTestPacer {
  int tests_since_wait = 0;
};

// The wait of a key test that found no key, in microseconds (0: only look for input).
// still_us is how long the screen has been unchanged; echo_pending says a key was read
// since the last frame went out, so its echo is still to come. us_to_next_second is asked
// only for a quiet wait (it reads the clock).
int64_t KeyTestWaitUs(KeyTestPacer& pacer, int64_t still_us, bool echo_pending,
                      int64_t (*us_to_next_second)());

// Whether a changed screen goes out now: the echo of a key at once, other changes (the
// saver's dissolve) at most once a frame.
bool PresentDue(bool echo_pending, int64_t since_last_present_us);

// A palette block set is one frame on the frame clock, so a fade shows every step: the
// time the next one may go out, after one that went out at now_us and was due at due_us.
int64_t NextPaletteFrameUs(int64_t now_us, int64_t due_us);

}  // namespace platform::pacing
