// The text-mode picture: cells from the font, the ninth column, colours, blink and the
// cursor, and golden pictures of machine states the program really reaches.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program.h"
#include "hosts/test/testhost.h"
#include "hosts/window/psf.h"
#include "hosts/window/text_mode.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tests/window/golden.h"
#include "tests/window/test_font.h"

namespace {

using testhost::Machine;
using window::BlinkPhase;
using window::CellFont;
using window::Picture;

constexpr BlinkPhase kAllOn{true, true};
constexpr BlinkPhase kAllOff{false, false};

CellFont TestCells(int height = 16) {
  auto bytes = wintest::MakeTestFont({.height = height});
  window::Font font;
  std::string error;
  EXPECT_TRUE(window::ParsePsf(bytes.data(), bytes.size(), "test font", font, error)) << error;
  return window::MakeCellFont(font);
}

Picture Render(const platform::Frame& f, const CellFont& cells, BlinkPhase phase = kAllOn) {
  Picture p;
  window::RenderTextMode(f, cells, phase, p);
  return p;
}

void Poke(platform::Frame& f, int x, int y, uint8_t ch, uint8_t attr) {
  size_t i = ((y - 1) * 80 + (x - 1)) * 2;
  f.cells[i] = ch;
  f.cells[i + 1] = attr;
}

const std::string kFormKeys = "Night Owl BBS\rJo Sysop\r555-0101010\r28k8\r";

// The form as the program shows it after these keys, waiting for more.
platform::Frame FormAfter(const std::string& keys, bool insert = false) {
  testhost::Options o;
  o.idle_limit_us = 5'000'000;
  Machine m(o);
  m.Type(keys);
  if (insert) m.Extended(platform::kScanIns);
  EXPECT_EQ(m.Run([] { app::RunProgram(); }), Machine::kOutOfKeys);
  return platform::CurrentFrame();
}

TEST(CellFont, NinthColumnRepeatsOnlyForLineDrawing) {
  CellFont cells = TestCells();
  ASSERT_EQ(cells.cell_width, 9);
  for (int code = 0; code < 256; ++code) {
    for (int y = 0; y < cells.cell_height; ++y) {
      uint64_t row = cells.Row(static_cast<uint8_t>(code), y);
      bool eighth = row >> 7 & 1, ninth = row >> 8 & 1;
      if (code >= 0xC0 && code <= 0xDF) {
        ASSERT_EQ(ninth, eighth) << "code " << code << " row " << y;
      } else {
        ASSERT_FALSE(ninth) << "code " << code << " row " << y;
      }
    }
  }
  // The horizontal line runs through all nine columns, so neighbours join.
  bool full_row = false;
  for (int y = 0; y < 16; ++y) full_row |= cells.Row(0xC4, y) == 0x1FF;
  EXPECT_TRUE(full_row);
}

TEST(CellFont, MissingGlyphsShowAsABoxAndBlanksStayBlank) {
  CellFont cells = TestCells();
  EXPECT_EQ(cells.missing, 1);
  uint64_t box = 0;
  for (int y = 0; y < 16; ++y) box |= cells.Row(wintest::kTestFontMissingCode, y);
  EXPECT_NE(box, 0u);
  for (uint8_t blank : {0x00, 0x20, 0xFF}) {
    for (int y = 0; y < 16; ++y) EXPECT_EQ(cells.Row(blank, y), 0u) << int{blank};
  }
}

TEST(CellFont, WithoutUnicodeTableTheFontIsInCodeOrder) {
  auto table = wintest::MakeTestFont();
  auto ordered = wintest::MakeTestFont({.unicode_table = false});
  window::Font a, b;
  std::string error;
  ASSERT_TRUE(window::ParsePsf(table.data(), table.size(), "a", a, error));
  ASSERT_TRUE(window::ParsePsf(ordered.data(), ordered.size(), "b", b, error));
  CellFont ca = window::MakeCellFont(a), cb = window::MakeCellFont(b);
  EXPECT_EQ(cb.missing, 0);
  for (int code = 2; code < 256; ++code) {
    for (int y = 0; y < 16; ++y) {
      ASSERT_EQ(ca.Row(static_cast<uint8_t>(code), y), cb.Row(static_cast<uint8_t>(code), y))
          << code;
    }
  }
}

TEST(TextMode, CursorScanLines) {
  struct Case {
    uint8_t start, end;
    int height;
    bool shown;
    int first, last;
  };
  const Case cases[] = {
      {6, 7, 16, true, 14, 15},  // the normal underline of an 8-line shape
      {4, 7, 16, true, 8, 15},   // the insert half block
      {0, 7, 16, true, 0, 15},   // a full block
      {6, 7, 14, true, 12, 13},  // on a 14-line font
      {4, 7, 14, true, 7, 13},
      {6, 7, 8, true, 6, 7},       // an 8-line font takes the values as they are
      {13, 14, 16, true, 13, 14},  // values for a 16-line cell stay
      {0, 3, 16, true, 0, 3},
      {20, 25, 16, false, 0, 0},  // below the cell
  };
  for (const Case& c : cases) {
    int first = -1, last = -1;
    bool shown = window::CursorScanLines(c.start, c.end, c.height, first, last);
    EXPECT_EQ(shown, c.shown) << int{c.start} << "," << int{c.end} << " in " << c.height;
    if (c.shown && shown) {
      EXPECT_EQ(first, c.first) << int{c.start} << "," << int{c.end} << " in " << c.height;
      EXPECT_EQ(last, c.last) << int{c.start} << "," << int{c.end} << " in " << c.height;
    }
  }
}

TEST(TextMode, BlinkPhasesAtTheVgaRates) {
  struct Case {
    int64_t frame;
    bool characters, cursor;
  };
  const Case cases[] = {{0, true, true},    {7, true, true},   {8, true, false},
                        {15, true, false},  {16, false, true}, {24, false, false},
                        {31, false, false}, {32, true, true},  {70 * 64, true, true}};
  for (const Case& c : cases) {
    BlinkPhase p = window::PhaseAtFrame(c.frame);
    EXPECT_EQ(p.characters_on, c.characters) << c.frame;
    EXPECT_EQ(p.cursor_on, c.cursor) << c.frame;
  }
}

TEST(TextMode, ExactColoursAndBlinkingCells) {
  CellFont cells = TestCells();
  platform::Frame f;
  for (int c = 0; c < 16; ++c) {
    f.colours[c] = {static_cast<uint8_t>(c * 16 + 1), static_cast<uint8_t>(255 - c),
                    static_cast<uint8_t>(c * 3)};
  }
  f.cursor = platform::CursorShape::kHidden;
  Poke(f, 1, 1, 0xDB, 0x1E);  // full block: yellow on blue
  Poke(f, 2, 1, 0x20, 0x1E);  // blank: blue
  Poke(f, 3, 1, 0xDB, 0xCE);  // blinking: yellow on red, bit 7 is no bright background
  auto rgb = [&](int c) {
    platform::Rgb v = f.colours[c];
    return uint32_t{v.r} << 16 | uint32_t{v.g} << 8 | v.b;
  };
  for (BlinkPhase phase : {kAllOn, kAllOff}) {
    Picture p = Render(f, cells, phase);
    ASSERT_EQ(p.width, 720);
    ASSERT_EQ(p.height, 400);
    EXPECT_EQ(p.At(0, 0), rgb(14));
    EXPECT_EQ(p.At(7, 15), rgb(14));
    EXPECT_EQ(p.At(8, 5), rgb(14));  // DBh lies in C0h..DFh: its ninth column repeats
    EXPECT_EQ(p.At(9 + 4, 8), rgb(1));
    EXPECT_EQ(p.At(18 + 4, 8), phase.characters_on ? rgb(14) : rgb(4));
    EXPECT_EQ(p.At(18 + 8, 8), phase.characters_on ? rgb(14) : rgb(4));
  }
  EXPECT_FALSE(window::HasBlinkingCells(platform::Frame{}));
  EXPECT_TRUE(window::HasBlinkingCells(f));
}

TEST(TextMode, CursorDrawnInTheCellForegroundOnlyInItsPhase) {
  CellFont cells = TestCells();
  platform::Frame f = FormAfter(kFormKeys);
  ASSERT_EQ(f.cursor, platform::CursorShape::kUnderline);
  platform::Frame hidden = f;
  hidden.cursor = platform::CursorShape::kHidden;
  EXPECT_EQ(Render(f, cells, {true, false}).pixels, Render(hidden, cells).pixels);
  Picture p = Render(f, cells);
  int x0 = (f.cursor_x - 1) * 9, y0 = (f.cursor_y - 1) * 16;
  size_t cell = ((f.cursor_y - 1) * 80 + (f.cursor_x - 1)) * 2;
  platform::Rgb fg = f.colours[f.cells[cell + 1] & 15];
  uint32_t fg_rgb = uint32_t{fg.r} << 16 | uint32_t{fg.g} << 8 | fg.b;
  for (int y = 14; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) EXPECT_EQ(p.At(x0 + x, y0 + y), fg_rgb) << x << "," << y;
  }
}

