#include "hosts/terminal/input_reader.h"

#include <iconv.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "hosts/terminal/escape_sequences.h"
#include "platform/charset/cp437.h"
#include "platform/pc.h"

namespace terminal {

namespace {

// A control sequence this long is no key: it is dropped, also what of it is still to come.
constexpr size_t kMaxSequence = 256;
// Parameters an SS3 key may carry (a modifier) before it is no key.
constexpr size_t kMaxSs3Parameters = 16;
// A string longer than this is no answer of ours: dropped as it comes.
constexpr size_t kMaxReply = 1024;
// How long a lone ESC waits for the rest of a sequence before it is the ESC key.
constexpr int64_t kEscWaitUs = 30'000;
// While answers to the queries may still come, a lone ESC waits this long, in case it
// starts one.
constexpr int64_t kEscWaitRepliesDueUs = 300'000;
// An unfinished sequence that may be a terminal's reply (a string, a control sequence
// with its parameters begun) swallows what may belong to it until it ends, until a byte
// that cannot belong comes (that byte acts: Enter, ESC), or until this long after it
// began; then what follows is read afresh. Typing does not put that off; a read of more
// than one character's bytes, which is no typing, does.
constexpr int64_t kSequenceWaitUs = 100'000;
// The same for one that began while answers were due: a slow link may bring the rest late.
constexpr int64_t kReplyWaitUs = 3'000'000;
// The most bytes a typed key brings inside a string: one character.
constexpr size_t kTypedBytes = 4;
// After this the queries count as unanswered for good.
constexpr int64_t kRepliesDueUs = 4'000'000;
// A paste silent this long, or this long, lost its end mark: it ends, so ESC works again.
constexpr int64_t kPasteQuietUs = 2'000'000;
constexpr size_t kPasteMaxBytes = 1 << 20;

constexpr uint8_t kCan = 0x18, kSub = 0x1A;

// ---- The table of forms: what each complete sequence is ----

enum class Shape : uint8_t { kCsi, kSs3, kString };
enum class Action : uint8_t {
  kKey,           // the row's key
  kCursorOrF3,    // F3 with modifiers, unless it is a cursor position report
  kPasteStart,    // the bracketed paste marks
  kPasteEnd,      //
  kKitty,         // CSI code ; modifiers u: the kitty keyboard protocol, formatOtherKeys
  kOtherKeys,     // CSI 27 ; modifiers ; code ~: modifyOtherKeys
  kWin32,         // CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _: win32-input-mode's key records
  kPrimary,       // the answers to the queries: device attributes (the fence),
  kSecondary,     //   secondary device attributes,
  kStatus,        //   the read-back of the direct-colour background (DECRQSS),
  kCapabilities,  //   the terminal's own description (XTGETTCAP),
  kVersion,       //   its name and version (XTVERSION),
  kPalette,       //   the colours of the slots (OSC 4)
};
constexpr int kPlain = -2;  // no first parameter, or 1 (a modifier may follow)
constexpr int kAny = -3;

struct Form {
  Shape shape;
  char lead;           // CSI: the private marker ('?', '>', or 0); string: its introducer
  char final;          // CSI and SS3: the final byte
  int param;           // CSI: the first parameter the row is for (kPlain, kAny or a number)
  const char* prefix;  // string: what its text begins with
  Action action;
  Key key;
};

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
    {Shape::kCsi, '>', 'c', kAny, "", Action::kSecondary, {}},
    {Shape::kString, 'P', 0, kAny, "1$r", Action::kStatus, {}},
    {Shape::kString, 'P', 0, kAny, "1+r", Action::kCapabilities, {}},
    {Shape::kString, 'P', 0, kAny, ">|", Action::kVersion, {}},
    {Shape::kString, ']', 0, kAny, "4;", Action::kPalette, {}},
};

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

// ---- Keys of the keyboard modes ----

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

// ---- The answers ----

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

// "rgb:RRRR/GGGG/BBBB" with 1-4 digits a channel.
bool ParseRgb(std::string_view value, platform::Rgb& out) {
  if (!StartsWith(value, "rgb:")) return false;
  value.remove_prefix(4);
  size_t a = value.find('/');
  if (a == std::string_view::npos) return false;
  size_t b = value.find('/', a + 1);
  if (b == std::string_view::npos) return false;
  return Channel(value.substr(0, a), out.r) && Channel(value.substr(a + 1, b - a - 1), out.g) &&
         Channel(value.substr(b + 1), out.b);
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

// text: a control sequence's parameters and final byte, or a string's text.
void TakeAnswer(Action action, std::string_view text, TerminalAnswers& a) {
  switch (action) {
    case Action::kPrimary:
    case Action::kSecondary: {
      if (text.size() < 2) return;
      std::string_view params = text.substr(1, std::min<size_t>(text.size() - 2, 64));
      if (action == Action::kPrimary) {
        a.primary.assign(params);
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
      return;
    }
    case Action::kCapabilities:
      // Each answered name, hex-encoded, perhaps with "=value": RGB or Tc is enough.
      for (std::string_view item : Fields(text.substr(3))) {
        std::string_view name = item.substr(0, item.find('='));
        if (name == "524742" || name == "5463") a.rgb_capability = true;
      }
      return;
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
        if (slot < 0 || slot > 15 || !ParseRgb(parts[i + 1], c)) continue;
        a.slots[static_cast<size_t>(slot)] = c;
        a.slots_known = static_cast<uint16_t>(a.slots_known | (1u << slot));
      }
      return;
    }
    default:
      return;
  }
}

// ---- The state machine ----

enum class Skip : uint8_t {
  kNone,
  kControl,  // a control sequence too long to hold: its parameters, up to its final byte
  kString,   // a string (DCS, OSC, SOS, PM, APC): up to its terminator
};

enum class StringForm : uint8_t {
  kUnread,      // an OSC or DCS with nothing after its introducer yet
  kMaybeReply,  // begun as an answer begins
  kNoReply,     // SOS, PM, APC, or text no answer begins with
};

// Whether a string's first byte of text may begin an answer (OSC 4;..., DCS 1+r..., >|...).
bool BeginsAnswer(uint8_t b) {
  return (b >= '0' && b <= '9') || b == '>';
}

enum class Decoded : uint8_t {
  kKey,         // a key, from `used` bytes
  kNothing,     // `used` bytes that give no key (an unknown sequence, bad text)
  kNeedMore,    // the bytes begin a form that is not complete yet
  kReply,       // an answer: form, text
  kPasteStart,  // the paste marks
  kPasteEnd,
};

struct Step {
  Decoded what = Decoded::kNothing;
  size_t used = 0;
  Key key;
  // Where in the bytes given a sequence began that is still being dropped (skip); npos
  // when none began in these bytes.
  size_t begun = static_cast<size_t>(-1);
  bool sequence = false;  // the key came from an escape sequence, not text
  const Form* form = nullptr;
  std::string_view text;
};

Step Make(Decoded what, size_t used, Key key = {}) {
  Step s;
  s.what = what;
  s.used = used;
  s.key = key;
  return s;
}
Step KeyOf(size_t used, uint8_t ch, uint8_t scan = 0) {
  Step s = Make(Decoded::kKey, used, Key{ch, scan});
  s.sequence = true;
  return s;
}
// Text, or a control key's own byte (CR, Tab, Backspace, Ctrl and a letter).
Step TextKey(size_t used, uint8_t ch) {
  return Make(Decoded::kKey, used, Key{ch, 0});
}
Step Nothing(size_t used) {
  return Make(Decoded::kNothing, used);
}
Step NeedMore() {
  return Make(Decoded::kNeedMore, 0);
}
Step Shifted(Step s, size_t by) {
  s.used += by;
  if (s.begun != static_cast<size_t>(-1)) s.begun += by;
  return s;
}

// A character of text: its code point, or why there is none.
struct Char {
  enum Status : uint8_t { kChar, kInvalid, kNeedMore } status = kInvalid;
  char32_t ch = 0;
  size_t used = 1;
};

}  // namespace

