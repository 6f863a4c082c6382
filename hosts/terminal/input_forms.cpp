#include "hosts/terminal/input_forms.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset/cp437.h"
#include "platform/pc.h"

namespace terminal {

namespace {

constexpr Key Ext(uint8_t scan) {
  return {0, scan};
}
constexpr Key Chr(uint8_t ch) {
  return {ch, 0};
}

using platform::kScanDel;
using platform::kScanDown;
using platform::kScanEnd;
using platform::kScanF3;
using platform::kScanHome;
using platform::kScanIns;
using platform::kScanLeft;
using platform::kScanRight;
using platform::kScanUp;

// One row a form. The terminal's own forms (its entry) are read before these.
constexpr Form kForms[] = {
    // Cursor and editing keys, in their common forms; a modifier is ignored.
    {Shape::kCsi, 0, 'A', kPlain, "", Action::kKey, Ext(kScanUp)},
    {Shape::kCsi, 0, 'B', kPlain, "", Action::kKey, Ext(kScanDown)},
    {Shape::kCsi, 0, 'C', kPlain, "", Action::kKey, Ext(kScanRight)},
    {Shape::kCsi, 0, 'D', kPlain, "", Action::kKey, Ext(kScanLeft)},
    {Shape::kCsi, 0, 'H', kPlain, "", Action::kKey, Ext(kScanHome)},
    {Shape::kCsi, 0, 'F', kPlain, "", Action::kKey, Ext(kScanEnd)},
    {Shape::kCsi, 0, '~', 1, "", Action::kKey, Ext(kScanHome)},
    {Shape::kCsi, 0, '~', 7, "", Action::kKey, Ext(kScanHome)},
    {Shape::kCsi, 0, '~', 4, "", Action::kKey, Ext(kScanEnd)},
    {Shape::kCsi, 0, '~', 8, "", Action::kKey, Ext(kScanEnd)},
    {Shape::kCsi, 0, '~', 2, "", Action::kKey, Ext(kScanIns)},
    {Shape::kCsi, 0, '~', 3, "", Action::kKey, Ext(kScanDel)},
    {Shape::kCsi, 0, '~', 13, "", Action::kKey, Ext(kScanF3)},
    {Shape::kCsi, 0, 'R', kAny, "", Action::kCursorOrF3, {}},
    // st outside application mode: Delete and Insert as the editing functions' codes.
    {Shape::kCsi, 0, 'P', -1, "", Action::kKey, Ext(kScanDel)},
    {Shape::kCsi, 0, 'h', 4, "", Action::kKey, Ext(kScanIns)},
    {Shape::kCsi, 0, '~', 200, "", Action::kPasteStart, {}},
    {Shape::kCsi, 0, '~', 201, "", Action::kPasteEnd, {}},
    // Keyboard modes another program may have left on.
    {Shape::kCsi, 0, '~', 27, "", Action::kOtherKeys, {}},
    {Shape::kCsi, 0, 'u', kAny, "", Action::kKitty, {}},
    {Shape::kCsi, 0, '_', kAny, "", Action::kWin32, {}},
    // Application cursor keys and F3.
    {Shape::kSs3, 0, 'A', kAny, "", Action::kKey, Ext(kScanUp)},
    {Shape::kSs3, 0, 'B', kAny, "", Action::kKey, Ext(kScanDown)},
    {Shape::kSs3, 0, 'C', kAny, "", Action::kKey, Ext(kScanRight)},
    {Shape::kSs3, 0, 'D', kAny, "", Action::kKey, Ext(kScanLeft)},
    {Shape::kSs3, 0, 'H', kAny, "", Action::kKey, Ext(kScanHome)},
    {Shape::kSs3, 0, 'F', kAny, "", Action::kKey, Ext(kScanEnd)},
    {Shape::kSs3, 0, 'R', kAny, "", Action::kKey, Ext(kScanF3)},
    // The keypad in application mode (what smkx asks for in most entries).
    {Shape::kSs3, 0, 'p', kAny, "", Action::kKey, Chr('0')},
    {Shape::kSs3, 0, 'q', kAny, "", Action::kKey, Chr('1')},
    {Shape::kSs3, 0, 'r', kAny, "", Action::kKey, Chr('2')},
    {Shape::kSs3, 0, 's', kAny, "", Action::kKey, Chr('3')},
    {Shape::kSs3, 0, 't', kAny, "", Action::kKey, Chr('4')},
    {Shape::kSs3, 0, 'u', kAny, "", Action::kKey, Chr('5')},
    {Shape::kSs3, 0, 'v', kAny, "", Action::kKey, Chr('6')},
    {Shape::kSs3, 0, 'w', kAny, "", Action::kKey, Chr('7')},
    {Shape::kSs3, 0, 'x', kAny, "", Action::kKey, Chr('8')},
    {Shape::kSs3, 0, 'y', kAny, "", Action::kKey, Chr('9')},
    {Shape::kSs3, 0, 'M', kAny, "", Action::kKey, Chr(platform::kKeyEnter)},
    {Shape::kSs3, 0, 'n', kAny, "", Action::kKey, Chr('.')},
    {Shape::kSs3, 0, 'l', kAny, "", Action::kKey, Chr(',')},
    {Shape::kSs3, 0, 'k', kAny, "", Action::kKey, Chr('+')},
    {Shape::kSs3, 0, 'm', kAny, "", Action::kKey, Chr('-')},
    {Shape::kSs3, 0, 'j', kAny, "", Action::kKey, Chr('*')},
    {Shape::kSs3, 0, 'o', kAny, "", Action::kKey, Chr('/')},
    {Shape::kSs3, 0, 'X', kAny, "", Action::kKey, Chr('=')},
    // The answers the program asks for.
    {Shape::kCsi, '?', 'c', kAny, "", Action::kPrimary, {}},
    {Shape::kCsi, '=', 'c', kAny, "", Action::kPrimary, {}},  // CTerm and IcyTerm
    {Shape::kCsi, '<', 'c', kAny, "", Action::kCtermAttributes, {}},
    {Shape::kCsi, '>', 'c', kAny, "", Action::kSecondary, {}},
    {Shape::kString, 'P', 0, kAny, "1$r", Action::kStatus, {}},
    {Shape::kString, 'P', 0, kAny, "1+r", Action::kCapabilities, {}},
    {Shape::kString, 'P', 0, kAny, ">|", Action::kVersion, {}},
    {Shape::kString, ']', 0, kAny, "4;", Action::kPalette, {}},
};

constexpr uint8_t Of(CallerTerminal c) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(c));
}
constexpr uint8_t kSync = Of(CallerTerminal::kSyncTerm), kIcy = Of(CallerTerminal::kIcyTerm),
                  kFTel = Of(CallerTerminal::kFTelnet);