// ---- Golden pictures ----

TEST(TextModeGolden, FormWithText) {
  EXPECT_TRUE(wintest::MatchesGolden(Render(FormAfter(kFormKeys), TestCells()), "form"));
}

TEST(TextModeGolden, InsertCursor) {
  platform::Frame f = FormAfter(kFormKeys, true);
  ASSERT_EQ(f.cursor, platform::CursorShape::kBlock);
  EXPECT_TRUE(wintest::MatchesGolden(Render(f, TestCells()), "form_insert"));
}

TEST(TextModeGolden, FourteenLineFont) {
  Picture p = Render(FormAfter(kFormKeys), TestCells(14));
  EXPECT_EQ(p.height, 350);
  EXPECT_TRUE(wintest::MatchesGolden(p, "form_8x14"));
}

TEST(TextModeGolden, FrameStyles) {
  Machine m;
  ASSERT_EQ(m.Run([] {
    screen::InitScreen();
    screen::InitWindows();
    for (int16_t style = 1; style <= 4; ++style) {
      int16_t x = static_cast<int16_t>(2 + (style - 1) * 19);
      screen::DrawFrame(x, 2, static_cast<int16_t>(x + 16), 8, static_cast<int16_t>(9 + style), 1,
                        style);
    }
    screen::OpenWindow(10, 12, 60, 20, 15, 3, 7);
    screen::WriteAt(14, 15, 14, 3, platform::Text("shadowed double frame"));
  }),
            Machine::kReturned);
  platform::Frame f = platform::CurrentFrame();
  f.cursor = platform::CursorShape::kHidden;
  EXPECT_TRUE(wintest::MatchesGolden(Render(f, TestCells()), "frame_styles"));
}

