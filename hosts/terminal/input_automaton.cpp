// The automaton: one form of the terminal's bytes at a time, text in the terminal's
// character set, sequences looked up in the table of forms.
#include "hosts/terminal/input_reader_impl.h"

#include <cerrno>

#include "hosts/terminal/escape_sequences.h"
#include "platform/charset/cp437.h"
#include "platform/pc.h"

namespace terminal {

// The character at data[0] (a byte of 0x80 or more) in the terminal's character set.
Char InputReader::Impl::CharAt(const uint8_t* data, size_t size) const {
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
size_t InputReader::Impl::C1At(const uint8_t* data, size_t size, uint8_t& c1) const {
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
Step InputReader::Impl::Text(const uint8_t* data, size_t size) const {
  Char c = CharAt(data, size);
  if (c.status == Char::kNeedMore) return NeedMore();
  if (c.status == Char::kInvalid) return Nothing(c.used);
  if (text == InputText::kCp437) return TextKey(1, data[0]);
  int code = platform::UnicodeToCp437(c.ch);
  if (code < 0x20 || code == 0x7F) return Nothing(c.used);
  return TextKey(c.used, static_cast<uint8_t>(code));
}

// The length of the character or byte at data[0] (for an Alt chord): 0 when more is due.
size_t InputReader::Impl::CharLength(const uint8_t* data, size_t size) const {
  if (data[0] < 0x80) return 1;
  Char c = CharAt(data, size);
  return c.status == Char::kNeedMore ? 0 : c.used;
}

Step InputReader::Impl::Csi(const uint8_t* data, size_t size, size_t intro) {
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
        return KeyOf(used, 0, platform::kScanF3);
      }
      if (count == 2 && lead == 0) {  // the report a door asks for
        Step s = Nothing(used);
        s.what = Decoded::kReply;
        s.form = form;
        s.text = std::string_view(reinterpret_cast<const char*>(data) + intro, used - intro);
        return s;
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
Step InputReader::Impl::Ss3(const uint8_t* data, size_t size, size_t intro) {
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
Step InputReader::Impl::BeginString(size_t intro, uint8_t introducer) {
  skip = Skip::kString;
  string_utf8_due = 0;
  string_kind = static_cast<char>(introducer);
  string_text.clear();
  string_long = false;
  string_form = introducer == ']' || introducer == 'P' ? StringForm::kUnread : StringForm::kNoReply;
  Step r = Nothing(intro);
  r.begun = 0;
  return r;
}

Step InputReader::Impl::C1(const uint8_t* data, size_t size, uint8_t c1, size_t c1_len) {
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

Step InputReader::Impl::Escape(const uint8_t* data, size_t size) {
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
    Introducer after = IntroducerOf(data[2]);
    if (after != Introducer::kCsi && after != Introducer::kSs3 && after != Introducer::kString) {
      return KeyOf(2, platform::kKeyEsc);
    }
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
Step InputReader::Impl::SkipControl(const uint8_t* data, size_t size) {
  ControlScan scan = ScanControlSequence(data, size, 0, size);
  if (scan.result == ControlScan::kMore) return Nothing(size);
  skip = Skip::kNone;
  if (scan.result == ControlScan::kFinal) return Nothing(scan.at + 1);
  if (data[scan.at] == kCan || data[scan.at] == kSub) return Nothing(scan.at + 1);
  // A byte that cannot belong: it acts.
  return scan.at > 0 ? Nothing(scan.at) : One(data, size);
}

void InputReader::Impl::KeepText(const uint8_t* data, size_t n) {
  if (string_form != StringForm::kMaybeReply || string_long) return;
  if (string_text.size() + n > kMaxReply) {
    string_long = true;
    string_text.clear();
    return;
  }
  string_text.append(reinterpret_cast<const char*>(data), n);
}

// The string's end: an answer when its text is one.
Step InputReader::Impl::EndString(size_t used) {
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
Step InputReader::Impl::SkipString(const uint8_t* data, size_t size) {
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
Step InputReader::Impl::One(const uint8_t* data, size_t size) {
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
  if (b == 0) {
    // Doorway mode: the PC's own extended key, where it is one the form has (Alt chords
    // and the other function keys are none, as in the other forms); SyncTERM ends a line
    // with CR LF where telnet is not binary, never CR NUL. Otherwise telnet's CR NUL, or
    // padding: a zero character would read as an extended key.
    if (!doorway) return Nothing(1);
    if (size < 2) return NeedMore();
    return TableHasScan(data[1]) ? KeyOf(2, 0, data[1]) : Nothing(2);
  }
  if (b < 0x20) return TextKey(1, b);
  if (b < 0x80) return TextKey(1, b);
  uint8_t c1 = 0;
  size_t c1_len = C1At(data, size, c1);
  if (c1_len == static_cast<size_t>(-1)) return NeedMore();
  if (c1_len > 0) return C1(data, size, c1, c1_len);
  return Text(data, size);
}

}  // namespace terminal