struct InputReader::Impl {
  InputText text = InputText::kUtf8;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::vector<KeySequence> forms;  // the terminal's own, from its entry

  bool in_paste = false;
  bool after_cr = false;  // the last byte was CR, so an LF now is the same line end
  Skip skip = Skip::kNone;
  uint8_t string_utf8_due = 0;  // in a UTF-8 string: continuation bytes still due
  StringForm string_form = StringForm::kUnread;
  char string_kind = 0;      // the string's introducer ('P', ']', ...)
  std::string string_text;   // its text so far, while it may be an answer
  bool string_long = false;  // longer than any answer

  std::string held;
  int64_t consumed = 0;     // bytes decoded and gone from held since the first read
  int64_t skip_start = -1;  // where the sequence being dropped began

  TerminalAnswers answers;
  int64_t now = 0;
  int64_t asked_us = -1;
  int64_t esc_deadline = 0;
  int64_t sequence_start = -1;  // the unfinished sequence the deadline below is for
  int64_t sequence_began = 0;
  int64_t sequence_deadline = 0;
  int64_t sequence_wait = 0;
  int64_t last_input = 0;
  size_t paste_bytes = 0;

  ~Impl() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  bool RepliesDue(int64_t t) const {
    return asked_us >= 0 && !answers.fenced && t - asked_us < kRepliesDueUs;
  }

