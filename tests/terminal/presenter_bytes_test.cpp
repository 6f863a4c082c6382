// The presenter's shortest forms (a blank as a full block, a half block as its mirror,
// cells stepped over, blanks erased) show exactly what the frame holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "hosts/terminal/presenter.h"
#include "tests/support/frame_support.h"
#include "tests/support/vt_screen.h"
#include "tests/terminal/presenter_terminal.h"

namespace {

using platform::Frame;
using sqtest::BlankFrame;
using sqtest::kVga;
using sqtest::Rgb;
using sqtest::Terminal;
using sqtest::Vt;
using terminal::ColourDepth;
using terminal::PresenterOptions;

// A cell as it looks: a cell in one colour is a blank of it; a lower (right) half block
// is the upper (left) one with its colours swapped.
std::string Looks(std::string glyph, Rgb fg, Rgb bg, bool blink) {
  if (!blink && (glyph == "\u2588" || glyph == " " || fg == bg)) {
    if (glyph == "\u2588") bg = fg;
    glyph = " ";
    fg = Rgb{};
  } else if (!blink && (glyph == "\u2584" || glyph == "\u2590")) {
    glyph = glyph == "\u2584" ? "\u2580" : "\u258c";
    std::swap(fg, bg);
  }
  if (glyph == " ") fg = Rgb{};
  return glyph + "{" + std::to_string(fg.r) + "," + std::to_string(fg.g) + "," +
         std::to_string(fg.b) + "/" + std::to_string(bg.r) + "," + std::to_string(bg.g) + "," +
         std::to_string(bg.b) + (blink ? "*}" : "}");
}

std::string Expected(const Frame& f, int x, int y) {
  const int i = ((y - 1) * platform::kColumns + (x - 1)) * 2;
  const uint8_t ch = f.cells[i], attr = f.cells[i + 1];
  const char* glyph = ch == 219   ? "\u2588"
                      : ch == 220 ? "\u2584"
                      : ch == 223 ? "\u2580"
                      : ch == 221 ? "\u258c"
                      : ch == 222 ? "\u2590"
                      : ch == 'a' ? "a"
                                  : " ";
  const bool blink = (attr & 0x80) != 0 && std::string(glyph) != " ";
  return Looks(glyph, Vt(f.colours[attr & 15]), Vt(f.colours[(attr >> 4) & 7]), blink);
}

std::string Shown(const sqtest::VtScreen& s, int x, int y) {
  std::string glyph = s.Utf8(x, y);
  return Looks(glyph, s.Fg(x, y), s.Bg(x, y), s.Blink(x, y) && glyph != " ");
}

// Frames of blocks, half blocks, blanks and letters in a few colours, each one a little
// changed from the one before, and with its colours faded a step.
TEST(PresenterBytes, EveryFrameLooksAsItsCells) {
  constexpr uint8_t kGlyphs[] = {' ', 219, 220, 223, 221, 222, 'a', 0};
  constexpr uint8_t kAttrs[] = {0x05, 0x50, 0x58, 0x07, 0x0D, 0xD5, 0x85, 0x55, 0x1E};
  for (bool erase : {false, true}) {
    for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256}) {
      PresenterOptions o;
      o.depth = depth;
      o.erase_in_pen = erase;
      Terminal t(o);
      Frame f = BlankFrame();
      uint32_t seed = 12345;
      auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
      };
      for (int step = 0; step < 24; ++step) {
        const int changes = step == 0 ? platform::kColumns * platform::kRows : 300;
        for (int k = 0; k < changes; ++k) {
          const int i = step == 0 ? k : static_cast<int>(next(platform::kColumns * 12));
          const bool run = next(4) == 0;  // now and then a long run of one cell
          const uint8_t ch = kGlyphs[next(sizeof kGlyphs)];
          const uint8_t attr = kAttrs[next(sizeof kAttrs)];
          for (int j = i; j < (run ? i + 15 : i + 1) && j < platform::kColumns * 12; ++j) {
            f.cells[2 * j] = ch;
            f.cells[2 * j + 1] = attr;
          }
        }
        if (step % 3 == 2) {
          for (auto& c : f.colours) c = {uint8_t(c.r * 7 / 8), uint8_t(c.g * 7 / 8), uint8_t(c.b)};
        }
        t.Show(f);
        if (depth != ColourDepth::kTrueColour) continue;  // nearest colours: see below
        for (int y = 1; y <= 12; ++y) {
          for (int x = 1; x <= platform::kColumns; ++x) {
            ASSERT_EQ(Shown(t.screen, x, y), Expected(f, x, y))
                << "cell " << x << "," << y << " step " << step << " erase " << erase;
          }
        }
      }
      // In 256 colours the same frame drawn afresh must look the same.
      if (depth == ColourDepth::k256) {
        Terminal fresh(o);
        fresh.Show(f);
        for (int y = 1; y <= 12; ++y) {
          for (int x = 1; x <= platform::kColumns; ++x) {
            ASSERT_EQ(Shown(t.screen, x, y), Shown(fresh.screen, x, y))
                << "cell " << x << "," << y << " erase " << erase;
          }
        }
      }
    }
  }
}

