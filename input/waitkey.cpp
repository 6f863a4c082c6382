// The key reader: waits for one key while the idle work runs, and undoes what the idle
// work drew before the key is read.
#include "input/input.h"
#include "platform/pc.h"
#include "saver/saver.h"
#include "screen/screen.h"

namespace input {
namespace {

void NoIdleWork() {}

struct State {
  uint8_t last_key = 0;
  int16_t saver_delay = 120;
  uint8_t saver_enabled = 1;
  void (*idle_hook)() = NoIdleWork;
  void (*notice_hook)() = NoIdleWork;
  const char* notice_shown = nullptr;  // the host's notice when the hook last ran
};

State state;

}  // namespace

void InitInput() {
  state = State{};
  platform::SetBreakCheck(false);  // Ctrl-Break is read as the character 3
}

bool WaitKey(uint8_t& key) {
  // A fresh save for every round, so slot 1 is restored exactly once per save.
  for (;;) {
    saver::SaverStart();
    screen::SaveScreenSlot(1);
    do {
      if (state.saver_enabled == 1) saver::SaverTick(state.saver_delay);
      state.idle_hook();
    } while (!platform::KeyPressed() && platform::Notice() == state.notice_shown);
    screen::RestoreScreenSlot(1);
    // A new notice is drawn on the page as it is without the saver, which starts again.
    if (platform::Notice() != state.notice_shown) {
      state.notice_shown = platform::Notice();
      state.notice_hook();
    }
    if (platform::KeyPressed()) break;
  }
  uint8_t code = platform::ReadKey();
  if (code == 0) {
    key = platform::ReadKey();
    return true;
  }
  key = code;
  return false;
}

uint8_t LastKey() {
  return state.last_key;
}
int16_t SaverDelay() {
  return state.saver_delay;
}
uint8_t SaverEnabled() {
  return state.saver_enabled;
}
void SetLastKey(uint8_t key) {
  state.last_key = key;
}
void SetSaverDelay(int16_t seconds) {
  state.saver_delay = seconds;
}
void SetSaverEnabled(uint8_t value) {
  state.saver_enabled = value;
}
void SetIdleHook(void (*hook)()) {
  state.idle_hook = hook != nullptr ? hook : NoIdleWork;
}
void SetNoticeHook(void (*hook)()) {
  state.notice_hook = hook != nullptr ? hook : NoIdleWork;
}

}  // namespace input
