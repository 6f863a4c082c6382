// The presenter's colour modes drawn into an in-process terminal that keeps a palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/terminal/presenter.h"
#include "tests/support/frame_support.h"
#include "tests/support/vt_screen.h"
#include "tests/terminal/presenter_terminal.h"

namespace {

using platform::Frame;
using platform::Rgb;
using sqtest::kVga;
using sqtest::SgrParams;
using sqtest::Terminal;
using sqtest::Vt;
using sqtest::VtScreen;
using terminal::ColourDepth;
using terminal::Presenter;
using terminal::PresenterOptions;

// Maps a VGA colour number to the terminal slot of the same hue by swapping bits 0 and 2: the VGA
// keeps blue in bit 0 and red in bit 2, the terminal the other way round. Blue 1 goes to slot 4
// and cyan 3 (011) to slot 6 (110), while bit 3, brightness, stays. The swap undoes itself, so the
// table also reads from slot to colour.
constexpr int kSlotOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// xterm's own 16 colours, slot by slot.
constexpr Rgb kXterm[16] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// A frame with every attribute 00h-7Fh once: row y, column x holds attribute 16*(y-1)+x-1.
Frame AllPairs() {
  Frame f = sqtest::BlankFrame();
  for (int a = 0; a < 128; ++a) {
    // A cell is two bytes, character then attribute. Attribute 1Fh (31) lands in row 1, column 15
    // counted from 0, which is cell 95 at 80 columns, so its bytes are 190 and 191.
    int i = (a / 16) * platform::kColumns + a % 16;
    f.cells[2 * i] = 'X';
    f.cells[2 * i + 1] = static_cast<uint8_t>(a);
  }
  f.cursor = platform::CursorShape::kHidden;
  return f;
}

Frame Faded(const Frame& f, int step) {  // step 0..63 of a fade out
  Frame g = f;
  for (int i = 0; i < 16; ++i) {
    // Works in 6-bit steps, rounding both ways, and stops at 0. For 170 at step 30: 42 in 6 bits,
    // 12 left, 49 back in 8 bits. No channel exceeds 63, so step 63 turns every colour black.
    auto down = [&](uint8_t v) {
      int dac = (v * 63 + 127) / 255;  // back to 6 bits
      int left = dac - step < 0 ? 0 : dac - step;
      return static_cast<uint8_t>((left * 255 + 31) / 63);
    };
    g.colours[i] = {down(f.colours[i].r), down(f.colours[i].g), down(f.colours[i].b)};
  }
  return g;
}

PresenterOptions Options(ColourDepth depth) {
  PresenterOptions o;
  o.depth = depth;
  return o;
}

TEST(PaletteMode, SetsTheSlotsAndDrawsBySlot) {
  Terminal t(Options(ColourDepth::kPalette));
  Frame f = AllPairs();
  std::string out = t.Show(f);
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(t.screen.Slot(kSlotOf[v]), Vt(kVga[v])) << "slot for VGA colour " << v;
  }
  for (int a = 0; a < 128; ++a) {
    int x = a % 16 + 1, y = a / 16 + 1;
    if ((a & 15) == (a >> 4)) {
      // A glyph in its background's colour shows that colour alone.
      ASSERT_EQ(t.screen.OneColourIndex(x, y), kSlotOf[a >> 4]) << "attribute " << a;
      continue;
    }
    ASSERT_EQ(t.screen.FgIndex(x, y), kSlotOf[a & 15]) << "attribute " << a;
    ASSERT_EQ(t.screen.BgIndex(x, y), kSlotOf[a >> 4]) << "attribute " << a;
    ASSERT_EQ(t.screen.Fg(x, y), Vt(kVga[a & 15])) << "attribute " << a;
  }
  for (int p : SgrParams(out)) {
    EXPECT_TRUE(p == 0 || (p >= 30 && p <= 47) || (p >= 90 && p <= 107) || p == 5 || p == 25)
        << "only the 16 colour codes, not " << p;
  }
}

