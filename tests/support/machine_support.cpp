/*
 * Gives the tests their way to run code on a headless machine, type keys into it, and fill or read
 * its text page.
 */
#include "tests/support/machine_support.h"

#include <gtest/gtest.h>

namespace sqtest {

std::string Extended(uint8_t scan) {
  return {'\0', static_cast<char>(scan)};
}

void Script(testhost::Machine& m, const std::string& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    // A NUL as the last byte has no scan code after it and is typed as a plain key.
    if (keys[i] == '\0' && i + 1 < keys.size()) {
      m.Extended(static_cast<uint8_t>(keys[++i]));
    } else {
      m.Key(static_cast<uint8_t>(keys[i]));
    }
  }
}

void RunStarted(testhost::Machine& m, std::initializer_list<void (*)()> start_ups,
                const std::function<void()>& fn) {
  // ASSERT_EQ returns from this helper only, so after a failure the calling test still goes on to
  // its own checks.
  ASSERT_EQ(m.Run([&] {
    for (void (*start_up)() : start_ups) start_up();
    fn();
  }),
            testhost::Machine::kReturned);
}

std::string CharsIn(const uint8_t* page, int x, int y, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(CharIn(page, x + i, y)));
  return s;
}

std::string RowIn(const uint8_t* page, int y) {
  std::string s = CharsIn(page, 1, y, platform::kColumns);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::vector<uint8_t> PageCopy(const testhost::Machine& m, uint16_t segment) {
  return {m.Page(segment), m.Page(segment) + platform::kPageBytes};
}

void FillPage(const std::function<uint16_t(int)>& cell) {
  for (int i = 0; i < platform::kPageCells; ++i) {
    // The low byte of the word is the character and the high byte the attribute; cell i starts at
    // byte 2 * i.
    platform::PokeWord({platform::kColourSegment, static_cast<uint16_t>(i * 2)}, cell(i));
  }
}

void FillLetters(uint8_t attr) {
  // 80 is 3 * 26 + 2, so each row starts two letters further on and cells above one another differ
  // too.
  FillPage([attr](int i) { return static_cast<uint16_t>(('a' + i % 26) | (attr << 8)); });
}

}  // namespace sqtest
