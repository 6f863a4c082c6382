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

// What the decoder carries from one key to the next.
struct DecoderState {
  bool utf8 = true;       // text is UTF-8; otherwise one byte is one Latin-1 character
  bool cp437 = false;     // without UTF-8: one byte is one PC character
  bool in_paste = false;  // between the bracketed-paste start and end marks
  bool after_cr = false;  // the last byte was CR, so an LF now is the same line end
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
};

// Decodes the first key of data[0..size). size must be at least 1.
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
  // The terminal has been quiet: a held lone ESC is the ESC key; an ESC before an
  // unfinished sequence is ESC followed by the rest as typed; anything else is dropped.
  // The start of a terminal reply is kept: a slow link may bring its rest much later.
  void Expire(std::vector<Key>& out);
  // Bytes are held waiting for the rest of a sequence.
  bool Holding() const { return !held_.empty(); }
  // What is held is the start of a terminal's reply, no person's typing: a string
  // (ESC P, ESC ]...) or a control sequence with parameters already begun.
  bool HoldingReply() const;
  // Gives up on a reply whose rest never came.
  void DropHeld() { held_.clear(); }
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
};

}  // namespace terminal
