// Runs the saver as the key wait does (tick, then the key test, which waits about a
// millisecond for input on an idle machine) over a full screen, and reports how long
// after the saver becomes active 90 % and then all of the original cells are blanked.
#include <cstdio>

#include "hosts/test/testhost.h"
#include "platform/pc.h"
#include "saver/saver.h"
#include "saver/test_seam.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t kMarked = 0x1EB1;  // a shaded block, yellow on blue: no saver draws it

int Remaining() {
  int n = 0;
  for (uint16_t i = 0; i < platform::kPageCells; ++i) {
    n += platform::PeekWord({platform::kColourSegment, static_cast<uint16_t>(i * 2)}) == kMarked;
  }
  return n;
}

}  // namespace

int main() {
  testhost::Options options;
  options.idle_limit_us = 24LL * 3600 * 1000 * 1000;
  testhost::Machine m(options);
  constexpr int16_t kDelay = 0;
  int64_t active_us = -1, ninety_us = -1, all_us = -1;
  long polls = 0, active_polls = 0;
  int active_presents = 0;
  m.Run([&] {
    screen::InitScreen();
    saver::InitSaver();
    for (uint16_t i = 0; i < platform::kPageCells; ++i) {
      platform::PokeWord({platform::kColourSegment, static_cast<uint16_t>(i * 2)}, kMarked);
    }
    saver::SaverStart();
    while (all_us < 0) {
      saver::SaverTick(kDelay);
      ++polls;
      if (active_us < 0 && saver::IdleSeconds() > kDelay) {
        active_us = m.NowUs();
        active_polls = polls;
        active_presents = m.Presents();
      }
      if (active_us >= 0) {
        int left = Remaining();
        if (ninety_us < 0 && left <= 200) ninety_us = m.NowUs();
        if (left == 0) all_us = m.NowUs();
      }
      (void)platform::KeyPressed();
    }
  });
  double poll_rate = (polls - active_polls) / ((all_us - active_us) / 1e6);
  std::printf("polls per second: %.0f\n", poll_rate);
  std::printf("90%% of the cells blank after %.2f s\n", (ninety_us - active_us) / 1e6);
  std::printf("all cells blank after %.2f s\n", (all_us - active_us) / 1e6);
  int presents = m.Presents() - active_presents;
  std::printf("frames presented while dissolving: %d (%.1f a second)\n", presents,
              presents / ((all_us - active_us) / 1e6));
  return 0;
}