// Callers that have not said which terminal they are.
constexpr uint8_t kUnknown = Of(CallerTerminal::kSilent) | Of(CallerTerminal::kOther);

struct CallerForm {
  uint8_t callers;  // the terminals that send it, a bit each
  const char* bytes;
  Key key;
};

// The BBS terminals' key tables where they differ from the common forms. CTerm's End and
// Insert are the erase and insert codes; the BBS terminals send Delete as DEL and
// Backspace as BS (xterm.js sends DEL for Backspace: the common reading). IcyTerm puts its
// function keys behind CSI, where they would end at the 'O'; fTelnet's F5 is the keypad's
// 4 elsewhere. A form with no key is read whole and gives none.
constexpr CallerForm kCallerForms[] = {
    {kSync | kIcy | kFTel | kUnknown, "\x1b[K", Ext(kScanEnd)},
    {kSync | kIcy | kUnknown, "\x1b[@", Ext(kScanIns)},
    {kFTel | kUnknown, "\x1b@", Ext(kScanIns)},
    {kSync | kIcy | kFTel, "\x7f", Ext(kScanDel)},
    {kIcy | kUnknown, "\x1b[OP", {}},
    {kIcy | kUnknown, "\x1b[OQ", {}},
    {kIcy | kUnknown, "\x1b[OR", Ext(kScanF3)},
    {kIcy | kUnknown, "\x1b[OS", {}},
    {kIcy | kUnknown, "\x1b[OT", {}},
    {kFTel, "\x1bOt", {}},
};

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Fields of a parameter text split at ';' and ':', empty ones kept.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ';' || s[i] == ':') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// "48;2;1;2;3", "48:2:1:2:3" or "48:2::1:2:3" (with a colour space id): the read-back of
// the background set before asking.
bool HasDirectBackground(std::string_view sgr) {
  std::vector<std::string_view> f = Fields(sgr);
  for (size_t k = 0; k + 4 < f.size(); ++k) {
    if (f[k] != "48" || f[k + 1] != "2") continue;
    for (size_t at = k + 2; at <= k + 3 && at + 2 < f.size(); ++at) {
      if (f[at] == "1" && f[at + 1] == "2" && f[at + 2] == "3") return true;
    }
  }
  return false;
}

