/*
 * Builds frames cell by cell, as a character byte followed by an attribute byte, and picks the
 * colour parameters out of terminal output.
 */
#include "tests/support/frame_support.h"

namespace sqtest {

platform::Frame BlankFrame() {
  platform::Frame f;
  for (int i = 0; i < 16; ++i) f.colours[i] = kVga[i];
  for (int i = 0; i < platform::kPageCells; ++i) {
    f.cells[2 * i] = ' ';
    f.cells[2 * i + 1] = 0x07;
  }
  f.cursor = platform::CursorShape::kHidden;
  return f;
}

void Put(platform::Frame& f, int x, int y, std::string_view text, uint8_t attr) {
  for (char c : text) {
    // Cells are numbered straight through the page, so text past column 80 goes on in the next
    // row. Nothing checks the end of the page; the caller must keep the text inside it.
    int i = ((y - 1) * platform::kColumns + (x - 1)) * 2;
    f.cells[i] = static_cast<uint8_t>(c);
    f.cells[i + 1] = attr;
    ++x;
  }
}

std::vector<int> SgrParams(const std::string& out) {
  std::vector<int> params;
  for (size_t i = 0; (i = out.find("\x1b[", i)) != std::string::npos;) {
    size_t j = i + 2;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
    if (j < out.size() && out[j] == 'm') {
      int v = 0;
      // The final 'm' closes the last number just as ';' does: 1;31 gives 1 and 31, and an empty
      // list gives a single 0.
      for (size_t k = i + 2; k <= j; ++k) {
        if (out[k] == ';' || out[k] == 'm') {
          params.push_back(v);
          v = 0;
        } else {
          v = v * 10 + (out[k] - '0');
        }
      }
    }
    i = j;
  }
  return params;
}

}  // namespace sqtest
