// The input reader's state machine, for its two halves: the automaton that reads one
// form at a time (input_automaton.cpp) and the reading over time (input_reader.cpp).
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/input_forms.h"
#include "hosts/terminal/input_reader.h"

namespace terminal {

namespace reading {

// A control sequence this long is no key: it is dropped, also what of it is still to come.
inline constexpr size_t kMaxSequence = 256;
// Parameters an SS3 key may carry (a modifier) before it is no key.
inline constexpr size_t kMaxSs3Parameters = 16;
// A string longer than this is no answer of ours: dropped as it comes.
inline constexpr size_t kMaxReply = 1024;
// How long a lone ESC waits for the rest of a sequence before it is the ESC key.
inline constexpr int64_t kEscWaitUs = 30'000;
// While answers to the queries may still come, a lone ESC waits this long, in case it
// starts one.
inline constexpr int64_t kEscWaitRepliesDueUs = 300'000;
// In doorway mode a NUL waits this long for its scan code: alone it is no key, so a slow
// link costs nothing, while a scan code read apart from it would be typed as a letter.
inline constexpr int64_t kDoorwayPairWaitUs = 300'000;
// An unfinished sequence that may be a terminal's reply (a string, a control sequence
// with its parameters begun) swallows what may belong to it until it ends, until a byte
// that cannot belong comes (that byte acts: Enter, ESC), or until this long after it
// began; then what follows is read afresh. Typing does not put that off; a read of more
// than one character's bytes, which is no typing, does.
inline constexpr int64_t kSequenceWaitUs = 100'000;
// The same for one that began while answers were due: a slow link may bring the rest late.
inline constexpr int64_t kReplyWaitUs = 3'000'000;
// The most bytes a typed key brings inside a string: one character.
inline constexpr size_t kTypedBytes = 4;
// After this the queries count as unanswered for good.
inline constexpr int64_t kRepliesDueUs = 4'000'000;
// A paste silent this long, or this long, lost its end mark: it ends, so ESC works again.
inline constexpr int64_t kPasteQuietUs = 2'000'000;
inline constexpr size_t kPasteMaxBytes = 1 << 20;

inline constexpr uint8_t kCan = 0x18, kSub = 0x1A;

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
inline bool BeginsAnswer(uint8_t b) {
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

inline Step Make(Decoded what, size_t used, Key key = {}) {
  Step s;
  s.what = what;
  s.used = used;
  s.key = key;
  return s;
}
inline Step KeyOf(size_t used, uint8_t ch, uint8_t scan = 0) {
  Step s = Make(Decoded::kKey, used, Key{ch, scan});
  s.sequence = true;
  return s;
}
// Text, or a control key's own byte (CR, Tab, Backspace, Ctrl and a letter).
inline Step TextKey(size_t used, uint8_t ch) {
  return Make(Decoded::kKey, used, Key{ch, 0});
}
inline Step Nothing(size_t used) {
  return Make(Decoded::kNothing, used);
}
inline Step NeedMore() {
  return Make(Decoded::kNeedMore, 0);
}
inline Step Shifted(Step s, size_t by) {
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

}  // namespace reading

using namespace reading;

struct InputReader::Impl {
  InputText text = InputText::kUtf8;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::vector<KeySequence> forms;  // the terminal's own, from its entry or a door's caller
  bool door = false;               // a door's caller (SetCaller)
  CallerTerminal caller = CallerTerminal::kSilent;
  bool doorway = false;  // NUL and a scan code is an extended key (SetDoorway)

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

  ~Impl();
  bool RepliesDue(int64_t t) const;
  // The character at data[0] (a byte of 0x80 or more) in the terminal's character set.
  Char CharAt(const uint8_t* data, size_t size) const;
  // The C1 control that data[0..) begins with, and its length: 0 when there is none;
  // npos when more bytes are needed to tell.
  size_t C1At(const uint8_t* data, size_t size, uint8_t& c1) const;
  // Text of 0x80 and more, as the PC character it shows; no character is ever a key.
  Step Text(const uint8_t* data, size_t size) const;
  // The length of the character or byte at data[0] (for an Alt chord): 0 when more is due.
  size_t CharLength(const uint8_t* data, size_t size) const;
  Step Csi(const uint8_t* data, size_t size, size_t intro);
  // SS3 x: the application-mode cursor keys, F3 and the keypad. x is at data[intro].
  Step Ss3(const uint8_t* data, size_t size, size_t intro);
  // introducer: the byte after ESC, or the C1 control less 0x40.
  Step BeginString(size_t intro, uint8_t introducer);
  Step C1(const uint8_t* data, size_t size, uint8_t c1, size_t c1_len);
  Step Escape(const uint8_t* data, size_t size);
  // The rest of a control sequence too long to hold: up to its final byte.
  Step SkipControl(const uint8_t* data, size_t size);
  void KeepText(const uint8_t* data, size_t n);
  // The string's end: an answer when its text is one.
  Step EndString(size_t used);
  // The rest of a string. Text belongs to it (a title may hold any character); it ends at
  // BEL, at ST (ESC \, or the C1 control), at CAN or SUB, and before any other control.
  Step SkipString(const uint8_t* data, size_t size);
  // The first form of data[0..size); size is at least 1.
  Step One(const uint8_t* data, size_t size);
  // The length of the longest own form that the bytes at pos start with; 0 for none.
  // partial: the bytes from pos are the start of a longer own form.
  size_t Match(size_t pos, Key& key, bool& partial) const;
  void EndPaste(std::vector<InputEvent>& out);
  void Take(const Step& r, std::vector<InputEvent>& out);
  void Drain(std::vector<InputEvent>& out);
  // What is held is the start of a terminal's reply, no person's typing: a control
  // sequence with its parameters begun.
  bool HoldingReply() const;
  // What is held is half a character: it waits for a byte that cannot continue it.
  bool HoldingCharacter() const;
  int64_t SequenceStart() const;
  // Gives up on an unfinished sequence whose rest never came.
  void EndSequence();
  // The terminal was quiet past the ESC wait.
  void Expire(std::vector<InputEvent>& out);
  int64_t EscWait() const;
  // Keeps the deadlines of what the bytes just read leave open.
  void Track(size_t size);
  bool WaitsForEsc() const;
  void Settle(int64_t t, std::vector<InputEvent>& out);
};

}  // namespace terminal
