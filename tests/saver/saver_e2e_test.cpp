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

int BlackCells(const sqtest::VtScreen& s) {
  int n = 0;
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= platform::kColumns; ++x) n += s.Char(x, y) == U' ' && s.Bg(x, y) == kBlack;
  }
  return n;
}

std::string Rows(const sqtest::VtScreen& s) {
  std::string out;
  for (int y = 1; y <= platform::kRows; ++y) out += s.Row(y) + "\n";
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
  const std::string form = Rows(p.Screen());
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
      p.WaitFor([&](const sqtest::VtScreen& s) { return Rows(s) == form; }, "the form again"));
  EXPECT_EQ(p.Screen().CursorX(), cursor_x);
  EXPECT_EQ(p.Screen().CursorY(), cursor_y);
  EXPECT_EQ(FindClock(p.Screen()).x, 0);
}

}  // namespace