  // The character at data[0] (a byte of 0x80 or more) in the terminal's character set.
  Char CharAt(const uint8_t* data, size_t size) const {
    if (text == InputText::kCp437) return {Char::kChar, data[0], 1};
    if (text != InputText::kLocale || cd == reinterpret_cast<iconv_t>(-1)) {
      platform::Utf8Char c = platform::DecodeUtf8(data, size);
      if (c.status == platform::Utf8Char::kTruncated) return {Char::kNeedMore, 0, 0};
      if (c.status == platform::Utf8Char::kInvalid) return {Char::kInvalid, 0, c.used};
      return {Char::kChar, c.ch, c.used};
    }
    for (size_t n = 1; n <= 8; ++n) {
      if (n > size) return {Char::kNeedMore, 0, 0};
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      wchar_t out = 0;
      char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
      size_t in_left = n;
      char* o = reinterpret_cast<char*>(&out);
      size_t out_left = sizeof out;
      size_t r = iconv(cd, &in, &in_left, &o, &out_left);
      if (r != static_cast<size_t>(-1) && in_left == 0 && out_left == 0) {
        return {Char::kChar, static_cast<char32_t>(out), n};
      }
      if (r == static_cast<size_t>(-1) && errno == EINVAL) continue;  // a longer character
      return {Char::kInvalid, 0, 1};
    }
    return {Char::kInvalid, 0, 1};
  }

  // The C1 control that data[0..) begins with, and its length: 0 when there is none;
  // npos when more bytes are needed to tell.
  size_t C1At(const uint8_t* data, size_t size, uint8_t& c1) const {
    uint8_t b = data[0];
    if (b < 0x80 || text == InputText::kCp437 || text == InputText::kAscii) return 0;
    if (text == InputText::kLocale) {
      if (b > 0x9F) return 0;
      Char c = CharAt(data, 1);
      if (c.status != Char::kChar || c.ch < 0x80 || c.ch > 0x9F) return 0;
      c1 = static_cast<uint8_t>(c.ch);
      return 1;
    }
    if (b <= 0x9F) {
      c1 = b;
      return 1;
    }
    if (b == 0xC2) {
      if (size < 2) return static_cast<size_t>(-1);
      if (data[1] >= 0x80 && data[1] <= 0x9F) {
        c1 = data[1];
        return 2;
      }
    }
    return 0;
  }

  // Text of 0x80 and more, as the PC character it shows; no character is ever a key.
  Step Text(const uint8_t* data, size_t size) const {
    Char c = CharAt(data, size);
    if (c.status == Char::kNeedMore) return NeedMore();
    if (c.status == Char::kInvalid) return Nothing(c.used);
    if (text == InputText::kCp437) return TextKey(1, data[0]);
    int code = platform::UnicodeToCp437(c.ch);
    if (code < 0x20 || code == 0x7F) return Nothing(c.used);
    return TextKey(c.used, static_cast<uint8_t>(code));
  }

  // The length of the character or byte at data[0] (for an Alt chord): 0 when more is due.
  size_t CharLength(const uint8_t* data, size_t size) const {
    if (data[0] < 0x80) return 1;
    Char c = CharAt(data, size);
    return c.status == Char::kNeedMore ? 0 : c.used;
  }

