#include "hosts/terminal/presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/terminal/farewell.h"
#include "tests/support/frame_support.h"
#include "tests/support/vt_screen.h"
#include "tests/terminal/presenter_terminal.h"

namespace {

using platform::CursorShape;
using platform::Frame;
using platform::Rgb;
using sqtest::BlankFrame;
using sqtest::kVga;
using sqtest::Put;
using sqtest::Terminal;
using sqtest::Vt;
using sqtest::VtScreen;
using terminal::ColourDepth;
using terminal::Presenter;

TEST(Presenter, DrawsGlyphsAndColoursExactly) {
  Frame f = BlankFrame();
  Put(f, 1, 1, "Hi", 0x1E);
  Put(f, 3, 1, "\xC9\xCD\xBB\x01\xB0\xDB", 0x4F);
  Put(f, 1, 2, std::string("\0\xFF", 2), 0x70);
  Put(f, 5, 3, "*", 0x9C);
  f.colours[14] = {1, 2, 3};  // an odd colour shows as it is
  Terminal t;
  t.Show(f);
  const VtScreen& s = t.screen;
  EXPECT_EQ(s.Row(1).substr(0, 17), "Hi╔═╗☺░");
  sqtest::Rgb one{};
  EXPECT_TRUE(s.OneColour(8, 1, one)) << "a full block";
  EXPECT_EQ(one, Vt(kVga[15]));
  EXPECT_EQ(s.Cp437(3, 1), 0xC9);
  EXPECT_EQ(s.Fg(1, 1), Vt(f.colours[14]));
  EXPECT_EQ(s.Bg(1, 1), Vt(kVga[1]));
  EXPECT_EQ(s.Fg(4, 1), Vt(kVga[15]));
  EXPECT_EQ(s.Bg(4, 1), Vt(kVga[4]));
  for (int x : {1, 2}) {
    EXPECT_TRUE(s.OneColour(x, 2, one)) << "blank " << x;
    EXPECT_EQ(one, Vt(kVga[7]));
  }
  EXPECT_TRUE(s.Blink(5, 3));
  EXPECT_EQ(s.Fg(5, 3), Vt(kVga[12]));
  EXPECT_FALSE(s.Blink(1, 1));
  EXPECT_EQ(s.Bg(80, 25), Vt(kVga[0]));
  EXPECT_FALSE(s.BgDefault(80, 25));
}

TEST(Presenter, CursorShapeAndPlace) {
  struct Case {
    CursorShape shape;
    int x, y;
    bool visible;
    sqtest::Shape seen;
  };
  const Case cases[] = {
      {CursorShape::kUnderline, 10, 5, true, sqtest::Shape::kUnderline},
      {CursorShape::kBlock, 80, 25, true, sqtest::Shape::kBlock},
      {CursorShape::kHidden, 3, 3, false, sqtest::Shape::kBlock},
      {CursorShape::kUnderline, 1, 1, true, sqtest::Shape::kUnderline},
  };
  Terminal t;
  Frame f = BlankFrame();
  for (const Case& c : cases) {
    f.cursor = c.shape;
    f.cursor_x = c.x;
    f.cursor_y = c.y;
    t.Show(f);
    EXPECT_EQ(t.screen.CursorVisible(), c.visible) << c.x << "," << c.y;
    if (!c.visible) continue;
    EXPECT_EQ(t.screen.CursorX(), c.x);
    EXPECT_EQ(t.screen.CursorY(), c.y);
    EXPECT_EQ(t.screen.CursorShape(), c.seen);
  }
}

TEST(Presenter, SendsOnlyWhatChanged) {
  Frame f = BlankFrame();
  for (int y = 1; y <= platform::kRows; ++y)
    Put(f, 1, y, std::string(80, static_cast<char>('A' + y % 26)), 0x1F);
  f.cursor = CursorShape::kUnderline;
  f.cursor_x = 5;
  f.cursor_y = 3;
  Terminal t;
  size_t full = t.Show(f).size();

  EXPECT_EQ(t.Show(f), "") << "an unchanged frame sends nothing";

  // A character typed at the cursor: the cell changes and the cursor steps on.
  Put(f, 5, 3, "x", 0x1F);
  f.cursor_x = 6;
  std::string typed = t.Show(f);
  EXPECT_LE(typed.size(), 32u) << typed;
  EXPECT_EQ(t.screen.Char(5, 3), U'x');
  EXPECT_EQ(t.screen.CursorX(), 6);

  // One cell elsewhere, in another colour.
  Put(f, 70, 20, "#", 0x4E);
  std::string one = t.Show(f);
  EXPECT_LE(one.size(), 64u) << one;
  EXPECT_EQ(t.screen.Char(70, 20), U'#');
  EXPECT_EQ(t.screen.Bg(70, 20), Vt(kVga[4]));
  EXPECT_EQ(t.screen.Bg(71, 20), Vt(kVga[1]));
  EXPECT_EQ(t.screen.CursorX(), 6);
  EXPECT_EQ(t.screen.CursorY(), 3);
  EXPECT_EQ(one.find("\x1b[?2026h"), std::string::npos) << "one run cannot tear";
  EXPECT_LT(one.size() * 20, full);

  // Changes in two places go out as one synchronized update.
  Put(f, 1, 1, "1", 0x1F);
  Put(f, 1, 25, "2", 0x1F);
  std::string two = t.Show(f);
  EXPECT_EQ(two.rfind("\x1b[?2026h", 0), 0u) << two;
  EXPECT_EQ(t.screen.Char(1, 25), U'2');
}

TEST(Presenter, PaletteChangeRepaintsWhatUsesIt) {
  Frame f = BlankFrame();
  Put(f, 1, 1, "blue", 0x1F);
  Put(f, 1, 2, "grey", 0x07);
  Terminal t;
  t.Show(f);
  f.colours[1] = {0, 0, 90};
  std::string out = t.Show(f);
  EXPECT_EQ(t.screen.Bg(1, 1), (sqtest::Rgb{0, 0, 90}));
  EXPECT_EQ(t.screen.Fg(1, 2), Vt(kVga[7]));
  EXPECT_LT(out.size(), 100u) << "only the four blue cells";
  f.colours[5] = {1, 1, 1};  // a colour no cell uses
  EXPECT_EQ(t.Show(f), "");
}

TEST(Presenter, MapsToTheNearest256Entry) {
  struct Case {
    Rgb rgb;
    int index;
  };
  const Case cases[] = {
      {{0, 0, 0}, 16},       {{255, 255, 255}, 231}, {{170, 0, 0}, 124},
      {{0, 0, 170}, 19},     {{128, 128, 128}, 244}, {{85, 85, 85}, 240},
      {{255, 255, 85}, 227}, {{8, 8, 8}, 232},       {{100, 0, 0}, 52},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal::Nearest256(c.rgb), c.index)
        << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
  }
  Frame f = BlankFrame();
  Put(f, 1, 1, "x", 0x4E);
  Terminal t(ColourDepth::k256);
  t.Show(f);
  EXPECT_EQ(t.screen.FgIndex(1, 1), 227);
  EXPECT_EQ(t.screen.BgIndex(1, 1), 124);
}