TEST(PaletteMode, FadesRewriteOnlyTheSlots) {
  Terminal t(Options(ColourDepth::kPalette));
  Frame f = AllPairs();
  t.Show(f);
  size_t largest = 0;
  for (int step = 1; step <= 63; ++step) {
    Frame g = Faded(f, step);
    std::string out = t.Show(g);
    largest = std::max(largest, out.size());
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << "step " << step << ": no cell rewritten";
    for (int v = 0; v < 16; ++v) {
      sqtest::Rgb one{};
      sqtest::Rgb shown = t.screen.OneColour(v + 1, 1, one) ? one : t.screen.Fg(v + 1, 1);
      ASSERT_EQ(shown, Vt(g.colours[v])) << "step " << step << " colour " << v;
    }
  }
  EXPECT_LE(largest, 400u) << "bytes of the largest fade step";
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(t.screen.Slot(v), (sqtest::Rgb{0, 0, 0})) << "the fade ends in black, slot " << v;
  }
  EXPECT_EQ(t.Show(Faded(f, 63)), "") << "unchanged colours send nothing";

  // The terminal's own colours come back with the reset, and a repaint sets them again.
  t.screen.Feed(terminal::PaletteRestore(Options(ColourDepth::kPalette)));
  EXPECT_EQ(t.screen.SlotResets(), 1);
  EXPECT_NE(t.screen.Slot(1), (sqtest::Rgb{0, 0, 0}));
  t.presenter.Invalidate();
  t.Show(f);
  EXPECT_EQ(t.screen.Slot(1), Vt(kVga[4]));
}

// xterm shows a new slot colour only where it draws next: the cells are drawn again, in
// place, with no clear that would flash.
TEST(PaletteMode, RedrawsTheCellsWhereTheEmulatorNeedsIt) {
  PresenterOptions o = Options(ColourDepth::kPalette);
  o.redraw_after_slots = true;
  Terminal t(o);
  Frame f = AllPairs();
  t.Show(f);
  std::string out = t.Show(Faded(f, 30));
  EXPECT_NE(out.find(";rgb:"), std::string::npos);
  // Every cell that shows its glyph (the eight in their background's colour show none).
  EXPECT_GE(std::count(out.begin(), out.end(), 'X'), 120) << "the cells again";
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "no clear";
  EXPECT_EQ(t.Show(Faded(f, 30)), "") << "nothing when nothing changed";
  EXPECT_EQ(t.screen.Fg(16, 1), Vt(Faded(f, 30).colours[15]));
}

TEST(PaletteMode, LinuxConsoleSequences) {
  PresenterOptions o = Options(ColourDepth::kPalette);
  o.palette = terminal::PaletteKind::kLinux;
  Presenter p(o);
  p.SetSize(80, 25);
  std::string out;
  p.Render(AllPairs(), out);
  EXPECT_NE(out.find("\x1b]P1aa0000"), std::string::npos) << "slot 1 is the VGA's red";
  EXPECT_NE(out.find("\x1b]Pfffffff"), std::string::npos) << "slot 15 white";
  EXPECT_EQ(out.find("\x1b]4;"), std::string::npos);
  EXPECT_EQ(terminal::PaletteRestore(o), "\x1b]R");
  EXPECT_EQ(terminal::PaletteRestore(Options(ColourDepth::kTrueColour)), "");
  // The reset, then the slots the terminal told set back one by one, as it told them.
  PresenterOptions told = Options(ColourDepth::kPalette);
  told.slots_known = 0x0006;
  told.slots[1] = {205, 0, 0};
  told.slots[2] = {18, 86, 154};
  told.slot_answers[2] = "rgb:1234/5678/9abc";
  EXPECT_EQ(terminal::PaletteRestore(told),
            "\x1b]104\a\x1b]4;1;rgb:cd/00/00\a\x1b]4;2;rgb:1234/5678/9abc\a");
}

