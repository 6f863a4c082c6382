// The input reader on a virtual clock, as the tests drive it: bytes come at `now`, and
// quiet spells move it on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/input_reader.h"

namespace terminal_test {

class ClockedReader {
 public:
  explicit ClockedReader(terminal::InputText text = terminal::InputText::kUtf8,
                         const char* codeset = nullptr)
      : reader(text, codeset) {}

  void Feed(const std::string& bytes, std::vector<terminal::Key>& keys) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  }
  void Feed(const uint8_t* data, size_t size, std::vector<terminal::Key>& keys) {
    reader.Feed(data, size, now, keys);
  }
  // The terminal stays quiet past the ESC wait (not past a reply's).
  void Quiet(std::vector<terminal::Key>& keys) { Wait(40'000, keys); }
  // It stays quiet long enough for everything held to settle.
  void GiveUp(std::vector<terminal::Key>& keys) { Wait(10'000'000, keys); }
  void Wait(int64_t us, std::vector<terminal::Key>& keys) {
    now += us;
    reader.Settle(now, keys);
  }
  // Something is held until a time.
  bool Holding() const { return reader.HeldUntil() != terminal::InputReader::kNever; }
  const terminal::TerminalAnswers& Answers() const { return reader.Answers(); }

  terminal::InputReader reader;
  int64_t now = 1'000'000;
};

}  // namespace terminal_test