TEST(Presenter, MapsToAnsiColours) {
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Frame f = BlankFrame();
  // Each foreground on black (or on grey, for black itself); each background under white.
  for (int c = 0; c < 16; ++c) Put(f, c + 1, 1, "x", static_cast<uint8_t>(c == 0 ? 0x70 : c));
  for (int c = 0; c < 8; ++c) Put(f, c + 1, 2, "x", static_cast<uint8_t>((c << 4) | 15));
  Put(f, 16, 3, "x", 0x7F);
  Put(f, 10, 3, "x", 0x19);
  Terminal t(ColourDepth::kAnsi16);
  t.Show(f);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(t.screen.FgIndex(c + 1, 1), kAnsi[c & 7] + (c >= 8 ? 8 : 0)) << "colour " << c;
  }
  for (int c = 0; c < 8; ++c) EXPECT_EQ(t.screen.BgIndex(c + 1, 2), kAnsi[c]) << "colour " << c;
  // Halfway through a fade the colours step down to darker ones.
  for (int c = 0; c < 16; ++c) {
    f.colours[c] = {static_cast<uint8_t>(kVga[c].r / 2), static_cast<uint8_t>(kVga[c].g / 2),
                    static_cast<uint8_t>(kVga[c].b / 2)};
  }
  t.Show(f);
  // On grey at half, also dark grey: the cell shows that colour alone.
  EXPECT_EQ(t.screen.OneColourIndex(16, 3), 8) << "white at half is dark grey";
  EXPECT_EQ(t.screen.FgIndex(10, 3), 4) << "light blue at half is blue";
}