  Step Csi(const uint8_t* data, size_t size, size_t intro) {
    const bool esc_form = data[0] == kEsc;
    if (size <= intro) return NeedMore();
    if (data[intro] == '[') {  // Linux console function keys: ESC [ [ A..E
      if (size <= intro + 1) return NeedMore();
      if (data[intro + 1] == 'C') return KeyOf(intro + 2, 0, kScanF3);
      uint8_t b = data[intro + 1];
      return b >= 0x40 && b <= 0x7E ? Nothing(intro + 2) : Nothing(intro + 1);
    }
    if (data[intro] == 'M') {  // a classic mouse report: three raw bytes follow
      return size < intro + 4 ? NeedMore() : Nothing(intro + 4);
    }
    char lead = data[intro] >= '<' && data[intro] <= '?' ? static_cast<char>(data[intro]) : 0;
    ControlScan body = ScanControlSequence(data, size, intro, kMaxSequence);
    if (body.result == ControlScan::kMore) {
      if (body.at < kMaxSequence) return NeedMore();
      // Too long to be a key: what is here is dropped, the rest as it comes.
      skip = Skip::kControl;
      Step r = Nothing(body.at);
      r.begun = 0;
      return r;
    }
    size_t i = body.at;
    if (body.result == ControlScan::kAborted) {
      // CAN and SUB cancel it; another byte that cannot belong ends it and acts. Right
      // after the introducer it was Alt and '['.
      if (data[i] == kCan || data[i] == kSub) return Nothing(i + 1);
      return Nothing(i == intro && esc_form ? 2 : i);
    }
    size_t used = i + 1;
    uint8_t final = data[i];
    if (body.intermediate || body.malformed) return Nothing(used);

    int params[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int subs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // each field's first sub-parameter
    int count = 0;
    int colons = 0;
    for (size_t j = intro + (lead ? 1 : 0); j < i; ++j) {
      uint8_t b = data[j];
      if (count == 0) count = 1;
      if (b == ';') {
        if (count < 8) ++count;
        colons = 0;
      } else if (b == ':') {
        ++colons;
      } else if (b >= '0' && b <= '9' && count <= 8 && colons <= 1) {
        int& p = colons == 0 ? params[count - 1] : subs[count - 1];
        p = p < 0 ? b - '0' : (p > 9'999'999 ? p : p * 10 + (b - '0'));
      }
    }
    const Form* form = FindForm(Shape::kCsi, lead, static_cast<char>(final), params[0], {});
    if (form == nullptr) return Nothing(used);
    Key key;
    switch (form->action) {
      case Action::kKey:
        return KeyOf(used, form->key.ch, form->key.scan);
      case Action::kCursorOrF3:
        // F3 with modifiers; a cursor position report has a row and a column instead.
        if (count == 0 || (count == 2 && params[0] == 1 && params[1] >= 2 && params[1] <= 16)) {
          return KeyOf(used, 0, kScanF3);
        }
        return Nothing(used);
      case Action::kPasteStart:
      case Action::kPasteEnd: {
        Step s = Nothing(used);
        s.what = form->action == Action::kPasteStart ? Decoded::kPasteStart : Decoded::kPasteEnd;
        return s;
      }
      case Action::kKitty:
        if (subs[1] == 3) return Nothing(used);  // a key's release
        return CodedKey(params[0], params[1], subs[0], key) ? KeyOf(used, key.ch, key.scan)
                                                            : Nothing(used);
      case Action::kOtherKeys:
        return count >= 3 && CodedKey(params[2], params[1], -1, key) ? KeyOf(used, key.ch, key.scan)
                                                                     : Nothing(used);
      case Action::kWin32:
        return Win32Key(params, count, key) ? KeyOf(used, key.ch, key.scan) : Nothing(used);
      default: {
        Step s = Nothing(used);
        s.what = Decoded::kReply;
        s.form = form;
        s.text = std::string_view(reinterpret_cast<const char*>(data) + intro, used - intro);
        return s;
      }
    }
  }

  // SS3 x: the application-mode cursor keys, F3 and the keypad. x is at data[intro].
  Step Ss3(const uint8_t* data, size_t size, size_t intro) {
    const bool esc_form = data[0] == kEsc;
    size_t i = intro;
    for (;; ++i) {
      if (i >= intro + kMaxSs3Parameters) {
        skip = Skip::kControl;
        Step r = Nothing(i);
        r.begun = 0;
        return r;
      }
      if (i >= size) return NeedMore();
      if (data[i] >= 0x30 && data[i] <= 0x3F) continue;
      break;
    }
    uint8_t final = data[i];
    if (final < 0x40 || final > 0x7E) {
      if (final == kCan || final == kSub) return Nothing(i + 1);
      return Nothing(i == intro && esc_form ? 2 : i);  // right after it: Alt and 'O'
    }
    const Form* form = FindForm(Shape::kSs3, 0, static_cast<char>(final), kAny, {});
    return form ? KeyOf(i + 1, form->key.ch, form->key.scan) : Nothing(i + 1);
  }

  // introducer: the byte after ESC, or the C1 control less 0x40.
  Step BeginString(size_t intro, uint8_t introducer) {
    skip = Skip::kString;
    string_utf8_due = 0;
    string_kind = static_cast<char>(introducer);
    string_text.clear();
    string_long = false;
    string_form =
        introducer == ']' || introducer == 'P' ? StringForm::kUnread : StringForm::kNoReply;
    Step r = Nothing(intro);
    r.begun = 0;
    return r;
  }

  Step C1(const uint8_t* data, size_t size, uint8_t c1, size_t c1_len) {
    switch (IntroducerOfC1(c1)) {
      case Introducer::kCsi:
        return Csi(data, size, c1_len);
      case Introducer::kSs3:
        return Ss3(data, size, c1_len);
      case Introducer::kString:
        return BeginString(c1_len, static_cast<uint8_t>(c1 - 0x40));
      default:
        return Nothing(c1_len);  // other C1 controls, and a string terminator on its own
    }
  }

  Step Escape(const uint8_t* data, size_t size) {
    if (size < 2) return NeedMore();
    uint8_t next = data[1];
    switch (IntroducerOf(next)) {
      case Introducer::kCsi:
        return Csi(data, size, 2);
      case Introducer::kSs3:
        return Ss3(data, size, 2);
      case Introducer::kString:
        return BeginString(2, next);
      default:
        break;
    }
    if (next == kEsc) {
      // ESC ESC is Alt and ESC: one ESC. Before a sequence it is Alt and that key.
      if (size < 3) return NeedMore();
      if (IntroducerOf(data[2]) == Introducer::kNone) return KeyOf(2, platform::kKeyEsc);
      Step inner = Escape(data + 1, size - 1);
      if (inner.what == Decoded::kKey) return Nothing(inner.used + 1);
      return Shifted(inner, 1);
    }
    if (next == '/') {  // a VT52 terminal's answer to the device attributes: ESC / Z
      if (size < 3) return NeedMore();
      if (data[2] == 'Z') return Nothing(3);
    }
    // Alt and a key: no action, as the PC's Alt chords here. A C1 control is read afresh.
    uint8_t c1 = 0;
    size_t c1_len = C1At(data + 1, size - 1, c1);
    if (c1_len == static_cast<size_t>(-1)) return NeedMore();
    if (c1_len > 0) return Nothing(1);
    size_t n = CharLength(data + 1, size - 1);
    return n == 0 ? NeedMore() : Nothing(1 + n);
  }

  // The rest of a control sequence too long to hold: up to its final byte.
  Step SkipControl(const uint8_t* data, size_t size) {
    ControlScan scan = ScanControlSequence(data, size, 0, size);
    if (scan.result == ControlScan::kMore) return Nothing(size);
    skip = Skip::kNone;
    if (scan.result == ControlScan::kFinal) return Nothing(scan.at + 1);
    if (data[scan.at] == kCan || data[scan.at] == kSub) return Nothing(scan.at + 1);
    // A byte that cannot belong: it acts.
    return scan.at > 0 ? Nothing(scan.at) : One(data, size);
  }

  void KeepText(const uint8_t* data, size_t n) {
    if (string_form != StringForm::kMaybeReply || string_long) return;
    if (string_text.size() + n > kMaxReply) {
      string_long = true;
      string_text.clear();
      return;
    }
    string_text.append(reinterpret_cast<const char*>(data), n);
  }

  // The string's end: an answer when its text is one.
  Step EndString(size_t used) {
    skip = Skip::kNone;
    Step s = Nothing(used);
    if (string_form != StringForm::kMaybeReply || string_long) return s;
    if (const Form* form = FindForm(Shape::kString, string_kind, 0, kAny, string_text)) {
      s.what = Decoded::kReply;
      s.form = form;
      s.text = string_text;
    }
    return s;
  }

  // The rest of a string. Text belongs to it (a title may hold any character); it ends at
  // BEL, at ST (ESC \, or the C1 control), at CAN or SUB, and before any other control.
  Step SkipString(const uint8_t* data, size_t size) {
    size_t i = 0;
    auto end = [&](size_t used) {
      KeepText(data, i);
      return EndString(used);
    };
    auto cut = [&]() {  // before data[i], which then acts
      KeepText(data, i);
      Step s = EndString(i);
      if (i > 0 || s.what == Decoded::kReply) return s;
      return One(data, size);
    };
    for (; i < size; ++i) {
      uint8_t b = data[i];
      if (string_form == StringForm::kUnread) {
        string_form = BeginsAnswer(b) ? StringForm::kMaybeReply : StringForm::kNoReply;
      }
      if (b < 0x80) {
        StringStep step = StepString(data + i, size - i);
        switch (step.kind) {
          case StringStep::kText:
            string_utf8_due = 0;
            continue;
          case StringStep::kEnded:
            return end(i + step.length);
          case StringStep::kNeedMore:
            KeepText(data, i);
            return i > 0 ? Nothing(i) : NeedMore();
          case StringStep::kCut:
            return cut();  // what it cut at is read afresh
        }
      }
      if (text == InputText::kCp437 || text == InputText::kAscii) continue;
      if (text == InputText::kLocale) {
        uint8_t c1 = 0;
        if (C1At(data + i, size - i, c1) == 0) continue;
        if (c1 == 0x9C) return end(i + 1);
        return cut();
      }
      // UTF-8: a C1 control is U+0080-U+009F or a byte 0x80-0x9F that no character holds.
      if (b == 0xC2) {
        if (i + 1 >= size) {
          KeepText(data, i);
          return i > 0 ? Nothing(i) : NeedMore();
        }
        uint8_t next = data[i + 1];
        if (next >= 0x80 && next <= 0x9F) return next == 0x9C ? end(i + 2) : cut();
      }
      if ((b & 0xC0) != 0x80) {
        string_utf8_due = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
        continue;
      }
      if (string_utf8_due > 0) {
        --string_utf8_due;
        continue;
      }
      if (b == 0x9C) return end(i + 1);
      if (b <= 0x9F) return cut();
      // A stray continuation byte: text gone wrong, still text.
    }
    KeepText(data, size);
    return Nothing(size);
  }

  // The first form of data[0..size); size is at least 1.
  Step One(const uint8_t* data, size_t size) {
    if (skip == Skip::kControl) return SkipControl(data, size);
    if (skip == Skip::kString) return SkipString(data, size);
    uint8_t b = data[0];
    bool was_cr = after_cr;
    after_cr = false;
    if (b == kEsc) return Escape(data, size);
    if (b == '\r') {
      after_cr = true;
      return TextKey(1, platform::kKeyEnter);
    }
    if (b == '\n') return was_cr ? Nothing(1) : TextKey(1, platform::kKeyEnter);
    if (b == 0x7F || b == 0x08) return TextKey(1, platform::kKeyBackspace);
    if (b == 0) return Nothing(1);  // a zero character would read as an extended key
    if (b < 0x20) return TextKey(1, b);
    if (b < 0x80) return TextKey(1, b);
    uint8_t c1 = 0;
    size_t c1_len = C1At(data, size, c1);
    if (c1_len == static_cast<size_t>(-1)) return NeedMore();
    if (c1_len > 0) return C1(data, size, c1, c1_len);
    return Text(data, size);
  }

  // The length of the longest own form that the bytes at pos start with; 0 for none.
  // partial: the bytes from pos are the start of a longer own form.
  size_t Match(size_t pos, Key& key, bool& partial) const {
    size_t best = 0;
    partial = false;
    std::string_view rest(held.data() + pos, held.size() - pos);
    for (const KeySequence& s : forms) {
      if (rest.size() < s.bytes.size()) {
        partial = partial || std::string_view(s.bytes).substr(0, rest.size()) == rest;
      } else if (s.bytes.size() > best && rest.substr(0, s.bytes.size()) == s.bytes) {
        best = s.bytes.size();
        key = s.key;
      }
    }
    return best;
  }

  void EndPaste(std::vector<InputEvent>& out) {
    in_paste = false;
    paste_bytes = 0;
    out.push_back({InputEvent::kPasteEnd, {}});
  }

  void Take(const Step& r, std::vector<InputEvent>& out) {
    switch (r.what) {
      case Decoded::kKey:
        // A paste holds text alone: a sequence in it (ESC[31m, an arrow) is dropped whole.
        if (!(in_paste && r.sequence)) out.push_back({InputEvent::kKey, r.key});
        break;
      case Decoded::kReply:
        if (!answers.fenced && (asked_us < 0 || now - asked_us < kRepliesDueUs)) {
          TakeAnswer(r.form->action, r.text, answers);
        }
        out.push_back({InputEvent::kReply, {}});
        break;
      case Decoded::kPasteStart:
        if (!in_paste) {
          in_paste = true;
          paste_bytes = 0;
          out.push_back({InputEvent::kPasteStart, {}});
        }
        break;
      case Decoded::kPasteEnd:
        if (in_paste) EndPaste(out);
        break;
      default:
        break;
    }
    if (in_paste) {
      paste_bytes += r.used;
      if (paste_bytes > kPasteMaxBytes) EndPaste(out);
    }
  }

  void Drain(std::vector<InputEvent>& out) {
    size_t pos = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(held.data());
    while (pos < held.size()) {
      Key key;
      bool partial = false;
      // Not in the rest of a sequence being dropped.
      if (skip == Skip::kNone && (bytes[pos] == kEsc || bytes[pos] == 0x7F || bytes[pos] == 0x08)) {
        if (size_t n = Match(pos, key, partial)) {
          after_cr = false;
          Step s = KeyOf(n, key.ch, key.scan);
          s.sequence = n > 1;
          Take(s, out);
          pos += n;
          continue;
        }
        if (partial) break;  // the start of one of the terminal's own forms: wait for more
      }
      Step r = One(bytes + pos, held.size() - pos);
      if (r.what == Decoded::kNeedMore) break;
      if (r.begun != static_cast<size_t>(-1) && skip != Skip::kNone) {
        skip_start = consumed + static_cast<int64_t>(pos + r.begun);
      }
      Take(r, out);
      pos += r.used;
    }
    held.erase(0, pos);
    consumed += static_cast<int64_t>(pos);
  }

  // What is held is the start of a terminal's reply, no person's typing: a control
  // sequence with its parameters begun.
  bool HoldingReply() const {
    if (skip != Skip::kNone || held.empty()) return false;
    const auto* d = reinterpret_cast<const uint8_t*>(held.data());
    size_t intro = 0;
    Introducer kind = Introducer::kNone;
    uint8_t c1 = 0;
    if (d[0] == kEsc && held.size() >= 2) {
      kind = IntroducerOf(d[1]);
      intro = 2;
    } else if (size_t n = C1At(d, held.size(), c1); n > 0 && n != static_cast<size_t>(-1)) {
      kind = IntroducerOfC1(c1);
      intro = n;
    }
    if (kind != Introducer::kCsi || held.size() <= intro) return false;
    return d[intro] >= '0' && d[intro] <= '?';
  }

  // What is held is half a character: it waits for a byte that cannot continue it.
  bool HoldingCharacter() const {
    if (skip != Skip::kNone || held.empty()) return false;
    const auto* d = reinterpret_cast<const uint8_t*>(held.data());
    if (d[0] < 0x80) return false;
    uint8_t c1 = 0;
    size_t c1_len = C1At(d, held.size(), c1);
    if (c1_len == static_cast<size_t>(-1)) return true;  // U+0080-U+00BF or a C1 control
    if (c1_len != 0) return false;
    return CharAt(d, held.size()).status == Char::kNeedMore;
  }

  int64_t SequenceStart() const {
    if (skip != Skip::kNone) return skip_start;
    return HoldingReply() ? consumed : -1;
  }

  // Gives up on an unfinished sequence whose rest never came.
  void EndSequence() {
    if (skip == Skip::kNone && !HoldingReply()) return;
    skip = Skip::kNone;
    consumed += static_cast<int64_t>(held.size());
    held.clear();
  }

  // The terminal was quiet past the ESC wait.
  void Expire(std::vector<InputEvent>& out) {
    if (held.empty() || HoldingReply() || HoldingCharacter()) return;
    bool esc = held[0] == static_cast<char>(kEsc);
    bool lone = held.size() == 1 || (held.size() == 2 && held[1] == static_cast<char>(kEsc));
    skip = Skip::kNone;  // a bare ESC ends a string it stands in, and is the key
    consumed += static_cast<int64_t>(held.size());
    held.clear();
    if (!esc || !lone) return;  // an unfinished sequence or an Alt chord: dropped
    if (in_paste) {
      EndPaste(out);  // an ESC alone ends a paste whose end mark is lost
      return;
    }
    out.push_back({InputEvent::kKey, Key{platform::kKeyEsc, 0}});
  }

  int64_t EscWait() const { return RepliesDue(now) ? kEscWaitRepliesDueUs : kEscWaitUs; }

  // Keeps the deadlines of what the bytes just read leave open.
  void Track(size_t size) {
    int64_t start = SequenceStart();
    if (start >= 0 && start != sequence_start) {
      sequence_start = start;
      sequence_began = now;
      sequence_wait = RepliesDue(now) ? kReplyWaitUs : kSequenceWaitUs;
      sequence_deadline = now + sequence_wait;
    } else if (start >= 0 && size > kTypedBytes) {
      sequence_deadline = std::max(sequence_deadline, now + sequence_wait);
    }
    // A string no answer begins as waits no longer while answers are due than otherwise.
    if (start >= 0 && skip == Skip::kString && string_form == StringForm::kNoReply &&
        sequence_wait > kSequenceWaitUs) {
      sequence_wait = kSequenceWaitUs;
      sequence_deadline = std::min(sequence_deadline, sequence_began + kSequenceWaitUs);
    }
    if (!held.empty()) esc_deadline = now + EscWait();
  }

  bool WaitsForEsc() const { return !held.empty() && !HoldingReply() && !HoldingCharacter(); }

  void Settle(int64_t t, std::vector<InputEvent>& out) {
    now = std::max(now, t);
    if (SequenceStart() >= 0 && now >= sequence_deadline) EndSequence();
    if (in_paste && now - last_input >= kPasteQuietUs) {
      held.clear();
      skip = Skip::kNone;
      EndPaste(out);
    }
    if (WaitsForEsc() && now >= esc_deadline) {
      Expire(out);
      Drain(out);
    }
  }
};

InputText InputTextOf(const char* codeset) {
  auto is = [&](const char* name) { return codeset != nullptr && strcasecmp(codeset, name) == 0; };
  if (is("UTF-8") || is("utf8")) return InputText::kUtf8;
  if (is("IBM437") || is("CP437")) return InputText::kCp437;
  if (codeset == nullptr || *codeset == '\0' || is("ANSI_X3.4-1968") || is("ASCII") ||
      is("US-ASCII")) {
    return InputText::kAscii;
  }
  return InputText::kLocale;
}

InputReader::InputReader(InputText text, const char* codeset) : impl_(std::make_unique<Impl>()) {
  impl_->text = text;
  if (text == InputText::kLocale) {
    if (codeset != nullptr) impl_->cd = iconv_open("WCHAR_T", codeset);
    if (impl_->cd == reinterpret_cast<iconv_t>(-1)) impl_->text = InputText::kAscii;
  }
}
InputReader::~InputReader() = default;
InputReader::InputReader(InputReader&&) noexcept = default;
InputReader& InputReader::operator=(InputReader&&) noexcept = default;

void InputReader::AddForms(const std::vector<KeySequence>& forms) {
  for (const KeySequence& s : forms) {
    bool esc_form = s.bytes.size() >= 2 && s.bytes[0] == static_cast<char>(kEsc);
    bool byte_form = s.bytes.size() == 1 && (s.bytes[0] == 0x7F || s.bytes[0] == 0x08);
    if (esc_form || byte_form) impl_->forms.push_back(s);
  }
}

void InputReader::Asked(int64_t now_us) {
  impl_->now = std::max(impl_->now, now_us);
  impl_->asked_us = now_us;
}

void InputReader::Feed(const uint8_t* data, size_t size, int64_t now_us,
                       std::vector<InputEvent>& out) {
  Impl& m = *impl_;
  m.Settle(now_us, out);
  if (size == 0) return;
  if (m.SequenceStart() >= 0) {
    // A string with no text yet that these bytes would make no answer ends before them
    // once the wait for anything else is up: they were typed after it.
    bool typed_after = m.skip == Skip::kString && m.string_form == StringForm::kUnread &&
                       !BeginsAnswer(data[0]) && m.now >= m.sequence_began + kSequenceWaitUs;
    if (typed_after) m.EndSequence();
  }
  m.last_input = m.now;
  m.held.append(reinterpret_cast<const char*>(data), size);
  m.Drain(out);
  m.Track(size);
}

void InputReader::Settle(int64_t now_us, std::vector<InputEvent>& out) {
  impl_->Settle(now_us, out);
}

int64_t InputReader::HeldUntil() const {
  const Impl& m = *impl_;
  int64_t until = kNever;
  if (m.WaitsForEsc()) until = std::min(until, m.esc_deadline);
  if (m.SequenceStart() >= 0) until = std::min(until, m.sequence_deadline);
  if (m.in_paste) until = std::min(until, m.last_input + kPasteQuietUs);
  return until;
}

const TerminalAnswers& InputReader::Answers() const {
  return impl_->answers;
}

bool InputReader::RepliesDue(int64_t now_us) const {
  return impl_->RepliesDue(now_us);
}

bool InputReader::Fenced() const {
  return impl_->answers.fenced;
}

void InputReader::Feed(const uint8_t* data, size_t size, int64_t now_us, std::vector<Key>& keys) {
  std::vector<InputEvent> events;
  Feed(data, size, now_us, events);
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::kKey) keys.push_back(e.key);
  }
}

void InputReader::Settle(int64_t now_us, std::vector<Key>& keys) {
  std::vector<InputEvent> events;
  Settle(now_us, events);
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::kKey) keys.push_back(e.key);
  }
}

std::vector<Key> KeysOf(const std::vector<InputEvent>& events) {
  std::vector<Key> keys;
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::kKey) keys.push_back(e.key);
  }
  return keys;
}

}  // namespace terminal
