// What tests on the headless machine share: the PC keys as the virtual keyboard takes
// them, a key script, and reading and filling the cells of a text page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "hosts/test/testhost.h"
#include "platform/pc.h"

namespace sqtest {

// An extended key: a NUL, then its scan code.
std::string Extended(uint8_t scan);

inline const std::string kF3 = Extended(platform::kScanF3);
inline const std::string kHome = Extended(platform::kScanHome);
inline const std::string kUp = Extended(platform::kScanUp);
inline const std::string kLeft = Extended(platform::kScanLeft);
inline const std::string kRight = Extended(platform::kScanRight);
inline const std::string kEnd = Extended(platform::kScanEnd);
inline const std::string kDown = Extended(platform::kScanDown);
inline const std::string kIns = Extended(platform::kScanIns);
inline const std::string kDel = Extended(platform::kScanDel);
inline const std::string kEnter(1, static_cast<char>(platform::kKeyEnter));
inline const std::string kEsc(1, static_cast<char>(platform::kKeyEsc));
inline const std::string kTab(1, static_cast<char>(platform::kKeyTab));
inline const std::string kBackspace(1, static_cast<char>(platform::kKeyBackspace));

// Scripts the keys: bytes are typed as they stand, a NUL and the next byte make an
// extended key.
void Script(testhost::Machine& m, const std::string& keys);

// The number of cell (x, y), 1-based, counted from 0 row after row.
constexpr int CellIndex(int x, int y) {
  return (y - 1) * platform::kColumns + (x - 1);
}
// Runs fn on the machine after the start-up steps of the modules it uses, and fails the
// test unless fn returns (the program did not end and never waited for a key in vain).
void RunStarted(testhost::Machine& m, std::initializer_list<void (*)()> start_ups,
                const std::function<void()>& fn);

// The byte offset of cell (x, y) in a text page.
constexpr size_t CellAt(int x, int y) {
  return static_cast<size_t>(CellIndex(x, y) * 2);
}
inline uint8_t CharIn(const uint8_t* page, int x, int y) {
  return page[CellAt(x, y)];
}
inline uint8_t AttrIn(const uint8_t* page, int x, int y) {
  return page[CellAt(x, y) + 1];
}
inline uint8_t CharIn(const std::vector<uint8_t>& page, int x, int y) {
  return CharIn(page.data(), x, y);
}
inline uint8_t AttrIn(const std::vector<uint8_t>& page, int x, int y) {
  return AttrIn(page.data(), x, y);
}
// Characters of columns x .. x+count-1 of a row.
std::string CharsIn(const uint8_t* page, int x, int y, int count);
inline std::string CharsIn(const std::vector<uint8_t>& page, int x, int y, int count) {
  return CharsIn(page.data(), x, y, count);
}
// A whole row, its trailing blanks cut.
std::string RowIn(const uint8_t* page, int y);

// The page at a segment as it stands now.
std::vector<uint8_t> PageCopy(const testhost::Machine& m,
                              uint16_t segment = platform::kColourSegment);
// Writes every cell of the colour page: cell(i) gives the word of cell i (0-based).
void FillPage(const std::function<uint16_t(int)>& cell);
// Every cell a letter, a to z over and over, in one attribute.
void FillLetters(uint8_t attr);

}  // namespace sqtest
