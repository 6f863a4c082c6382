// How the field editor draws: pad cells, the closing redraw, glyphs and the cursor.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_seam.h"
#include "saver/saver.h"
#include "screen/screen.h"
#include "tests/input/editfield_support.h"
#include "tests/support/machine_support.h"

namespace {

using namespace editfield_support;

// One state of the field as a user would see it. RecordField compares all four members, so a
// change in any one of them makes a new state.
struct Seen {
  std::string chars;
  std::vector<uint8_t> attrs;
  platform::CursorShape cursor;
  int cursor_x;
};
std::vector<Seen> g_seen;
int g_width = 0;

// Records the field as drawn, once per wait (the first poll of each).
void RecordField() {
  // Reads video memory rather than the editor's text, so the checks cover what was really drawn,
  // pad cells included.
  const uint8_t* page = platform::VideoBank(platform::kColourSegment);
  Seen s;
  for (int i = 0; i < g_width; ++i) {
    s.chars.push_back(static_cast<char>(sqtest::CharIn(page, kX + i, kY)));
    s.attrs.push_back(sqtest::AttrIn(page, kX + i, kY));
  }
  platform::Frame f = platform::CurrentFrame();
  s.cursor = f.cursor;
  s.cursor_x = f.cursor_x;
  // Equal neighbours are merged: a key that alters nothing visible adds no entry, while one that
  // only moves the cursor does. Tests that count states rely on this.
  if (g_seen.empty() || g_seen.back().chars != s.chars || g_seen.back().attrs != s.attrs ||
      g_seen.back().cursor != s.cursor || g_seen.back().cursor_x != s.cursor_x) {
    g_seen.push_back(s);
  }
}

class EditFieldDrawing : public testing::Test {
 protected:
  void Edit(const char* start, const std::string& keys, uint8_t attr, uint8_t console_attr,
            uint8_t width = 6) {
    // Globals outlive a test, so the states of an earlier edit are dropped and the width is set
    // before the hook first runs.
    g_seen.clear();
    g_width = width;
    Script(m_, keys);
    text_ = start;
    m_.Run([&] {
      StartModules();
      input::SetIdleHook(RecordField);
      platform::SetTextAttr(console_attr);
      input::EditField(kX, kY, width, 20, text_, kCharSetText, mode_, insert_, attr);
      console_after_ = platform::TextAttr();
    });
  }
  testhost::Machine m_;
  Text text_;
  uint8_t mode_ = kModeOther;
  uint8_t insert_ = kOverwrite;
  uint8_t console_after_ = 0;
};

TEST_F(EditFieldDrawing, PadCellsBlackOnTheFieldBackground) {
  Edit("ab", kEnter, 0xFF, 0x07);  // blink bit set: the pad cells drop it
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].chars, "ab\xB0\xB0\xB0\xB0");
  // A pad cell keeps only the background bits of the field's attribute: 0xFF & 0x70 gives 0x70.
  EXPECT_EQ(g_seen[0].attrs, (std::vector<uint8_t>{0xFF, 0xFF, 0x70, 0x70, 0x70, 0x70}));
  EXPECT_EQ(console_after_, 0x07);  // the redraw puts the console attribute back
}

TEST_F(EditFieldDrawing, ClosingRedrawInTheConsoleAttribute) {
  Edit("ab", "c" + kEnter, kAttr, 0x1E);
  EXPECT_EQ(m_.Chars(kX, kY, 6), "abc\xB0\xB0\xB0");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m_.AttrAt(kX + i, kY), 0x1E) << i;
  // The pads follow the closing attribute too: 0x1E & 0x70 gives 0x10.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(m_.AttrAt(kX + i, kY), 0x10) << i;
  EXPECT_EQ(console_after_, 0x1E);
}

TEST_F(EditFieldDrawing, TypedPadCharacterIsStoredAndDrawnLikeAPad) {
  Edit("", "\xB0" + kEnter, kAttr, 0x07);
  EXPECT_EQ(std::string(text_.View()), "\xB0");
  // An empty field and one holding a typed pad match in characters and attributes, so the second
  // state exists only through the cursor's step from kX to kX + 1. Enter ends the edit without
  // another wait and adds none.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].attrs[0], 0x70);
  EXPECT_EQ(g_seen[1].cursor_x, kX + 1);
}

TEST_F(EditFieldDrawing, ControlCharactersShownAsGlyphs) {
  // The console would ring, step back, feed or return on these; the field shows them.
  Edit("",
       "\x07\x0A"
       "a" +
           kEnter,
       kAttr, 0x07);
  EXPECT_EQ(std::string(text_.View()),
            "\x07\x0A"
            "a");
  EXPECT_EQ(m_.Bells(), 0);
  EXPECT_EQ(m_.Chars(kX, kY, 4),
            "\x07\x0A"
            "a\xB0");
  // A line feed sent to the console would have moved the output to this row, so it must still be
  // blank.
  EXPECT_EQ(m_.Chars(kX, kY + 1, 4), std::string(4, ' '));
  EXPECT_EQ(m_.CursorX(), kX + 3);
  EXPECT_EQ(m_.CursorY(), kY);
}

TEST_F(EditFieldDrawing, CursorShapeFollowsIns) {
  Edit("ab", kIns + "x" + kIns + "y" + kIns + kEnter, kAttr, 0x07);
  std::vector<platform::CursorShape> shapes;
  for (const Seen& s : g_seen) shapes.push_back(s.cursor);
  using platform::CursorShape;
  // Six states: the start, then one after each of Ins, x, Ins, y and Ins. Typing leaves the shape
  // alone; each Ins flips it.
  EXPECT_EQ(shapes, (std::vector<CursorShape>{CursorShape::kUnderline, CursorShape::kBlock,
                                              CursorShape::kBlock, CursorShape::kUnderline,
                                              CursorShape::kUnderline, CursorShape::kBlock}));
  EXPECT_EQ(insert_, 1);
  EXPECT_EQ(m_.Cursor(), CursorShape::kBlock);  // left set after the edit
}

TEST_F(EditFieldDrawing, InsertModeCarriesIntoTheNextField) {
  // Set beforehand, as an earlier field would have left it. Overwriting at Home would give "xb";
  // "xab" shows that x was inserted.
  insert_ = kInsert;
  Edit("ab", kHome + "x" + kEnter, kAttr, 0x07);
  EXPECT_EQ(std::string(text_.View()), "xab");
  EXPECT_EQ(m_.Cursor(), platform::CursorShape::kBlock);
}

}  // namespace
