#include "hosts/terminal/key_decoder.h"

#include <cstring>

#include "platform/charset/cp437.h"
#include "platform/pc.h"

namespace terminal {

namespace {

constexpr uint8_t kEsc = 0x1B;  // the byte that opens a sequence
// Longest escape sequence we wait for before giving up on it.
constexpr size_t kMaxSequence = 256;
constexpr size_t kMaxString = 4096;

DecodeResult KeyOf(size_t used, uint8_t ch, uint8_t scan = 0) {
  return {Decoded::kKey, used, Key{ch, scan}};
}
DecodeResult Nothing(size_t used) {
  return {Decoded::kNothing, used, {}};
}
DecodeResult NeedMore() {
  return {Decoded::kNeedMore, 0, {}};
}

DecodeResult FromUnicode(size_t used, char32_t ch) {
  int code = platform::UnicodeToCp437(ch);
  if (code <= 0) return Nothing(used);
  return KeyOf(used, static_cast<uint8_t>(code));
}

DecodeResult DecodeUtf8(const uint8_t* data, size_t size) {
  uint8_t lead = data[0];
  size_t len;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return Nothing(1);  // a stray continuation byte or a byte UTF-8 never uses
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= size) return NeedMore();
    uint8_t b = data[i];
    if ((b & 0xC0) != 0x80) return Nothing(i);  // cut short: resume at this byte
    if (i == 1) {
      // Overlong forms, surrogates and code points past U+10FFFF.
      if ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b > 0x9F) || (lead == 0xF0 && b < 0x90) ||
          (lead == 0xF4 && b > 0x8F)) {
        return Nothing(1);
      }
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return FromUnicode(len, cp);
}

// The cursor key that a CSI or SS3 sequence ending in this byte stands for; 0 for none.
uint8_t CursorKeyScan(uint8_t final) {
  switch (final) {
    case 'A':
      return platform::kScanUp;
    case 'B':
      return platform::kScanDown;
    case 'C':
      return platform::kScanRight;
    case 'D':
      return platform::kScanLeft;
    case 'H':
      return platform::kScanHome;
    case 'F':
      return platform::kScanEnd;
    default:
      return 0;
  }
}

// ESC [ ... : cursor and editing keys, paste marks; everything else is swallowed.
DecodeResult DecodeCsi(const uint8_t* data, size_t size, DecoderState& state) {
  if (size < 3) return NeedMore();
  if (data[2] == '[') {  // Linux console function keys: ESC [ [ A..E
    if (size < 4) return NeedMore();
    if (data[3] == 'C') return KeyOf(4, 0, platform::kScanF3);
    return data[3] >= 0x40 && data[3] <= 0x7E ? Nothing(4) : Nothing(3);
  }
  if (data[2] == 'M') {  // a classic mouse report: three raw bytes follow
    return size < 6 ? NeedMore() : Nothing(6);
  }
  bool private_form = data[2] >= '<' && data[2] <= '?';
  bool intermediate = false;
  size_t i = 2;
  for (;; ++i) {
    if (i >= size) return i > kMaxSequence ? Nothing(i) : NeedMore();
    uint8_t b = data[i];
    if (b >= 0x30 && b <= 0x3F && !intermediate) continue;
    if (b >= 0x20 && b <= 0x2F) {
      intermediate = true;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) break;
    // Not a sequence after all: right after the introducer it was ESC and '[' typed.
    return i == 2 ? KeyOf(1, platform::kKeyEsc) : Nothing(i);
  }
  size_t used = i + 1;
  uint8_t final = data[i];
  if (private_form || intermediate) return Nothing(used);  // replies and mouse reports

  int params[4] = {-1, -1, -1, -1};
  int count = 0;
  bool colon = false;
  for (size_t j = 2; j < i; ++j) {
    uint8_t b = data[j];
    if (count == 0) count = 1;
    if (b == ';') {
      if (count < 4) ++count;
      colon = false;
    } else if (b == ':') {
      colon = true;  // sub-parameters are ignored
    } else if (b >= '0' && b <= '9' && !colon && count <= 4) {
      int& p = params[count - 1];
      p = p < 0 ? b - '0' : (p > 9999 ? p : p * 10 + (b - '0'));
    }
  }
  int first = params[0];
  bool plain = first <= 1;  // no parameters, or "1;modifier"

  if (uint8_t scan = CursorKeyScan(final)) {
    return plain ? KeyOf(used, 0, scan) : Nothing(used);
  }
  switch (final) {
    case 'R':
      // F3 with modifiers; a cursor position report has a row and a column instead.
      if (count == 0 || (count == 2 && first == 1 && params[1] >= 2 && params[1] <= 16)) {
        return KeyOf(used, 0, platform::kScanF3);
      }
      return Nothing(used);
    case '~':
      switch (first) {
        case 1:
        case 7:
          return KeyOf(used, 0, platform::kScanHome);
        case 4:
        case 8:
          return KeyOf(used, 0, platform::kScanEnd);
        case 2:
          return KeyOf(used, 0, platform::kScanIns);
        case 3:
          return KeyOf(used, 0, platform::kScanDel);
        case 13:
          return KeyOf(used, 0, platform::kScanF3);
        case 200:
          state.in_paste = true;
          return Nothing(used);
        default:
          return Nothing(used);
      }
    default:
      return Nothing(used);
  }
}