TEST(Presenter, FitsTheTerminal) {
  Frame f = BlankFrame();
  Put(f, 1, 1, "top left", 0x07);
  Put(f, 73, 25, "bottom", 0x07);
  // A larger terminal: the page in the middle, black around it.
  Terminal big(ColourDepth::kTrueColour, true, 100, 30);
  big.Show(f);
  EXPECT_EQ(big.screen.Row(3), std::string(10, ' ') + "top left");
  EXPECT_EQ(big.screen.Row(27), std::string(82, ' ') + "bottom");
  for (auto [x, y] : {std::pair{1, 1}, {100, 30}, {10, 3}, {91, 27}, {50, 28}, {50, 2}}) {
    EXPECT_FALSE(big.screen.BgDefault(x, y)) << x << "," << y;
    EXPECT_EQ(big.screen.Bg(x, y), Vt(kVga[0])) << x << "," << y;
  }
  EXPECT_EQ(big.screen.Fg(11, 3), Vt(kVga[7]));
  Frame changed = f;
  Put(changed, 1, 1, "T", 0x07);
  EXPECT_LT(big.Show(changed).size(), 20u) << "changes stay small when centred";
  EXPECT_EQ(big.screen.Row(3), std::string(10, ' ') + "Top left");

  Terminal small(ColourDepth::kTrueColour, true, 60, 20);
  small.Show(f);
  EXPECT_EQ(small.screen.Row(1), "needs 80x25, this terminal is 60x20; typed keys are dropped");
  Terminal narrow(ColourDepth::kTrueColour, true, 100, 20);
  narrow.Show(f);
  EXPECT_EQ(narrow.screen.Row(1), "needs 80x25, this terminal is 100x20; typed keys are dropped");
  Terminal tiny(ColourDepth::kTrueColour, true, 30, 10);
  tiny.Show(f);
  EXPECT_EQ(tiny.screen.Row(1), "needs 80x25, this terminal is") << "wrapped at the edge";
  EXPECT_EQ(tiny.screen.Row(2), "30x10; typed keys are dropped");
  Terminal thin(ColourDepth::kTrueColour, true, 10, 10);
  thin.Show(f);
  for (int y = 1; y <= 10; ++y) EXPECT_LE(thin.screen.Row(y).size(), 10u) << y;
  EXPECT_EQ(thin.screen.Row(4), "terminal") << "a word to a line where it fits";
  EXPECT_FALSE(small.screen.CursorVisible());
  EXPECT_EQ(small.Show(f), "") << "the notice stays until the size changes";
  small.presenter.SetSize(80, 25);
  small.screen.Resize(80, 25);
  std::string out;
  small.presenter.Repaint(out);
  small.screen.Feed(out);
  EXPECT_EQ(small.screen.Row(1), "top left");
}

