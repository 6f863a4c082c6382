// Terminal input bytes to PC key codes: a pure decoder, and a small reader that holds an
// incomplete sequence between reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace terminal {

struct Key {
  uint8_t ch = 0;    // the character; 0 for an extended key
  uint8_t scan = 0;  // the scan code of an extended key
  friend bool operator==(const Key&, const Key&) = default;
};

// A terminal's own form of a key (from its terminfo entry), read before the built-in ones.
struct KeySequence {
  std::string bytes;
  Key key;
};

// The rest of a sequence that is dropped as it comes rather than held.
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

// What the decoder carries from one key to the next.
struct DecoderState {
  // Text is UTF-8 (a C1 control is U+0080-U+009F, or a byte 0x80-0x9F that no character
  // holds); otherwise one byte is one Latin-1 character (0x80-0x9F the C1 controls)...
  bool utf8 = true;
  // ...or, without UTF-8, one PC character: every byte is text, no byte is a C1 control.
  bool cp437 = false;
  bool in_paste = false;  // between the bracketed-paste start and end marks
  bool after_cr = false;  // the last byte was CR, so an LF now is the same line end
  Skip skip = Skip::kNone;
  // In a UTF-8 string: continuation bytes still due for its current character (a byte
  // 0x80-0x9F that none is due for is a C1 control).
  uint8_t string_utf8_due = 0;
  // Whether the string being dropped may be one of the answers the program asks for: an
  // OSC or DCS whose text begins with a digit or '>'. Unknown until its first byte.
  StringForm string_form = StringForm::kUnread;
};

enum class Decoded : uint8_t {
  kKey,       // a key, from `used` bytes
  kNothing,   // `used` bytes that give no key (a reply, an unknown sequence, bad UTF-8)
  kNeedMore,  // the bytes begin a sequence that is not complete yet
};

struct DecodeResult {
  Decoded what = Decoded::kNothing;
  size_t used = 0;
  Key key;
  // Where in the bytes given a sequence began that is still being dropped (state.skip);
  // npos when none began in these bytes.
  size_t begun = static_cast<size_t>(-1);
};

// Decodes the first key of data[0..size). size must be at least 1.
// A sequence that is not a key (a reply, a report, an unknown key) is dropped whole, also
// when it is too long to hold: its rest is dropped as it comes. It ends at its own end or
// at the first byte that cannot belong to it; that byte (Enter, ESC, any control) acts.
DecodeResult DecodeKey(const uint8_t* data, size_t size, DecoderState& state);

// Feeds reads through DecodeKey, keeping an incomplete tail for the next read.
class KeyReader {
 public:
  explicit KeyReader(bool utf8 = true, bool cp437 = false) {
    state_.utf8 = utf8;
    state_.cp437 = cp437 && !utf8;
  }

  // Reads these forms too, before the built-in ones; the longest that matches wins.
  void AddSequences(const std::vector<KeySequence>& sequences);
  // Appends the keys in these bytes to out.
  void Feed(const uint8_t* data, size_t size, std::vector<Key>& out);
  // The terminal has been quiet: a held lone ESC is the ESC key (it also ends a string
  // it stands in); an ESC before an unfinished sequence is ESC followed by the rest as
  // typed; anything else is dropped. An unfinished reply is kept: a slow link may bring
  // its rest later (EndSequence gives up on it).
  void Expire(std::vector<Key>& out);
  // Bytes are held waiting for the rest of a sequence.
  bool Holding() const { return !held_.empty(); }
  // What is held is the start of a terminal's reply, no person's typing: a control
  // sequence with its parameters begun.
  bool HoldingReply() const;
  // Inside a sequence that may be a terminal's reply (a string, a control sequence with
  // its parameters begun): where it began, in bytes counted from the first read; -1 when
  // there is none. Its rest may come in later reads.
  int64_t SequenceStart() const;
  // Inside a string that no answer the program asks for can be (BeginsAnswer).
  bool InStringNoAnswer() const;
  // Inside a string with no text after its introducer yet.
  bool StringAwaitsText() const;
  // Gives up on an unfinished sequence whose rest never came: what comes next is read
  // afresh.
  void EndSequence();
  // Inside a bracketed paste. A paste whose end mark never came is ended by EndPaste,
  // so that ESC works again.
  bool InPaste() const { return state_.in_paste; }
  void EndPaste() {
    state_.in_paste = false;
    held_.clear();
  }

 private:
  void Drain(std::vector<Key>& out);
  // The length of the longest added form that the bytes at pos start with; 0 for none.
  // partial: the bytes from pos are the start of a longer added form.
  size_t Match(size_t pos, Key& key, bool& partial) const;

  DecoderState state_;
  std::vector<KeySequence> sequences_;
  std::string held_;
  int64_t consumed_ = 0;     // bytes decoded and gone from held_ since the first read
  int64_t skip_start_ = -1;  // where the sequence being dropped began
};

}  // namespace terminal