TEST(PresenterBytes, TheFirstFrameLeavesTheErasedBlanks) {
  Frame f = BlankFrame();
  sqtest::Put(f, 10, 5, "x", 0x07);
  PresenterOptions o;
  o.erase_in_pen = true;
  Terminal t(o);
  std::string out = t.Show(f);
  EXPECT_LT(out.size(), 100u) << "only the one letter after the erase";
  EXPECT_EQ(t.screen.Char(10, 5), U'x');
  EXPECT_EQ(t.screen.Bg(40, 20), Vt(kVga[0]));
  EXPECT_FALSE(t.screen.BgDefault(40, 20));

  // Without the erase in the pen's colour every cell is drawn.
  Terminal plain;
  EXPECT_GT(plain.Show(f).size(), 2000u);
}

TEST(PresenterBytes, AFullBlockTakesThePenItFinds) {
  Frame f = BlankFrame();
  // Blue blocks beside blanks on blue: one colour, however drawn, and no colour change.
  sqtest::Put(f, 1, 1, std::string("\xDB\xDB  \xDB\xDB  ", 8), 0x11);
  f.cursor_y = 20;
  Terminal t;
  std::string out = t.Show(f);
  for (int x = 1; x <= 8; ++x) {
    Rgb one{};
    ASSERT_TRUE(t.screen.OneColour(x, 1, one)) << x;
    EXPECT_EQ(one, Vt(kVga[1])) << x;
  }
  size_t blue = 0;
  for (size_t at = out.find("8;2;0;0;170m"); at != std::string::npos;
       at = out.find("8;2;0;0;170m", at + 1)) {
    ++blue;
  }
  EXPECT_EQ(blue, 1u) << "blue set once for the eight cells";
}

// The presenter draws what the machine says changed, and only that.
TEST(PresenterBytes, DrawsWhatTheDamageNames) {
  Frame f = BlankFrame();
  sqtest::Put(f, 1, 1, "one", 0x07);
  Terminal t;
  t.Show(f);
  Frame g = f;
  sqtest::Put(g, 1, 3, "two", 0x07);
  sqtest::Put(g, 1, 5, "six", 0x07);
  platform::Damage d = platform::DamageBetween(f, g);
  d.begin[5 - 1] = d.end[5 - 1] = 0;  // say row 5 did not change
  std::string out;
  t.presenter.Render(g, d, out);
  t.screen.Feed(out);
  EXPECT_EQ(t.screen.Row(3), "two");
  EXPECT_EQ(t.screen.Row(5), "") << "a row the damage leaves out is not looked at";
  std::string none;
  t.presenter.Render(g, platform::Damage{}, none);
  EXPECT_EQ(none, "") << "no damage, no bytes";
  // A repaint draws everything again, from the one frame it keeps.
  t.screen.Feed("\x1b[2J");
  std::string again;
  t.presenter.Repaint(again);
  t.screen.Feed(again);
  EXPECT_EQ(t.screen.Row(1), "one");
  EXPECT_EQ(t.screen.Row(5), "six");
}

}  // namespace

