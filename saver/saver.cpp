// The idle screen saver: after Delay changes of the seconds it blanks one random cell
// per poll and keeps a clock on top that jumps to a new place every second.
#include "saver/saver.h"

#include "platform/pc.h"
#include "saver/test_seam.h"
#include "screen/screen.h"
#include "text/strings.h"

namespace saver {
namespace {

struct SaverState {
  int16_t last_second = 0;
  int16_t idle_seconds = 0;
  int16_t clock_x = 0;
  int16_t clock_y = 0;
};

SaverState state;

int16_t CurrentSecond() {
  return text::TextToInt(text::RightChars(2, text::ClockText()));
}

// Column first, then row: the clock's eight characters always fit on the row.
void PlaceClock() {
  state.clock_x = static_cast<int16_t>(platform::Random(72) + 1);
  state.clock_y = static_cast<int16_t>(platform::Random(platform::kRows) + 1);
}

}  // namespace

void InitSaver() {
  state = SaverState{};
}

void SaverStart() {
  state.idle_seconds = 0;
  state.last_second = CurrentSecond();
  PlaceClock();
}

void SaverTick(int16_t delay) {
  int16_t second = CurrentSecond();
  if (state.idle_seconds > delay) {
    auto x = static_cast<int16_t>(platform::Random(platform::kColumns) + 1);
    auto y = static_cast<int16_t>(platform::Random(platform::kRows) + 1);
    screen::WriteAt(x, y, 0, 0, " ");
    screen::WriteAt(state.clock_x, state.clock_y, 15, 7, text::ClockText());
  }
  if (second != state.last_second) {
    state.last_second = CurrentSecond();
    ++state.idle_seconds;
    if (state.idle_seconds > delay) {
      screen::WriteAt(state.clock_x, state.clock_y, 7, 0, text::ClockText());
      PlaceClock();
      screen::WriteAt(state.clock_x, state.clock_y, 15, 7, text::ClockText());
      if (state.idle_seconds > delay + 1) state.idle_seconds = static_cast<int16_t>(delay + 1);
    }
  }
}

int16_t LastSecond() {
  return state.last_second;
}
int16_t IdleSeconds() {
  return state.idle_seconds;
}
int16_t ClockX() {
  return state.clock_x;
}
int16_t ClockY() {
  return state.clock_y;
}

}  // namespace saver