// ESC O x: the application-mode cursor keys and F1-F4.
DecodeResult DecodeSs3(const uint8_t* data, size_t size) {
  size_t i = 2;
  for (;; ++i) {
    if (i >= size) return NeedMore();
    if (data[i] >= 0x30 && data[i] <= 0x3F && i < 16) continue;
    break;
  }
  uint8_t final = data[i];
  if (final < 0x40 || final > 0x7E) return i == 2 ? KeyOf(1, platform::kKeyEsc) : Nothing(i);
  size_t used = i + 1;
  if (final == 'R') return KeyOf(used, 0, platform::kScanF3);
  uint8_t scan = CursorKeyScan(final);
  return scan != 0 ? KeyOf(used, 0, scan) : Nothing(used);
}

// ESC P / ] / X / ^ / _ : a string up to BEL or ESC \, never typed.
DecodeResult DecodeString(const uint8_t* data, size_t size) {
  for (size_t i = 2; i < size; ++i) {
    uint8_t b = data[i];
    if (b == 0x07 || b == 0x18 || b == 0x1A) return Nothing(i + 1);
    if (b == kEsc) {
      if (i + 1 >= size) return NeedMore();
      return data[i + 1] == '\\' ? Nothing(i + 2) : Nothing(i);
    }
  }
  return size > kMaxString ? Nothing(size) : NeedMore();
}

DecodeResult DecodeEscape(const uint8_t* data, size_t size, DecoderState& state) {
  if (size < 2) return NeedMore();
  switch (data[1]) {
    case '[':
      return DecodeCsi(data, size, state);
    case 'O':
      return DecodeSs3(data, size);
    case 'P':
    case ']':
    case 'X':
    case '^':
    case '_':
      return DecodeString(data, size);
    default:
      return KeyOf(1, platform::kKeyEsc);  // ESC, then the next byte on its own (Alt+key)
  }
}

DecodeResult DecodePaste(const uint8_t* data, size_t size, DecoderState& state) {
  static constexpr char kEnd[] = "\x1b[201~";
  constexpr size_t kEndLen = sizeof(kEnd) - 1;
  size_t n = size < kEndLen ? size : kEndLen;
  if (std::memcmp(data, kEnd, n) != 0) return Nothing(1);  // ESC in pasted text: dropped
  if (n < kEndLen) return NeedMore();
  state.in_paste = false;
  return Nothing(kEndLen);
}

}  // namespace

DecodeResult DecodeKey(const uint8_t* data, size_t size, DecoderState& state) {
  uint8_t b = data[0];
  bool after_cr = state.after_cr;
  state.after_cr = false;
  if (b == kEsc) {
    return state.in_paste ? DecodePaste(data, size, state) : DecodeEscape(data, size, state);
  }
  if (b == '\r') {
    state.after_cr = true;
    return KeyOf(1, platform::kKeyEnter);
  }
  if (b == '\n') return after_cr ? Nothing(1) : KeyOf(1, platform::kKeyEnter);
  if (b == 0x7F || b == 0x08) return KeyOf(1, platform::kKeyBackspace);
  if (b == 0) return Nothing(1);  // a zero character would read as an extended key
  if (b < 0x80) return KeyOf(1, b);
  if (!state.utf8 && state.cp437) return KeyOf(1, b);
  if (!state.utf8) return b < 0xA0 ? Nothing(1) : FromUnicode(1, b);
  DecodeResult r = DecodeUtf8(data, size);
  return r;
}

void KeyReader::Feed(const uint8_t* data, size_t size, std::vector<Key>& out) {
  held_.append(reinterpret_cast<const char*>(data), size);
  Drain(out);
}

void KeyReader::Drain(std::vector<Key>& out) {
  size_t pos = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(held_.data());
  while (pos < held_.size()) {
    DecodeResult r = DecodeKey(bytes + pos, held_.size() - pos, state_);
    if (r.what == Decoded::kNeedMore) break;
    if (r.what == Decoded::kKey) out.push_back(r.key);
    pos += r.used;
  }
  held_.erase(0, pos);
}

bool KeyReader::HoldingReply() const {
  if (held_.size() < 3 || held_[0] != static_cast<char>(kEsc) || state_.in_paste) return false;
  char kind = held_[1];
  if (kind == 'P' || kind == ']' || kind == 'X' || kind == '^' || kind == '_') return true;
  return kind == '[' && held_[2] >= '0' && held_[2] <= '?';
}

void KeyReader::Expire(std::vector<Key>& out) {
  if (HoldingReply()) return;
  while (!held_.empty()) {
    if (held_[0] != static_cast<char>(kEsc) || state_.in_paste) {
      held_.clear();  // half a character, or half an end-of-paste mark
      return;
    }
    out.push_back(Key{platform::kKeyEsc, 0});
    held_.erase(0, 1);
    // What followed the ESC was typed; it cannot start a sequence without an ESC.
    Drain(out);
  }
}

}  // namespace terminal
