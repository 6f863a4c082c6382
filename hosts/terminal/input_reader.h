// The one reader of the terminal's input: bytes in, events out. One state machine reads
// the text, the key forms (the built-in ones, the keypad's, the terminal's own from its
// entry), the answers to the start-up queries and the paste marks, with one table of
// forms (input_reader.cpp) saying what each complete sequence is. Time is a parameter:
// an unfinished form is "held until" a moment the caller waits for and then settles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hosts/terminal/caller_terminal.h"
#include "hosts/terminal/terminal_answers.h"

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

// How the terminal's bytes are text.
enum class InputText : uint8_t {
  kUtf8,    // UTF-8; a C1 control is U+0080-U+009F, or a byte 0x80-0x9F no character holds
  kCp437,   // every byte is the PC character itself
  kLocale,  // the locale's character set (iconv); U+0080-U+009F are C1 controls
  kAscii,   // the C locale: bytes of 0x80 and more are UTF-8 when they form it, never C1
};

// The reading for a locale's character set name (nl_langinfo(CODESET)).
InputText InputTextOf(const char* codeset);

struct InputEvent {
  enum Kind : uint8_t {
    kKey,         // key
    kReply,       // a terminal's answer or report (the answers are updated)
    kPasteStart,  // a bracketed paste began
    kPasteEnd,    // it ended: its end mark came, or its time or size ran out
  };
  Kind kind = kKey;
  Key key;
};

class InputReader {
 public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  // codeset: the locale's character set name (nl_langinfo(CODESET)), for kLocale.
  explicit InputReader(InputText text = InputText::kUtf8, const char* codeset = nullptr);
  ~InputReader();
  InputReader(InputReader&&) noexcept;
  InputReader& operator=(InputReader&&) noexcept;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // The terminal's own key forms, read before the built-in ones; the longest that matches
  // wins. Forms that would take other keys' starts or replies are left out.
  void AddForms(const std::vector<KeySequence>& forms);
  // A door's caller: the terminal its answers identified (kSilent until they tell more),
  // whose key forms are read as that terminal sends them. Never called outside a door.
  void SetCaller(CallerTerminal caller);
  // Whether this reads a door's caller, and which terminal the caller's is.
  bool InDoor() const;
  CallerTerminal Caller() const;
  // The terminal's bytes are read as this text from now on (kUtf8 or kCp437).
  void SetText(InputText text);
  // The caller's terminal is in doorway mode: it sends NUL and the PC's scan code for
  // every key that has no character.
  void SetDoorway(bool on);
  // The queries went out at now: their answers are due until the fence's comes, for at
  // most a few seconds. Another round keeps what the ones before it told. Meanwhile a lone ESC and
  // an unfinished sequence wait longer.
  void Asked(int64_t now_us);

  // Bytes that came at now. What was held and is past its time settles first.
  void Feed(const uint8_t* data, size_t size, int64_t now_us, std::vector<InputEvent>& out);
  // Nothing came up to now: what is held and past its time settles (a lone ESC is the
  // ESC key, a reply whose rest never came is dropped, a paste whose end mark never came
  // ends).
  void Settle(int64_t now_us, std::vector<InputEvent>& out);
  // When what is held settles by itself; kNever when nothing waits for time.
  int64_t HeldUntil() const;

  const TerminalAnswers& Answers() const;
  // Answers to the queries may still come.
  bool RepliesDue(int64_t now_us) const;
  bool Fenced() const;

  // The same with the keys alone (tests and tools that want no other events).
  void Feed(const uint8_t* data, size_t size, int64_t now_us, std::vector<Key>& keys);
  void Settle(int64_t now_us, std::vector<Key>& keys);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The keys among the events.
std::vector<Key> KeysOf(const std::vector<InputEvent>& events);

}  // namespace terminal