// Every pair the VGA shows with a contrast of 3:1 or more keeps it in 16 and 256 colours,

// The WCAG ratios of known pairs, worked out by hand from the sRGB formula: the measure the
// tests below hold the nearest colours to.
TEST(Contrast, KnownPairs) {
  struct Case {
    Rgb a, b;
    double ratio;
  };
  const Case cases[] = {
      {{0, 0, 0}, {255, 255, 255}, 21.0},         {{255, 255, 255}, {255, 255, 255}, 1.0},
      {{0, 0, 170}, {0, 0, 0}, 1.5805},           {{170, 170, 170}, {0, 0, 0}, 9.0396},
      {{255, 255, 85}, {0, 0, 170}, 12.4566},     {{85, 85, 85}, {170, 170, 170}, 3.2091},
      {{255, 0, 0}, {0, 0, 0}, 5.2520},           {{0, 170, 170}, {0, 0, 170}, 4.6381},
      {{119, 119, 119}, {255, 255, 255}, 4.4781},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(terminal::Contrast(c.a, c.b), c.ratio, 0.005)
        << int(c.a.r) << "," << int(c.a.g) << "," << int(c.a.b) << " on " << int(c.b.r) << ","
        << int(c.b.g) << "," << int(c.b.b);
    EXPECT_NEAR(terminal::Contrast(c.b, c.a), c.ratio, 0.005) << "either way round";
  }
}
// in xterm's palette and in one unknown (taken as the VGA's).
TEST(NearestColours, KeepTheContrastOfEveryPair) {
  struct Case {
    ColourDepth depth;
    bool told;
  };
  for (Case c : {Case{ColourDepth::kAnsi16, true}, Case{ColourDepth::kAnsi16, false},
                 Case{ColourDepth::k256, true}, Case{ColourDepth::k256, false}}) {
    PresenterOptions o = Options(c.depth);
    if (c.told) {
      o.slots_known = 0xFFFF;
      for (int i = 0; i < 16; ++i) o.slots[i] = kXterm[i];
    }
    Terminal t(o);
    Frame f = AllPairs();
    t.Show(f);
    for (int a = 0; a < 128; ++a) {
      int x = a % 16 + 1, y = a / 16 + 1;
      double want = terminal::Contrast(kVga[a & 15], kVga[a >> 4]);
      // By the colours the terminal shows for the indices sent (libvterm's own cube differs).
      if (t.screen.OneColourIndex(x, y) >= 0) {
        // Drawn in one colour: the pair's two colours met in one of the terminal's.
        EXPECT_LT(want, 3.0) << "attribute " << a;
        continue;
      }
      int fi = t.screen.FgIndex(x, y), bi = t.screen.BgIndex(x, y);
      ASSERT_GE(fi, 0);
      ASSERT_GE(bi, 0);
      double got =
          terminal::Contrast(terminal::TerminalColour(o, fi), terminal::TerminalColour(o, bi));
      if (want >= 3.0) {
        EXPECT_GE(got, 3.0) << "attribute " << a << (c.told ? " in xterm's " : " in unknown ")
                            << (c.depth == ColourDepth::kAnsi16 ? "16" : "256") << " colours";
      }
    }
  }
  // The pair that was unreadable in xterm's 16 colours: white on light grey.
  PresenterOptions o = Options(ColourDepth::kAnsi16);
  o.slots_known = 0xFFFF;
  for (int i = 0; i < 16; ++i) o.slots[i] = kXterm[i];
  EXPECT_NE(terminal::TerminalColour(o, 7), kVga[7]);
}

