// SDL keyboard events to the PC key codes the terminal host delivers as well.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace window {

struct PcKey {
  uint8_t ch = 0;    // 0 for an extended key
  uint8_t scan = 0;  // its scan code
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// The key a key-down event gives, if any. Keys that type text give nothing here: their
// text event brings them, so no key arrives twice.
bool KeyFromKeyDown(SDL_Keycode sym, uint16_t mod, PcKey& key);

// The CP437 codes of a text event's UTF-8; characters the PC cannot show are dropped.
void KeysFromText(const char* utf8, std::vector<PcKey>& out);

// Does this key, pressed at the farewell, end it? Any key does but the modifiers and
// locks alone, as a PC's "press any key".
bool EndsTheFarewell(SDL_Keycode sym);

// Alt+Enter or F11: switch between window and full screen.
bool IsFullScreenToggle(SDL_Keycode sym, uint16_t mod);

}  // namespace window