// One channel of an X colour value: 1 to 4 hex digits, scaled to 8 bits.
bool Channel(std::string_view hex, uint8_t& out) {
  if (hex.empty() || hex.size() > 4) return false;
  unsigned v = 0;
  for (char c : hex) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  unsigned max = (1u << (4 * hex.size())) - 1;
  out = static_cast<uint8_t>((v * 255 + max / 2) / max);
  return true;
}

// "rgb:RRRR/GGGG/BBBB" with 1-4 digits a channel, "rgba:R/G/B/A" (the alpha left out),
// or "#RGB" to "#RRRRGGGGBBBB"; told is the colour as "rgb:R/G/B" with the digits given.
bool ParseRgb(std::string_view value, platform::Rgb& out, std::string& told) {
  std::string_view r, g, b;
  if (StartsWith(value, "#")) {
    value.remove_prefix(1);
    if (value.empty() || value.size() % 3 != 0 || value.size() > 12) return false;
    size_t n = value.size() / 3;
    r = value.substr(0, n);
    g = value.substr(n, n);
    b = value.substr(2 * n, n);
  } else {
    bool alpha = StartsWith(value, "rgba:");
    if (!alpha && !StartsWith(value, "rgb:")) return false;
    value.remove_prefix(alpha ? 5 : 4);
    size_t x = value.find('/');
    if (x == std::string_view::npos) return false;
    size_t y = value.find('/', x + 1);
    if (y == std::string_view::npos) return false;
    size_t z = alpha ? value.find('/', y + 1) : value.size();
    if (z == std::string_view::npos) return false;
    r = value.substr(0, x);
    g = value.substr(x + 1, y - x - 1);
    b = value.substr(y + 1, z - y - 1);
  }
  if (!Channel(r, out.r) || !Channel(g, out.g) || !Channel(b, out.b)) return false;
  told = "rgb:" + std::string(r) + "/" + std::string(g) + "/" + std::string(b);
  return true;
}