TEST(MonoMode, BoldAndReverseOnly) {
  Terminal t(Options(ColourDepth::kMono));
  Frame f = AllPairs();
  std::string out = t.Show(f);
  for (int p : SgrParams(out)) {
    EXPECT_TRUE(p == 0 || p == 1 || p == 22 || p == 7 || p == 27 || p == 5 || p == 25)
        << "no colour codes, but " << p;
  }
  EXPECT_TRUE(t.screen.FgDefault(1, 1));
  EXPECT_TRUE(t.screen.BgDefault(1, 1));
  EXPECT_EQ(t.screen.Char(8, 1), U'X') << "light grey on black";
  EXPECT_EQ(t.screen.Char(1, 1), U' ') << "black on black stays unseen";
  // Bright foreground: bold; light-grey background: reverse; blue background: plain.
  auto sgr_at = [&](int attr) {
    Frame g = f;
    // The other cells all become plain 07h, so a bold or reverse code in the output can come only
    // from the first cell.
    for (int i = 0; i < platform::kColumns * platform::kRows; ++i) g.cells[2 * i + 1] = 0x07;
    g.cells[1] = static_cast<uint8_t>(attr);
    g.cells[0] = 'Y';
    Presenter p(Options(ColourDepth::kMono));
    p.SetSize(80, 25);
    std::string bytes;
    p.Render(g, bytes);
    std::vector<int> params = SgrParams(bytes);
    return params;
  };
  auto has = [](const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  EXPECT_TRUE(has(sgr_at(0x1F), 1));
  EXPECT_FALSE(has(sgr_at(0x1F), 7));
  EXPECT_TRUE(has(sgr_at(0x70), 7));
  EXPECT_FALSE(has(sgr_at(0x70), 1));
  // Cyan, background 3, is light enough to reverse while blue, background 1, is not; the bright
  // foreground adds bold on top.
  EXPECT_TRUE(has(sgr_at(0x3F), 7));
  EXPECT_TRUE(has(sgr_at(0x3F), 1));
  // Faded to black, nothing shows.
  t.Show(Faded(f, 63));
  // The attributes are unchanged and only the 16 colours went to black, so visibility has to
  // follow the colours: attribute 07h, an X before, is now a space.
  for (int a = 0; a < 128; ++a) {
    ASSERT_EQ(t.screen.Char(a % 16 + 1, a / 16 + 1), U' ') << "attribute " << a;
  }
}

TEST(Charsets, CodePageBytesAsTheyAre) {
  PresenterOptions o = Options(ColourDepth::kTrueColour);
  o.charset = terminal::Charset::kCp437;
  Presenter p(o);
  p.SetSize(80, 25);
  Frame f = AllPairs();
  const char text[] = "\xC9\xCD\xBB Caf\x82 \xDB\xB1\x9B\x01 \x90\x9D\x9C\x8D\x85";
  for (int i = 0; text[i]; ++i) {
    // Row 20, counted from 0, lies below the eight rows that AllPairs fills.
    f.cells[2 * (80 * 20 + i)] = static_cast<uint8_t>(text[i]);
    f.cells[2 * (80 * 20 + i) + 1] = 0x1F;
  }
  std::string out;
  p.Render(f, out);
  // 82h is é in code page 437 but lies in the C1 range 80h-9Fh, which a terminal can take as
  // controls, so a plain e is sent. The box and block bytes lie above that range and pass
  // unchanged.
  EXPECT_NE(out.find("\xC9\xCD\xBB Cafe \xDB\xB1"), std::string::npos);
  for (char c : out) {
    // Plain char may be signed, and 9Bh would then compare as a negative number and slip past the
    // range check.
    auto b = static_cast<unsigned char>(c);
    ASSERT_FALSE(b >= 0x80 && b < 0xA0) << "a C1 control written as text: " << int{b};
  }
  EXPECT_EQ(out.find('\x01'), std::string::npos);
  // E2h opens the UTF-8 form of box and block characters, such as E2 95 94 for ╔, and is not among
  // the bytes of the text itself.
  EXPECT_EQ(out.find("\xE2"), std::string::npos) << "no UTF-8";
}

}  // namespace