TEST(TextModeGolden, SaverClock) {
  testhost::Options o;
  o.idle_limit_us = 200'000'000;  // the saver starts after two idle minutes
  Machine m(o);
  ASSERT_EQ(m.Run([] { app::RunProgram(); }), Machine::kOutOfKeys);
  EXPECT_TRUE(wintest::MatchesGolden(Render(platform::CurrentFrame(), TestCells()), "saver"));
}

TEST(TextModeGolden, FadeStep) {
  testhost::Options o;
  o.idle_limit_us = 5'000'000;
  Machine m(o);
  m.Type(kFormKeys);
  ASSERT_EQ(m.Run([] { app::RunProgram(); }), Machine::kOutOfKeys);
  platform::Frame form = platform::CurrentFrame();
  m.ClearBiosLog();
  ASSERT_EQ(m.Run([] { screen::FadeOut(); }), Machine::kReturned);
  std::vector<const testhost::BiosCall*> steps;
  for (const auto& call : m.BiosLog()) {
    if (call.before.ax == 0x1012) steps.push_back(&call);
  }
  ASSERT_GT(steps.size(), 40u);
  // Colour index -> DAC register, as the attribute controller maps them in text mode.
  const int attribute_palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  const std::vector<uint8_t>& dac = steps[31]->dac;
  for (int c = 0; c < 16; ++c) {
    const uint8_t* v = &dac[attribute_palette[c] * 3];
    form.colours[c] = {static_cast<uint8_t>((v[0] * 255 + 31) / 63),
                       static_cast<uint8_t>((v[1] * 255 + 31) / 63),
                       static_cast<uint8_t>((v[2] * 255 + 31) / 63)};
  }
  EXPECT_TRUE(wintest::MatchesGolden(Render(form, TestCells()), "fade_step"));
}

TEST(TextModeGolden, BlinkingCellInBothPhases) {
  platform::Frame f = FormAfter(kFormKeys);
  const std::string word = "BLINK \xDB\xB1";
  for (size_t i = 0; i < word.size(); ++i) {
    Poke(f, static_cast<int>(60 + i), 22, static_cast<uint8_t>(word[i]), 0xCE);
  }
  CellFont cells = TestCells();
  EXPECT_TRUE(wintest::MatchesGolden(Render(f, cells, {true, true}), "blink_on"));
  EXPECT_TRUE(wintest::MatchesGolden(Render(f, cells, {false, true}), "blink_off"));
}

// The installed console font, when there is one: every code has a glyph and lines join.
TEST(TextModeRealFont, ConsoleDataFont) {
  const char* path = "/usr/share/consolefonts/default8x16.psf.gz";
  if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is not installed (package console-data)";
  window::Font font;
  std::string error;
  ASSERT_TRUE(window::LoadPsf(path, font, error)) << error;
  CellFont cells = window::MakeCellFont(font);
  EXPECT_EQ(cells.missing, 0);
  for (uint8_t code : {0xC4, 0xCD, 0xC5, 0xC2}) {
    bool joins = false;
    for (int y = 0; y < 16; ++y) joins |= cells.Row(code, y) == 0x1FF;
    EXPECT_TRUE(joins) << "code " << int{code};
  }
  Picture p = Render(FormAfter(kFormKeys), cells);
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 400);
}

}  // namespace
