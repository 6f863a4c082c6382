#include "hosts/window/keys.h"

#include <cstring>

#include "platform/charset/cp437.h"
#include "platform/pc.h"

namespace window {
namespace {

constexpr uint16_t kShift = KMOD_SHIFT;
constexpr uint16_t kCtrl = KMOD_CTRL;
constexpr uint16_t kAlt = KMOD_ALT;
constexpr uint16_t kGui = KMOD_GUI;
constexpr uint16_t kAltGr = KMOD_MODE;

bool Extended(uint8_t scan, PcKey& key) {
  key = {0, scan};
  return true;
}

// A navigation key from the main block or, with Num Lock off, from the keypad.
int NavigationScan(SDL_Keycode sym, uint16_t mod) {
  bool num = (mod & KMOD_NUM) != 0;
  switch (sym) {
    case SDLK_UP:
      return platform::kScanUp;
    case SDLK_DOWN:
      return platform::kScanDown;
    case SDLK_LEFT:
      return platform::kScanLeft;
    case SDLK_RIGHT:
      return platform::kScanRight;
    case SDLK_HOME:
      return platform::kScanHome;
    case SDLK_END:
      return platform::kScanEnd;
    case SDLK_KP_8:
      return num ? -1 : platform::kScanUp;
    case SDLK_KP_2:
      return num ? -1 : platform::kScanDown;
    case SDLK_KP_4:
      return num ? -1 : platform::kScanLeft;
    case SDLK_KP_6:
      return num ? -1 : platform::kScanRight;
    case SDLK_KP_7:
      return num ? -1 : platform::kScanHome;
    case SDLK_KP_1:
      return num ? -1 : platform::kScanEnd;
    default:
      return -1;
  }
}

}  // namespace

bool KeyFromKeyDown(SDL_Keycode sym, uint16_t mod, PcKey& key) {
  bool num = (mod & KMOD_NUM) != 0;
  bool ctrl = (mod & kCtrl) != 0;
  bool alt = (mod & (kAlt | kGui)) != 0;
  bool plain = (mod & (kShift | kCtrl | kAlt | kGui)) == 0;
  if (IsFullScreenToggle(sym, mod)) return false;
  // Modified cursor keys give nothing in the terminal either.
  int nav = NavigationScan(sym, mod);
  if (nav >= 0) return plain && Extended(static_cast<uint8_t>(nav), key);
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      key = {platform::kKeyEnter, 0};
      return !alt;
    case SDLK_ESCAPE:
      key = {platform::kKeyEsc, 0};
      return !alt;
    case SDLK_TAB:
      key = {platform::kKeyTab, 0};
      return !alt && !ctrl;
    case SDLK_BACKSPACE:
      key = {platform::kKeyBackspace, 0};
      return !alt;
    case SDLK_F3:
      return Extended(platform::kScanF3, key);
    case SDLK_INSERT:
      return Extended(platform::kScanIns, key);
    case SDLK_DELETE:
      return Extended(platform::kScanDel, key);
    case SDLK_KP_0:
      return !num && Extended(platform::kScanIns, key);
    case SDLK_KP_PERIOD:
      return !num && Extended(platform::kScanDel, key);
    default:
      break;
  }
  // Ctrl+letter is a control code; Ctrl with AltGr types a character instead.
  if (ctrl && !alt && !(mod & kAltGr) && sym >= SDLK_a && sym <= SDLK_z) {
    key = {static_cast<uint8_t>(sym - SDLK_a + 1), 0};
    return true;
  }
  return false;
}

void KeysFromText(const char* utf8, std::vector<PcKey>& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8);
  size_t left = std::strlen(utf8);
  while (left > 0) {
    platform::Utf8Char c = platform::DecodeUtf8(p, left);
    if (c.status == platform::Utf8Char::kTruncated) return;  // cut short: dropped
    p += c.used;
    left -= c.used;
    // Malformed text is dropped; control characters are keys, not text: they come
    // through key events.
    if (c.status != platform::Utf8Char::kChar || c.ch < 0x20 || c.ch == 0x7F) continue;
    int code = platform::UnicodeToCp437(c.ch);
    if (code > 0) out.push_back({static_cast<uint8_t>(code), 0});
  }
}

bool EndsTheFarewell(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return false;
    default:
      return true;
  }
}

bool IsFullScreenToggle(SDL_Keycode sym, uint16_t mod) {
  if (sym == SDLK_F11) return true;
  return (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & kAlt) &&
         !(mod & (kCtrl | kShift | kGui));
}

}  // namespace window