int Number(std::string_view s) {
  if (s.empty() || s.size() > 3) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

const Form* FindForm(Shape shape, char lead, char final, int first, std::string_view text) {
  for (const Form& f : kForms) {
    if (f.shape != shape || f.lead != lead) continue;
    if (shape == Shape::kString) {
      if (text.substr(0, std::strlen(f.prefix)) == f.prefix) return &f;
      continue;
    }
    if (f.final != final) continue;
    if (f.param == kAny || f.param == first || (f.param == kPlain && first <= 1)) return &f;
  }
  return nullptr;
}

bool TableHasScan(uint8_t scan) {
  for (const Form& f : kForms) {
    if (f.action == Action::kKey && f.key.ch == 0 && f.key.scan == scan) return true;
  }
  return false;
}

std::vector<KeySequence> CallerForms(CallerTerminal caller) {
  std::vector<KeySequence> forms;
  for (const CallerForm& f : kCallerForms) {
    if (f.callers & Of(caller)) forms.push_back({f.bytes, f.key});
  }
  return forms;
}

// A key given as its Unicode code and xterm-style modifiers (1 + shift 1, alt 2, ctrl 4,
// super 8, hyper 16, meta 32; caps and num lock ignored): what the PC's key gives.
// Chords with Alt and the like are extended keys the program ignores.
bool CodedKey(int code, int modifiers, int shifted, Key& key) {
  int bits = modifiers > 1 ? (modifiers - 1) & 0x3F : 0;
  if (bits & (2 | 8 | 16 | 32)) return false;
  const bool ctrl = bits & 4, shift = bits & 1;
  switch (code) {
    case 27:
      key = Chr(platform::kKeyEsc);
      return true;
    case 13:
    case 57414:  // the keypad's Enter
      key = Chr(platform::kKeyEnter);
      return true;
    case 9:
      key = Chr(platform::kKeyTab);
      return true;
    case 8:
    case 127:
      key = Chr(platform::kKeyBackspace);
      return true;
    case 57417:
      key = Ext(kScanLeft);
      return true;
    case 57418:
      key = Ext(kScanRight);
      return true;
    case 57419:
      key = Ext(kScanUp);
      return true;
    case 57420:
      key = Ext(kScanDown);
      return true;
    case 57423:
      key = Ext(kScanHome);
      return true;
    case 57424:
      key = Ext(kScanEnd);
      return true;
    case 57425:
      key = Ext(kScanIns);
      return true;
    case 57426:
      key = Ext(kScanDel);
      return true;
    default:
      break;
  }
  if (code >= 57399 && code <= 57408) {  // the keypad's digits
    key = Chr(static_cast<uint8_t>('0' + (code - 57399)));
    return true;
  }
  if (ctrl) {
    if (!((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) return false;
    key = Chr(static_cast<uint8_t>(code & 0x1F));
    return true;
  }
  if (shift && shifted > 0) code = shifted;
  if (shift && shifted <= 0 && code >= 'a' && code <= 'z') code -= 'a' - 'A';
  if (code < 0x20 || code > 0x10FFFF) return false;
  int pc = platform::UnicodeToCp437(static_cast<char32_t>(code));
  if (pc < 0x20 || pc == 0x7F) return false;
  key = Chr(static_cast<uint8_t>(pc));
  return true;
}

// A win32-input-mode record: Vk ; Sc ; Uc ; Kd ; Cs ; Rc.
bool Win32Key(const int* p, int count, Key& key) {
  auto at = [&](int i, int fallback) { return i < count && p[i] >= 0 ? p[i] : fallback; };
  int vk = at(0, 0), uc = at(2, 0), down = at(3, 0), state = at(4, 0);
  if (down != 1) return false;
  switch (vk) {
    case 0x1B:
      key = Chr(platform::kKeyEsc);
      return true;
    case 0x0D:
      key = Chr(platform::kKeyEnter);
      return true;
    case 0x08:
      key = Chr(platform::kKeyBackspace);
      return true;
    case 0x09:
      key = Chr(platform::kKeyTab);
      return true;
    case 0x25:
      key = Ext(kScanLeft);
      return true;
    case 0x26:
      key = Ext(kScanUp);
      return true;
    case 0x27:
      key = Ext(kScanRight);
      return true;
    case 0x28:
      key = Ext(kScanDown);
      return true;
    case 0x24:
      key = Ext(kScanHome);
      return true;
    case 0x23:
      key = Ext(kScanEnd);
      return true;
    case 0x2D:
      key = Ext(kScanIns);
      return true;
    case 0x2E:
      key = Ext(kScanDel);
      return true;
    case 0x72:
      key = Ext(kScanF3);
      return true;
    default:
      break;
  }
  const bool alt = state & 0x3, ctrl = state & 0xC;
  if (alt && !ctrl) return false;  // Alt and a key; AltGr (right Alt with Ctrl) types
  if (uc >= 1 && uc <= 26 && ctrl && !alt) {
    key = Chr(static_cast<uint8_t>(uc));
    return true;
  }
  if (uc < 0x20) return false;
  int pc = platform::UnicodeToCp437(static_cast<char32_t>(uc));
  if (pc < 0x20 || pc == 0x7F) return false;
  key = Chr(static_cast<uint8_t>(pc));
  return true;
}

// text: a control sequence's parameters and final byte, or a string's text.
void TakeAnswer(Action action, std::string_view text, TerminalAnswers& a) {
  switch (action) {
    case Action::kPrimary:
    case Action::kSecondary: {
      if (text.size() < 2) return;
      std::string_view params = text.substr(1, std::min<size_t>(text.size() - 2, 64));
      if (action == Action::kPrimary) {
        a.primary.assign(params);
        a.primary_marker = text[0];
        a.fenced = true;
      } else {
        a.secondary.assign(params);
        a.has_secondary = true;
      }
      return;
    }
    case Action::kStatus: {
      std::string_view sgr = text.substr(3);
      if (!sgr.empty() && sgr.back() == 'm' && HasDirectBackground(sgr.substr(0, sgr.size() - 1))) {
        a.direct_colour = true;
      }
      // The cursor's shape: "N q".
      if (sgr.size() >= 3 && sgr.substr(sgr.size() - 2) == " q") {
        int style = Number(sgr.substr(0, sgr.size() - 2));
        if (style >= 0 && style <= 6) a.cursor_style = style;
      }
      return;
    }
    case Action::kCapabilities:
      // Each answered name, hex-encoded, perhaps with "=value": RGB or Tc is enough.
      for (std::string_view item : Fields(text.substr(3))) {
        std::string_view name = item.substr(0, item.find('='));
        if (name == "524742" || name == "5463") a.rgb_capability = true;
      }
      return;
    case Action::kCursorOrF3: {
      std::vector<std::string_view> f = Fields(text.substr(0, text.size() - 1));
      if (f.size() != 2 || Number(f[0]) <= 0 || Number(f[1]) <= 0) return;
      if (a.cursor_row == 0) {
        a.cursor_row = Number(f[0]);
        a.cursor_column = Number(f[1]);
      } else if (Number(f[0]) == 2) {
        a.probe_column = Number(f[1]);
      }
      return;
    }
    case Action::kCtermAttributes: {
      std::vector<std::string_view> f = Fields(text.substr(1, text.size() - 2));
      if (f.empty() || f[0] != "0") return;
      a.cterm_told = true;
      for (size_t i = 1; i < f.size(); ++i) {
        int n = Number(f[i]);
        if (n >= 0 && n < 32) a.cterm_attributes |= 1u << n;
      }
      return;
    }
    case Action::kVersion:
      a.version.assign(text.substr(2).substr(0, 64));
      return;
    case Action::kPalette: {
      std::vector<std::string_view> parts;
      size_t start = 2;
      for (size_t i = 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ';') {
          parts.push_back(text.substr(start, i - start));
          start = i + 1;
        }
      }
      for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        int slot = Number(parts[i]);
        platform::Rgb c;
        std::string told;
        if (slot < 0 || slot > 15 || !ParseRgb(parts[i + 1], c, told)) continue;
        a.slots[static_cast<size_t>(slot)] = c;
        a.slot_answers[static_cast<size_t>(slot)] = told;
        a.slots_known = static_cast<uint16_t>(a.slots_known | (1u << slot));
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace terminal
