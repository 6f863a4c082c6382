#include "hosts/terminal/key_decoder.h"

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

// A UTF-8 character, as the PC character it shows.
DecodeResult DecodeUtf8Text(const uint8_t* data, size_t size) {
  platform::Utf8Char c = platform::DecodeUtf8(data, size);
  if (c.status == platform::Utf8Char::kTruncated) return NeedMore();
  if (c.status == platform::Utf8Char::kInvalid) return Nothing(c.used);
  return FromUnicode(c.used, c.ch);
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

// The C1 control that data[0..) begins with in this locale mode, and its length: in UTF-8
// the character U+0080-U+009F, or a byte 0x80-0x9F no character holds; in Latin-1 the byte;
// in code page 437 none (those bytes are letters). 0 when there is none; npos when more
// bytes are needed to tell.
size_t C1At(const uint8_t* data, size_t size, const DecoderState& state, uint8_t& c1) {
  if (state.cp437 && !state.utf8) return 0;
  uint8_t b = data[0];
  if (b >= 0x80 && b <= 0x9F) {
    c1 = b;
    return 1;
  }
  if (state.utf8 && b == 0xC2) {
    if (size < 2) return static_cast<size_t>(-1);
    if (data[1] >= 0x80 && data[1] <= 0x9F) {
      c1 = data[1];
      return 2;
    }
  }
  return 0;
}

// A control sequence: cursor and editing keys, paste marks; everything else is swallowed.
// The parameters start at data[intro].
DecodeResult DecodeCsi(const uint8_t* data, size_t size, size_t intro, DecoderState& state) {
  const bool esc_form = data[0] == kEsc;
  if (size <= intro) return NeedMore();
  if (data[intro] == '[') {  // Linux console function keys: ESC [ [ A..E
    if (size <= intro + 1) return NeedMore();
    if (data[intro + 1] == 'C') return KeyOf(intro + 2, 0, platform::kScanF3);
    uint8_t b = data[intro + 1];
    return b >= 0x40 && b <= 0x7E ? Nothing(intro + 2) : Nothing(intro + 1);
  }
  if (data[intro] == 'M') {  // a classic mouse report: three raw bytes follow
    return size < intro + 4 ? NeedMore() : Nothing(intro + 4);
  }
  bool private_form = data[intro] >= '<' && data[intro] <= '?';
  ControlScan body = ScanControlSequence(data, size, intro, kMaxSequence);
  if (body.result == ControlScan::kMore) {
    if (body.at < kMaxSequence) return NeedMore();
    // Too long to be a key: what is here is dropped, the rest as it comes.
    state.skip = Skip::kControl;
    DecodeResult r = Nothing(body.at);
    r.begun = 0;
    return r;
  }
  size_t i = body.at;
  if (body.result == ControlScan::kAborted) {
    // A byte that cannot belong: the sequence ends before it and it acts. Right after
    // the introducer it was ESC and '[' typed.
    return i == intro && esc_form ? KeyOf(1, platform::kKeyEsc) : Nothing(i);
  }
  size_t used = i + 1;
  uint8_t final = data[i];
  // Replies and reports, and malformed sequences: no key.
  if (private_form || body.intermediate || body.malformed) return Nothing(used);

  int params[4] = {-1, -1, -1, -1};
  int count = 0;
  bool colon = false;
  for (size_t j = intro; j < i; ++j) {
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

// SS3 x: the application-mode cursor keys and F1-F4. The byte x is at data[intro].
DecodeResult DecodeSs3(const uint8_t* data, size_t size, size_t intro, DecoderState& state) {
  const bool esc_form = data[0] == kEsc;
  size_t i = intro;
  for (;; ++i) {
    if (i >= intro + kMaxSs3Parameters) {
      state.skip = Skip::kControl;
      DecodeResult r = Nothing(i);
      r.begun = 0;
      return r;
    }
    if (i >= size) return NeedMore();
    if (data[i] >= 0x30 && data[i] <= 0x3F) continue;
    break;
  }
  uint8_t final = data[i];
  if (final < 0x40 || final > 0x7E) {
    return i == intro && esc_form ? KeyOf(1, platform::kKeyEsc) : Nothing(i);
  }
  size_t used = i + 1;
  if (final == 'R') return KeyOf(used, 0, platform::kScanF3);
  uint8_t scan = CursorKeyScan(final);
  return scan != 0 ? KeyOf(used, 0, scan) : Nothing(used);
}

// introducer: the byte after ESC, or the C1 control less 0x40.
DecodeResult BeginString(size_t intro, uint8_t introducer, DecoderState& state) {
  state.skip = Skip::kString;
  state.string_utf8_due = 0;
  state.string_form =
      introducer == ']' || introducer == 'P' ? StringForm::kUnread : StringForm::kNoReply;
  DecodeResult r = Nothing(intro);
  r.begun = 0;
  return r;
}

// A sequence introduced by a C1 control of c1_len bytes.
DecodeResult DecodeC1(const uint8_t* data, size_t size, uint8_t c1, size_t c1_len,
                      DecoderState& state) {
  switch (IntroducerOfC1(c1)) {
    case Introducer::kCsi:
      return DecodeCsi(data, size, c1_len, state);
    case Introducer::kSs3:
      return DecodeSs3(data, size, c1_len, state);
    case Introducer::kString:
      return BeginString(c1_len, static_cast<uint8_t>(c1 - 0x40), state);
    default:
      return Nothing(c1_len);  // other C1 controls, and a string terminator on its own
  }
}

DecodeResult DecodeEscape(const uint8_t* data, size_t size, DecoderState& state) {
  if (size < 2) return NeedMore();
  switch (IntroducerOf(data[1])) {
    case Introducer::kCsi:
      return DecodeCsi(data, size, 2, state);
    case Introducer::kSs3:
      return DecodeSs3(data, size, 2, state);
    case Introducer::kString:
      return BeginString(2, data[1], state);
    default:
      return KeyOf(1, platform::kKeyEsc);  // ESC, then the next byte on its own (Alt+key)
  }
}

DecodeResult DecodeOne(const uint8_t* data, size_t size, DecoderState& state);

// The rest of a control sequence too long to hold: parameters and intermediates up to its
// final byte.
DecodeResult SkipControl(const uint8_t* data, size_t size, DecoderState& state) {
  ControlScan scan = ScanControlSequence(data, size, 0, size);
  if (scan.result == ControlScan::kMore) return Nothing(size);
  state.skip = Skip::kNone;
  if (scan.result == ControlScan::kFinal) return Nothing(scan.at + 1);
  // A byte that cannot belong: it acts.
  return scan.at > 0 ? Nothing(scan.at) : DecodeOne(data, size, state);
}

// The rest of a string. Text belongs to it (a title may hold any character); it ends at
// BEL, at ST (ESC \, or the C1 control), at CAN or SUB, and before any other control.
DecodeResult SkipString(const uint8_t* data, size_t size, DecoderState& state) {
  size_t i = 0;
  auto end = [&](size_t used) {
    state.skip = Skip::kNone;
    return Nothing(used);
  };
  auto cut = [&]() {  // before data[i], which then acts
    state.skip = Skip::kNone;
    return i > 0 ? Nothing(i) : DecodeOne(data, size, state);
  };
  for (; i < size; ++i) {
    uint8_t b = data[i];
    if (state.string_form == StringForm::kUnread) {
      state.string_form = BeginsAnswer(b) ? StringForm::kMaybeReply : StringForm::kNoReply;
    }
    if (b < 0x80) {
      StringStep step = StepString(data + i, size - i);
      switch (step.kind) {
        case StringStep::kText:
          state.string_utf8_due = 0;
          continue;
        case StringStep::kEnded:
          return end(i + step.length);
        case StringStep::kNeedMore:
          return i > 0 ? Nothing(i) : NeedMore();
        case StringStep::kCut:
          return cut();  // what it cut at is read afresh
      }
    }
    if (state.cp437 && !state.utf8) continue;
    if (!state.utf8) {
      if (b >= 0xA0) continue;
      if (b == 0x9C) return end(i + 1);
      return cut();  // another C1 control
    }
    // UTF-8: a C1 control is U+0080-U+009F or a byte 0x80-0x9F that no character holds.
    if (b == 0xC2) {
      if (i + 1 >= size) return i > 0 ? Nothing(i) : NeedMore();
      uint8_t next = data[i + 1];
      if (next >= 0x80 && next <= 0x9F) return next == 0x9C ? end(i + 2) : cut();
    }
    if ((b & 0xC0) != 0x80) {
      state.string_utf8_due = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
      continue;
    }
    if (state.string_utf8_due > 0) {
      --state.string_utf8_due;
      continue;
    }
    if (b == 0x9C) return end(i + 1);
    if (b <= 0x9F) return cut();
    // A stray continuation byte: text gone wrong, still text.
  }
  return Nothing(size);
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

DecodeResult DecodeOne(const uint8_t* data, size_t size, DecoderState& state) {
  if (state.skip == Skip::kControl) return SkipControl(data, size, state);
  if (state.skip == Skip::kString) return SkipString(data, size, state);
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
  uint8_t c1 = 0;
  size_t c1_len = C1At(data, size, state, c1);
  if (c1_len == static_cast<size_t>(-1)) return NeedMore();
  if (c1_len > 0) {
    // Pasted text holds no controls; outside a paste a C1 control is the sequence it
    // introduces, as its ESC form would be.
    return state.in_paste ? Nothing(c1_len) : DecodeC1(data, size, c1, c1_len, state);
  }
  if (!state.utf8 && state.cp437) return KeyOf(1, b);
  if (!state.utf8) return FromUnicode(1, b);
  return DecodeUtf8Text(data, size);
}

}  // namespace

DecodeResult DecodeKey(const uint8_t* data, size_t size, DecoderState& state) {
  return DecodeOne(data, size, state);
}

void KeyReader::Feed(const uint8_t* data, size_t size, std::vector<Key>& out) {
  held_.append(reinterpret_cast<const char*>(data), size);
  Drain(out);
}

void KeyReader::AddSequences(const std::vector<KeySequence>& sequences) {
  for (const KeySequence& s : sequences) {
    if (s.bytes.size() >= 2 && s.bytes[0] == static_cast<char>(kEsc)) sequences_.push_back(s);
  }
}

size_t KeyReader::Match(size_t pos, Key& key, bool& partial) const {
  size_t best = 0;
  partial = false;
  std::string_view rest(held_.data() + pos, held_.size() - pos);
  for (const KeySequence& s : sequences_) {
    if (rest.size() < s.bytes.size()) {
      partial = partial || std::string_view(s.bytes).substr(0, rest.size()) == rest;
    } else if (s.bytes.size() > best && rest.substr(0, s.bytes.size()) == s.bytes) {
      best = s.bytes.size();
      key = s.key;
    }
  }
  return best;
}

void KeyReader::Drain(std::vector<Key>& out) {
  size_t pos = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(held_.data());
  while (pos < held_.size()) {
    Key key;
    bool partial = false;
    // Not inside a paste, nor in the rest of a sequence being dropped.
    if (!state_.in_paste && state_.skip == Skip::kNone && bytes[pos] == kEsc) {
      if (size_t n = Match(pos, key, partial)) {
        state_.after_cr = false;
        out.push_back(key);
        pos += n;
        continue;
      }
      if (partial) break;  // the start of one of the terminal's own forms: wait for more
    }
    DecodeResult r = DecodeKey(bytes + pos, held_.size() - pos, state_);
    if (r.what == Decoded::kNeedMore) break;
    if (r.begun != static_cast<size_t>(-1) && state_.skip != Skip::kNone) {
      skip_start_ = consumed_ + static_cast<int64_t>(pos + r.begun);
    }
    if (r.what == Decoded::kKey) out.push_back(r.key);
    pos += r.used;
  }
  held_.erase(0, pos);
  consumed_ += static_cast<int64_t>(pos);
}

bool KeyReader::HoldingReply() const {
  if (state_.in_paste || state_.skip != Skip::kNone || held_.empty()) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(held_.data());
  size_t intro = 0;
  Introducer kind = Introducer::kNone;
  uint8_t c1 = 0;
  if (d[0] == kEsc && held_.size() >= 2) {
    kind = IntroducerOf(d[1]);
    intro = 2;
  } else if (size_t n = C1At(d, held_.size(), state_, c1); n > 0 && n != static_cast<size_t>(-1)) {
    kind = IntroducerOfC1(c1);
    intro = n;
  }
  if (kind != Introducer::kCsi || held_.size() <= intro) return false;
  return d[intro] >= '0' && d[intro] <= '?';
}

bool KeyReader::InStringNoAnswer() const {
  return state_.skip == Skip::kString && state_.string_form == StringForm::kNoReply;
}

bool KeyReader::StringAwaitsText() const {
  return state_.skip == Skip::kString && state_.string_form == StringForm::kUnread;
}

int64_t KeyReader::SequenceStart() const {
  if (state_.skip != Skip::kNone) return skip_start_;
  return HoldingReply() ? consumed_ : -1;
}

void KeyReader::EndSequence() {
  if (state_.skip == Skip::kNone && !HoldingReply()) return;
  state_.skip = Skip::kNone;
  consumed_ += static_cast<int64_t>(held_.size());
  held_.clear();
}

void KeyReader::Expire(std::vector<Key>& out) {
  if (HoldingReply()) return;
  while (!held_.empty()) {
    if (held_[0] != static_cast<char>(kEsc) || state_.in_paste) {
      // Half a character, or half an end-of-paste mark.
      consumed_ += static_cast<int64_t>(held_.size());
      held_.clear();
      return;
    }
    state_.skip = Skip::kNone;  // a bare ESC ends a string it stands in
    out.push_back(Key{platform::kKeyEsc, 0});
    held_.erase(0, 1);
    ++consumed_;
    // What followed the ESC was typed; it cannot start a sequence without an ESC.
    Drain(out);
  }
}

}  // namespace terminal
