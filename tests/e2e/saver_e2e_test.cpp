// The real program left alone in a pseudo-terminal: after two idle minutes the screen
// dissolves around a clock, and one key brings the form back exactly.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/pc.h"
#include "tests/support/pty_program.h"
#include "tests/support/vt_screen.h"

namespace {

constexpr sqtest::Rgb kBlack{0, 0, 0};
constexpr sqtest::Rgb kLightGrey{170, 170, 170};
constexpr sqtest::Rgb kWhite{255, 255, 255};

// Where the white-on-grey hh:mm:ss clock stands, or x = 0.
struct Place {
  int x = 0, y = 0;
};

Place FindClock(const sqtest::VtScreen& s) {
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= 73; ++x) {
      bool ok = true;
      for (int i = 0; i < 8 && ok; ++i) {
        char32_t c = s.Char(x + i, y);
        bool colon = i == 2 || i == 5;
        ok = (colon ? c == U':' : (c < 128 && std::isdigit(static_cast<int>(c)))) &&
             s.Fg(x + i, y) == kWhite && s.Bg(x + i, y) == kLightGrey;
      }
      if (ok) return {x, y};
    }
  }
  return {};
}

// Cells that show black all over, whichever glyph draws them (a blank or a full block).
int BlackCells(const sqtest::VtScreen& s) {
  int n = 0;
  sqtest::Rgb c;
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= platform::kColumns; ++x) n += s.OneColour(x, y, c) && c == kBlack;
  }
  return n;
}

// What the page looks like, cell by cell, whichever glyph the terminal was given for it:
// a blank and a full block of one colour look alike, and so do a half block and its
// mirror in swapped colours. Any other cell by its glyph and both colours.
std::string Looks(const sqtest::VtScreen& s) {
  auto put = [](std::string& out, sqtest::Rgb c) {
    out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  };
  std::string out;
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= platform::kColumns; ++x) {
      const sqtest::Rgb fg = s.Fg(x, y), bg = s.Bg(x, y);
      const char32_t c = s.Char(x, y);
      sqtest::Rgb one;
      if (s.OneColour(x, y, one)) {
        out += '#';
        put(out, one);
      } else if (c == U'\u2580' || c == U'\u2584') {  // upper and lower half blocks
        out += '=';
        put(out, c == U'\u2580' ? fg : bg);
        put(out, c == U'\u2580' ? bg : fg);
      } else if (c == U'\u258C' || c == U'\u2590') {  // left and right half blocks
        out += '|';
        put(out, c == U'\u258C' ? fg : bg);
        put(out, c == U'\u258C' ? bg : fg);
      } else {
        out += s.Utf8(x, y);
        put(out, fg);
        put(out, bg);
      }
    }
    out += '\n';
  }
  return out;
}

TEST(SaverEndToEnd, DissolvesAfterTwoIdleMinutesAndOneKeyRestoresTheForm) {
  sqtest::Launch launch;
  launch.binary = STORMQUILL_BINARY;
  sqtest::PtyProgram p(launch);
  ASSERT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(25).rfind("Now, Enter", 0) == 0 && s.CursorVisible();
      },
      "the form"));
  const std::string form = Looks(p.Screen());
  const int cursor_x = p.Screen().CursorX(), cursor_y = p.Screen().CursorY();
  const int black_before = BlackCells(p.Screen());

  // The form window alone holds about 850 blue cells: a dissolved screen has far fewer.
  ASSERT_TRUE(p.WaitFor(
      [&](const sqtest::VtScreen& s) {
        return FindClock(s).x != 0 && BlackCells(s) > black_before + 600;
      },
      "the dissolve and the clock", 170000));

  Place first = FindClock(p.Screen());
  ASSERT_TRUE(p.WaitFor(
      [&](const sqtest::VtScreen& s) {
        Place now = FindClock(s);
        return now.x != 0 && (now.x != first.x || now.y != first.y);
      },
      "the clock moving on", 5000));

  p.Send("\x1b[H");  // Home: a key that changes nothing in an empty field
  ASSERT_TRUE(
      p.WaitFor([&](const sqtest::VtScreen& s) { return Looks(s) == form; }, "the form again"));
  EXPECT_EQ(p.Screen().CursorX(), cursor_x);
  EXPECT_EQ(p.Screen().CursorY(), cursor_y);
  EXPECT_EQ(FindClock(p.Screen()).x, 0);
}

}  // namespace