// One row short, the page shows but for one row: a blank one while there is one (the
// saver's clock, the cursor's row and text are never left out), else the one furthest
// from the cursor; a resize back shows all 25 again.
TEST(Presenter, OneRowShortLeavesOutABlankRow) {
  const struct {
    const char* what;
    std::vector<int> text_rows;  // rows with text; the others blank
    int cursor_row;              // 0: hidden, at row 1
    int left_out;
  } kCases[] = {
      {"the form's blank rows", {2, 3, 11, 12, 13, 21, 25}, 12, 24},
      {"the saver: only the clock", {7}, 0, 25},
      {"the clock at the bottom", {25}, 0, 24},
      {"no blank row", {}, 12, 25},
      {"no blank row, the cursor low", {}, 24, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Frame f = BlankFrame();
    for (int y = 1; y <= 25; ++y) {
      bool text = c.text_rows.empty();
      for (int t : c.text_rows) text = text || t == y;
      if (text) Put(f, 1, y, "row " + std::to_string(y), 0x1F);
    }
    if (c.cursor_row > 0) {
      f.cursor = CursorShape::kUnderline;
      f.cursor_x = 5;
      f.cursor_y = c.cursor_row;
    }
    Terminal t(ColourDepth::kTrueColour, true, 80, 24);
    t.Show(f);
    for (int y = 1; y <= 24; ++y) {
      int page_row = y < c.left_out ? y : y + 1;
      bool text = c.text_rows.empty();
      for (int r : c.text_rows) text = text || r == page_row;
      EXPECT_EQ(t.screen.Row(y), text ? "row " + std::to_string(page_row) : "") << y;
    }
    if (c.cursor_row > 0) {
      EXPECT_EQ(t.screen.CursorY(), c.cursor_row < c.left_out ? c.cursor_row : c.cursor_row - 1);
    }
    t.presenter.SetSize(80, 25);
    t.screen.Resize(80, 25);
    std::string out;
    t.presenter.Repaint(out);
    t.screen.Feed(out);
    for (int r : c.text_rows) EXPECT_EQ(t.screen.Row(r), "row " + std::to_string(r));
  }
}

TEST(Presenter, FallsBackToAsciiAndLineDrawing) {
  Frame f = BlankFrame();
  Put(f, 1, 1, "\xDA\xC4\xBF\xC9\xCD\xBB", 0x1F);
  Put(f, 1, 2,
      "\xB3"
      "Caf\x82\xB3\xDB\xB1\xDC",
      0x1F);
  Terminal t(ColourDepth::kTrueColour, false);
  std::string out = t.Show(f);
  for (unsigned char c : out) ASSERT_LT(c, 0x80) << "only ASCII without UTF-8";
  EXPECT_EQ(t.screen.Row(1), "┌─┐┌─┐");
  EXPECT_EQ(t.screen.Row(2), "│Caf?│ ▒▒") << "text outside ASCII as ?, blocks as spaces and checks";
  EXPECT_EQ(t.screen.Bg(7, 2), Vt(kVga[15])) << "a full block is a space in its colour";
}

TEST(Presenter, FinalScreenAsOrdinaryLines) {
  Frame f = BlankFrame();
  Put(f, 1, 1, "Thank you.", 0x07);
  Put(f, 1, 2, "Upload", 0x0E);
  Put(f, 1, 5, "   ", 0x07);
  f.cursor_x = 1;
  f.cursor_y = 4;
  std::string out;
  terminal::RenderFinalScreen(f, ColourDepth::kTrueColour, true, out);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << "rows above the cursor";
  EXPECT_EQ(out.find(" \n"), std::string::npos) << "trailing blanks trimmed";
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
  VtScreen s(80, 25);
  std::string crlf;
  for (char c : out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  s.Feed(crlf);
  EXPECT_EQ(s.Row(1), "Thank you.");
  EXPECT_TRUE(s.FgDefault(1, 1));
  EXPECT_TRUE(s.BgDefault(1, 1));
  EXPECT_EQ(s.Row(2), "Upload");
  EXPECT_EQ(s.Fg(1, 2), Vt(kVga[14]));
  EXPECT_TRUE(s.BgDefault(7, 2)) << "colours reset before the line ends";
  EXPECT_EQ(s.CursorY(), 4);

  // Text left on the cursor's row keeps that row.
  Put(f, 1, 4, "C:\\>", 0x07);
  f.cursor_x = 5;
  out.clear();
  terminal::RenderFinalScreen(f, ColourDepth::kTrueColour, true, out);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
}

}  // namespace