namespace {

// A door's page: the terminal's last cell is never written in place (where a terminal
// that wraps at once would scroll), the fades of 16 colours are a cut to black, and the
// PC's letters go as their own bytes.
// Output as a failure shows it: ESC as \e.
std::string Escaped(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\x1b')
      o += "\\e";
    else
      o += c;
  }
  return o;
}

PresenterOptions DoorOptions(ColourDepth depth, terminal::Charset charset) {
  PresenterOptions o;
  o.depth = depth;
  o.charset = charset;
  o.synchronized = false;
  o.corner_by_insert = true;
  o.cut_fades = depth == ColourDepth::kAnsi16;
  return o;
}

TEST(DoorPresenter, TheLastCellIsPushedIntoPlaceNotWrittenThere) {
  Terminal t(DoorOptions(ColourDepth::kTrueColour, terminal::Charset::kUtf8));
  Frame f = BlankFrame();
  sqtest::Put(f, 1, 1, "A", 0x1E);
  sqtest::Put(f, 78, 25, "XYZ", 0x1E);
  const std::string out = t.Show(f);
  EXPECT_NE(out.find("Z\x1b[D\x1b[@"), std::string::npos)
      << Escaped(out) << "the corner's glyph one to its left";
  EXPECT_EQ(out.find("Z\x1b"), out.find("Z\x1b[D")) << "Z written once";
  EXPECT_EQ(t.screen.Char(1, 1), U'A') << "nothing scrolled";
  EXPECT_EQ(t.screen.Utf8(78, 25) + t.screen.Utf8(79, 25) + t.screen.Utf8(80, 25), "XYZ")
      << Escaped(out.substr(out.size() - 60));
  EXPECT_EQ(t.screen.Bg(80, 25), Vt(kVga[1]));
  // A change of the corner alone takes the same way.
  sqtest::Put(f, 80, 25, "Q", 0x1E);
  EXPECT_NE(t.Show(f).find("Q\x1b[D\x1b[@"), std::string::npos);
  EXPECT_EQ(t.screen.Utf8(79, 25) + t.screen.Utf8(80, 25), "YQ");
}

TEST(DoorPresenter, SixteenColoursCutAFadeToBlackAndBack) {
  Terminal t(DoorOptions(ColourDepth::kAnsi16, terminal::Charset::kUtf8));
  Frame f = BlankFrame();
  sqtest::Put(f, 1, 1, "Form", 0x1E);
  t.Show(f);
  EXPECT_EQ(t.screen.Row(1), "Form");
  for (int step : {62, 40, 1, 0}) {  // the fade's steps: no colour at full strength
    Frame dim = f;
    for (platform::Rgb& c : dim.colours) {
      c = {static_cast<uint8_t>(c.r * step / 63), static_cast<uint8_t>(c.g * step / 63),
           static_cast<uint8_t>(c.b * step / 63)};
    }
    t.Show(dim);
    EXPECT_EQ(t.screen.Row(1), "") << "step " << step;
    EXPECT_EQ(t.screen.Bg(1, 1), Rgb{}) << "step " << step;
  }
  t.Show(f);
  EXPECT_EQ(t.screen.Row(1), "Form");
}

TEST(DoorPresenter, TheCodePageGoesAsItsOwnBytesWithoutAnyOtherSet) {
  Terminal t(DoorOptions(ColourDepth::kAnsi16, terminal::Charset::kCp437Whole));
  Frame f = BlankFrame();
  // Frames, the letters 0x80-0x9F that share their bytes with C1, and symbols below 32.
  sqtest::Put(f, 1, 1, "\xda\xc4\xbf \x80\x81\x9a\x9f \x04\x07\x10\x1b\x7f", 0x07);
  const std::string out = t.Show(f);
  EXPECT_NE(out.find("\xda\xc4\xbf"), std::string::npos);
  EXPECT_NE(out.find("\x80\x81\x9a\x9f"), std::string::npos);
  EXPECT_EQ(out.find("\x1b("), std::string::npos) << "no character set selected";
  for (char c : out.substr(out.find('\xda'))) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || u == 0x1b) << "a control in the page: " << int(u);
    EXPECT_NE(u, 0x7F);
  }
}

}  // namespace
