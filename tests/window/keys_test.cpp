// SDL key and text events to PC key codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/window/keys.h"
#include "platform/pc.h"

namespace {

using window::PcKey;

TEST(WindowKeys, KeyDownEvents) {
  struct Case {
    const char* what;
    SDL_Keycode sym;
    uint16_t mod;
    bool gives;
    PcKey key;
  };
  const PcKey none{};
  const Case cases[] = {
      {"Up", SDLK_UP, KMOD_NONE, true, {0, platform::kScanUp}},
      {"Down", SDLK_DOWN, KMOD_NUM, true, {0, platform::kScanDown}},
      {"Left", SDLK_LEFT, KMOD_NONE, true, {0, platform::kScanLeft}},
      {"Right", SDLK_RIGHT, KMOD_CAPS, true, {0, platform::kScanRight}},
      {"Home", SDLK_HOME, KMOD_NONE, true, {0, platform::kScanHome}},
      {"End", SDLK_END, KMOD_NONE, true, {0, platform::kScanEnd}},
      {"Ins", SDLK_INSERT, KMOD_NONE, true, {0, platform::kScanIns}},
      {"Del", SDLK_DELETE, KMOD_NONE, true, {0, platform::kScanDel}},
      {"F3", SDLK_F3, KMOD_NONE, true, {0, platform::kScanF3}},
      {"Shift+F3", SDLK_F3, KMOD_LSHIFT, true, {0, platform::kScanF3}},
      {"Enter", SDLK_RETURN, KMOD_NONE, true, {platform::kKeyEnter, 0}},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, true, {platform::kKeyEnter, 0}},
      {"ESC", SDLK_ESCAPE, KMOD_NONE, true, {platform::kKeyEsc, 0}},
      {"Tab", SDLK_TAB, KMOD_NONE, true, {platform::kKeyTab, 0}},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, true, {platform::kKeyBackspace, 0}},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, true, {1, 0}},
      {"Ctrl+C", SDLK_c, KMOD_RCTRL, true, {3, 0}},
      {"Ctrl+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, true, {26, 0}},
      {"keypad 8 without Num Lock", SDLK_KP_8, KMOD_NONE, true, {0, platform::kScanUp}},
      {"keypad 7 without Num Lock", SDLK_KP_7, KMOD_NONE, true, {0, platform::kScanHome}},
      {"keypad 0 without Num Lock", SDLK_KP_0, KMOD_NONE, true, {0, platform::kScanIns}},
      {"keypad . without Num Lock", SDLK_KP_PERIOD, KMOD_NONE, true, {0, platform::kScanDel}},
      // Keys that type text come as text events only.
      {"a", SDLK_a, KMOD_NONE, false, none},
      {"Shift+a", SDLK_a, KMOD_LSHIFT, false, none},
      {"space", SDLK_SPACE, KMOD_NONE, false, none},
      {"keypad 8 with Num Lock", SDLK_KP_8, KMOD_NUM, false, none},
      {"AltGr+Ctrl+q", SDLK_q, KMOD_LCTRL | KMOD_MODE, false, none},
      // Modified cursor keys give nothing, as in the terminal.
      {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, false, none},
      {"Shift+Home", SDLK_HOME, KMOD_LSHIFT, false, none},
      // Alt+Enter and F11 switch the full screen and are no keys.
      {"Alt+Enter", SDLK_RETURN, KMOD_LALT, false, none},
      {"F11", SDLK_F11, KMOD_NONE, false, none},
      {"F1", SDLK_F1, KMOD_NONE, false, none},
  };
  for (const Case& c : cases) {
    PcKey key;
    bool gives = window::KeyFromKeyDown(c.sym, c.mod, key);
    EXPECT_EQ(gives, c.gives) << c.what;
    if (gives && c.gives) {
      EXPECT_EQ(key, c.key) << c.what << ": " << int{key.ch} << "," << int{key.scan};
    }
  }
  EXPECT_TRUE(window::IsFullScreenToggle(SDLK_RETURN, KMOD_RALT));
  EXPECT_TRUE(window::IsFullScreenToggle(SDLK_F11, KMOD_NONE));
  EXPECT_FALSE(window::IsFullScreenToggle(SDLK_RETURN, KMOD_NONE));
}

// Any key ends the farewell, but a modifier or a lock pressed alone.
TEST(WindowKeys, KeysThatEndTheFarewell) {
  for (SDL_Keycode sym :
       {SDLK_SPACE, SDLK_a, SDLK_ESCAPE, SDLK_RETURN, SDLK_F1, SDLK_UP, SDLK_KP_5, SDLK_UNKNOWN}) {
    EXPECT_TRUE(window::EndsTheFarewell(sym)) << SDL_GetKeyName(sym);
  }
  for (SDL_Keycode sym :
       {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RCTRL, SDLK_LALT, SDLK_RALT, SDLK_LGUI,
        SDLK_RGUI, SDLK_MODE, SDLK_CAPSLOCK, SDLK_NUMLOCKCLEAR, SDLK_SCROLLLOCK}) {
    EXPECT_FALSE(window::EndsTheFarewell(sym)) << SDL_GetKeyName(sym);
  }
}

TEST(WindowKeys, TextEvents) {
  struct Case {
    const char* text;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {"a", {'a'}},
      {"Az9 ", {'A', 'z', '9', ' '}},
      {"\xC3\xA9", {0x82}},      // é
      {"\xC3\x9F", {0xE1}},      // ß
      {"\xC3\x91", {0xA5}},      // Ñ
      {"\xCE\xA3", {0xE4}},      // Σ
      {"\xE2\x82\xAC", {}},      // € has no PC code
      {"\xE2\x96\x91", {0xB0}},  // ░
      {"\xC3", {}},              // cut short
      {"\xFF"
       "b",
       {'b'}},           // a stray byte is dropped, the rest typed
      {"\x7F\x1B", {}},  // control characters come as key events
      {"\xC3\xA4\xC3\xB6\xC3\xBC", {0x84, 0x94, 0x81}},
  };
  for (const Case& c : cases) {
    std::vector<PcKey> keys;
    window::KeysFromText(c.text, keys);
    std::vector<uint8_t> codes;
    for (const PcKey& k : keys) {
      EXPECT_EQ(k.scan, 0);
      codes.push_back(k.ch);
    }
    EXPECT_EQ(codes, c.codes) << c.text;
  }
}

}  // namespace
