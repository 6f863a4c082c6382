/*
 * Checks the field editor's key rules and its character sets by feeding scripted keys to a
 * simulated machine. A table drives the key rules: each row gives a starting text, the field's
 * settings and the keys, and one parameterised test compares the stored text, the exit code, the
 * cursor, the screen and the bells with the row. The character set tests go through TypeAll, which
 * types a list of codes into one wide field and reports what was stored and how often the bell
 * rang. Each edit gets its own machine and starts the modules before it calls the editor.
 */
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

// Field cells as characters, the pad shown as '.'.
std::string Shown(const testhost::Machine& m, int width) {
  std::string s = m.Chars(kX, kY, width);
  for (char& c : s) {
    // The cast matters where char is signed: a pad code above 127 would be negative as a char and
    // never equal the constant. A pad character typed by the user turns into '.' as well, so rows
    // cannot tell it from an empty cell.
    if (static_cast<uint8_t>(c) == input::kPadChar) c = '.';
  }
  return s;
}

// One row of the table: what the edit is given, then what it must leave behind. Rows are filled by
// position, so a member added or moved here shifts the values in every row of kCases.
struct Case {
  const char* name;
  const char* start;
  // Cells on screen and longest text are separate limits. The text may be longer than the field,
  // which then scrolls, or shorter than the field, as with width 5 and max_len 3.
  uint8_t width, max_len, char_set, mode, insert;
  std::string keys;
  // Expected after the edit:
  std::string stored;
  // The exit code written into Mode: 3 for Enter, 4 for ESC, 5 for Up, 6 for Tab or Down. A field
  // started in mode 0 keeps 0 on Enter and ESC.
  uint8_t mode_after;
  // For an extended key this is its scan code, such as 72 for Up and 80 for Down; for the others
  // it is the character code, such as 13 for Enter.
  uint8_t last_key;
  // Runs from 0 to width. It equals width when the cursor stands just right of a filled field, as
  // after "abcde" in five cells.
  int cursor;  // cursor column less the field's first column
  // The view after the edit, not the stored text. After ESC they differ: the row with "xy" typed
  // shows "abcxy." while the stored text is still "abc".
  std::string shown;
  // One for each character refused by the character set. A character dropped because the text is
  // full rings nothing.
  int bells;
  uint8_t insert_after;
};

// Two rows worth tracing. "hello" typed into five empty cells with room for ten: four letters fill
// cells 0 to 3, the fifth lands in the last cell and scrolls the view by one, giving "ello." with
// the cursor at 4. "abcde" at MaxLen 5 in overwrite mode: Left puts the cursor on e, then x, y and
// z replace the same character in turn, because the cursor may not step past a full text, and
// "abcdz" remains.
const Case kCases[] = {
    // Where the cursor starts.
    {"shorter text: after it", "abc", 5, 10, kCharSetText, kModeOther, kOverwrite, kEnter, "abc", 3,
     13, 3, "abc..", 0, 0},
    {"text of Width: just right of the field", "abcde", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kEnter, "abcde", 3, 13, 5, "abcde", 0, 0},
    {"longer text: first cell", "abcdefg", 5, 10, kCharSetText, kModeOther, kOverwrite, kEnter,
     "abcdefg", 3, 13, 0, "abcde", 0, 0},
    // Typing.
    {"typing scrolls at the last cell", "", 5, 10, kCharSetText, kModeOther, kOverwrite,
     "hello" + kEnter, "hello", 3, 13, 4, "ello.", 0, 0},
    {"overwrite", "abcd", 10, 10, kCharSetText, kModeOther, kOverwrite, kHome + "XY" + kEnter,
     "XYcd", 3, 13, 2, "XYcd......", 0, 0},
    {"insert", "abcd", 10, 10, kCharSetText, kModeOther, kInsert, kHome + "XY" + kEnter, "XYabcd",
     3, 13, 2, "XYabcd....", 0, 1},
    {"typing after a text of Width: the view follows", "abcde", 5, 10, kCharSetText, kModeOther,
     kOverwrite, "fgh" + kEnter, "abcdefgh", 3, 13, 5, "defgh", 0, 0},
    {"overwrite appends at the end", "ab", 5, 10, kCharSetText, kModeOther, kOverwrite,
     "cd" + kEnter, "abcd", 3, 13, 4, "abcd.", 0, 0},
    {"insert into a full text: dropped, no bell", "abcde", 5, 5, kCharSetText, kModeOther, kInsert,
     kHome + "x" + kEnter, "abcde", 3, 13, 0, "abcde", 0, 1},
    {"overwrite at MaxLen replaces, cursor stays", "abcde", 5, 5, kCharSetText, kModeOther,
     kOverwrite, kLeft + "xyz" + kEnter, "abcdz", 3, 13, 4, "abcdz", 0, 0},
    {"MaxLen reached by typing, overwrite", "", 5, 3, kCharSetText, kModeOther, kOverwrite,
     "abcd" + kEnter, "abd", 3, 13, 2, "abd..", 0, 0},
    {"MaxLen reached by typing, insert", "", 5, 3, kCharSetText, kModeOther, kInsert,
     "abcd" + kEnter, "abc", 3, 13, 2, "abc..", 0, 1},
    {"text longer than MaxLen: no overwrite", "abcdef", 8, 4, kCharSetText, kModeOther, kOverwrite,
     kHome + "xy" + kEnter, "abcdef", 3, 13, 0, "abcdef..", 0, 0},
    // Full field with Width = MaxLen: Right scrolls onto the pad, typing there is dropped.
    {"full field: Right scrolls onto the pad", "abcde", 5, 5, kCharSetText, kModeOther, kOverwrite,
     kLeft + kRight + kEnter, "abcde", 3, 13, 4, "bcde.", 0, 0},
    {"full field: typing on the pad, overwrite", "abcde", 5, 5, kCharSetText, kModeOther,
     kOverwrite, kLeft + kRight + "xy" + kEnter, "abcde", 3, 13, 4, "bcde.", 0, 0},
    {"full field: typing on the pad, insert", "abcde", 5, 5, kCharSetText, kModeOther, kInsert,
     kLeft + kRight + "xy" + kEnter, "abcde", 3, 13, 4, "bcde.", 0, 1},
    {"full field: Backspace keeps the view", "abcde", 5, 5, kCharSetText, kModeOther, kOverwrite,
     kLeft + kRight + kBs + kBs + kBs + kEnter, "ab", 3, 13, 1, "b....", 0, 0},
    {"full field: Backspace to the first visible cell", "abcde", 5, 5, kCharSetText, kModeOther,
     kOverwrite, kLeft + kRight + kBs + kBs + kBs + kBs + kEnter, "a", 3, 13, 0, ".....", 0, 0},
    {"full field: next Backspace moves the view back", "abcde", 5, 5, kCharSetText, kModeOther,
     kOverwrite, kLeft + kRight + kBs + kBs + kBs + kBs + kBs + "z" + kEnter, "z", 3, 13, 1,
     "z....", 0, 0},
    // Cursor movement and scrolling.
    {"Right past the end does nothing", "ab", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kRight + kEnter, "ab", 3, 13, 2, "ab...", 0, 0},
    {"Left at the start does nothing", "ab", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kHome + kLeft + kEnter, "ab", 3, 13, 0, "ab...", 0, 0},
    {"Right scrolls at the last cell", "abcdefg", 3, 10, kCharSetText, kModeOther, kOverwrite,
     kRight + kRight + kRight + kEnter, "abcdefg", 3, 13, 2, "bcd", 0, 0},
    {"Left scrolls back at the first cell", "abcdefg", 3, 10, kCharSetText, kModeOther, kOverwrite,
     kRight + kRight + kRight + kLeft + kLeft + kLeft + kEnter, "abcdefg", 3, 13, 0, "abc", 0, 0},
    {"End below MaxLen: after the text", "abcdefg", 3, 10, kCharSetText, kModeOther, kOverwrite,
     kEnd + kEnter, "abcdefg", 3, 13, 2, "fg.", 0, 0},
    {"End at MaxLen: on the last character", "abcdefg", 3, 7, kCharSetText, kModeOther, kOverwrite,
     kEnd + kEnter, "abcdefg", 3, 13, 2, "efg", 0, 0},
    {"End within the first view keeps the view", "ab", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kHome + kEnd + kEnter, "ab", 3, 13, 2, "ab...", 0, 0},
    {"End keeps a scrolled view when the cursor fits in Width", "abcd", 3, 10, kCharSetText,
     kModeOther, kOverwrite, kRight + kRight + kRight + kDel + kBs + kEnd + kEnter, "ab", 3, 13, 1,
     "b..", 0, 0},
    {"End brings a scrolled view back to a full text's last character", "a", 1, 1, kCharSetText,
     kModeOther, kOverwrite, kHome + kRight + kEnd + kEnter, "a", 3, 13, 0, "a", 0, 0},
    {"Home after scrolling", "abcdefg", 3, 10, kCharSetText, kModeOther, kOverwrite,
     kEnd + kHome + kEnter, "abcdefg", 3, 13, 0, "abc", 0, 0},
    {"F3 restores the text", "abc", 5, 10, kCharSetText, kModeOther, kOverwrite,
     "xy" + kF3 + kEnter, "abc", 3, 13, 0, "abc..", 0, 0},
    {"Del removes at the cursor", "abcd", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kHome + kDel + kEnter, "bcd", 3, 13, 0, "bcd..", 0, 0},
    {"Del past the end does nothing", "abcd", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kDel + kEnter, "abcd", 3, 13, 4, "abcd.", 0, 0},
    {"Backspace in the middle", "abcd", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kLeft + kBs + kEnter, "abd", 3, 13, 2, "abd..", 0, 0},
    {"Backspace at the start does nothing", "ab", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kHome + kBs + kEnter, "ab", 3, 13, 0, "ab...", 0, 0},
    {"Ins toggles insert on", "abcd", 5, 10, kCharSetText, kModeOther, kOverwrite,
     kHome + kIns + "X" + kEnter, "Xabcd", 3, 13, 1, "Xabcd", 0, 1},
    {"Ins toggles insert off", "abcd", 5, 10, kCharSetText, kModeOther, kInsert,
     kHome + kIns + "X" + kEnter, "Xbcd", 3, 13, 1, "Xbcd.", 0, 0},
    {"extended key without a rule", "ab", 5, 10, kCharSetText, kModeOther, kOverwrite, kF1 + kEnter,
     "ab", 3, 13, 2, "ab...", 0, 0},
    // Ending keys.
    {"ESC discards, shows the buffer", "abc", 6, 10, kCharSetText, kModeOther, kOverwrite,
     "xy" + kEsc, "abc", 4, 27, 5, "abcxy.", 0, 0},
    {"Tab", "abc", 5, 10, kCharSetText, kModeOther, kOverwrite, "x" + kTab, "abcx", 6, 9, 4,
     "abcx.", 0, 0},
    {"Up", "abc", 5, 10, kCharSetText, kModeOther, kOverwrite, "x" + kUp, "abcx", 5, 72, 4, "abcx.",
     0, 0},
    {"Down", "abc", 5, 10, kCharSetText, kModeOther, kOverwrite, "x" + kDown, "abcx", 6, 80, 4,
     "abcx.", 0, 0},
    // Mode 0: Up and Down do nothing; Enter and ESC write no exit code.
    {"mode 0: Enter stores, Mode stays", "abc", 5, 10, kCharSetText, kModeLoneField, kOverwrite,
     "x" + kEnter, "abcx", 0, 13, 4, "abcx.", 0, 0},
    {"mode 0: ESC discards, Mode stays", "abc", 5, 10, kCharSetText, kModeLoneField, kOverwrite,
     "x" + kEsc, "abc", 0, 27, 4, "abcx.", 0, 0},
    {"mode 0: Tab ends with 6", "abc", 5, 10, kCharSetText, kModeLoneField, kOverwrite, kTab, "abc",
     6, 9, 3, "abc..", 0, 0},
    {"mode 0: Up and Down ignored", "abc", 5, 10, kCharSetText, kModeLoneField, kOverwrite,
     kUp + kDown + "x" + kEnter, "abcx", 0, 13, 4, "abcx.", 0, 0},
    // Mode 1: no editing keys, typing and F3 still work.
    {"mode 1: editing keys ignored", "abc", 5, 10, kCharSetText, kModeTypingOnly, kOverwrite,
     kLeft + kHome + kBs + kDel + kEnd + kRight + "x" + kEnter, "abcx", 3, 13, 4, "abcx.", 0, 0},
    {"mode 1: Ins ignored", "abc", 5, 10, kCharSetText, kModeTypingOnly, kOverwrite, kIns + kEnter,
     "abc", 3, 13, 3, "abc..", 0, 0},
    {"mode 1: F3 restores, cursor to 1", "abc", 5, 10, kCharSetText, kModeTypingOnly, kOverwrite,
     "x" + kF3 + "y" + kEnter, "ybc", 3, 13, 1, "ybc..", 0, 0},
    {"mode 1: Up ends", "abc", 5, 10, kCharSetText, kModeTypingOnly, kOverwrite, kUp, "abc", 5, 72,
     3, "abc..", 0, 0},
    // Character sets.
    {"kind 0 refuses typing, keys still work", "ab", 5, 10, kCharSetNone, kModeOther, kOverwrite,
     "xy1" + kBs + kHome + kDel + kEnter, "", 3, 13, 0, ".....", 3, 0},
    {"kind 0: F3 works", "ab", 5, 10, kCharSetNone, kModeOther, kOverwrite, kBs + kF3 + kEnter,
     "ab", 3, 13, 0, "ab...", 0, 0},
    {"kind 2 takes lower case, stored as typed", "", 5, 10, kCharSetLetters, kModeOther, kOverwrite,
     "aB1 " + kEnter, "aB", 3, 13, 2, "aB...", 2, 0},
    {"kind 3", "", 5, 10, kCharSetDigits, kModeOther, kOverwrite, "1a2" + kEnter, "12", 3, 13, 2,
     "12...", 1, 0},
    {"kind 4", "", 8, 10, kCharSetReal, kModeOther, kOverwrite, "+1.5e-3x" + kEnter, "+1.5e-3", 3,
     13, 7, "+1.5e-3.", 1, 0},
    {"kind 5 refuses the space", "", 5, 10, kCharSetPath, kModeOther, kOverwrite, "a b" + kEnter,
     "ab", 3, 13, 2, "ab...", 1, 0},
    {"kind 6", "", 8, 10, kCharSetPhone, kModeOther, kOverwrite, "(01)-2,+" + kEnter, "(01)-2,", 3,
     13, 7, "(01)-2,.", 1, 0},
    {"kind 7", "", 5, 10, kCharSetInteger, kModeOther, kOverwrite, "+1-2." + kEnter, "+1-2", 3, 13,
     4, "+1-2.", 1, 0},
    {"kind above 7 has no set", "", 5, 10, kCharSetKinds, kModeOther, kOverwrite, "a1" + kEnter, "",
     3, 13, 0, ".....", 2, 0},
    {"Ctrl-Break stored in kind 1", "", 5, 10, kCharSetText, kModeOther, kOverwrite,
     "\x03" + kEnter, "\x03", 3, 13, 1, "\x03....", 0, 0},
    {"Ctrl-Break refused in kind 2", "", 5, 10, kCharSetLetters, kModeOther, kOverwrite,
     "\x03" + kEnter, "", 3, 13, 0, ".....", 1, 0},
};

class EditFieldKeys : public testing::TestWithParam<Case> {};

TEST_P(EditFieldKeys, Rules) {
  const Case& c = GetParam();
  // A new machine for each row, so no key, bell or cursor position carries over from the row
  // before.
  testhost::Machine m;
  Script(m, c.keys);
  // Text, mode and insert are local copies because the editor changes them, while the row must
  // stay as it is for the comparisons below.
  Text text = c.start;
  uint8_t mode = c.mode;
  uint8_t insert = c.insert;
  int rc = m.Run([&] {
    StartModules();
    input::EditField(kX, kY, c.width, c.max_len, text, c.char_set, mode, insert, kAttr);
  });
  // Anything but kReturned means that the edit did not come back normally, for example through a
  // halt, and then the results below would say nothing about the rules.
  ASSERT_EQ(rc, testhost::Machine::kReturned);
  // No key may be left over. An edit that ended too early, say on an Up that mode 0 should ignore,
  // would leave the rest of the script waiting.
  EXPECT_EQ(m.PendingKeys(), 0u);
  EXPECT_EQ(std::string(text.View()), c.stored);
  EXPECT_EQ(mode, c.mode_after);
  EXPECT_EQ(input::LastKey(), c.last_key);
  // Taking off kX makes column 0 the field's first cell, so rows need not know where the field
  // stands.
  EXPECT_EQ(m.CursorX() - kX, c.cursor);
  EXPECT_EQ(m.CursorY(), kY);
  EXPECT_EQ(Shown(m, c.width), c.shown);
  EXPECT_EQ(m.Bells(), c.bells);
  EXPECT_EQ(insert, c.insert_after);
}

// Failure messages and test lists name a case by its description.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, EditFieldKeys, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and wants each one unique. Other characters become '_' and the
                           // row's index goes in front, so the first row is named
                           // "0_shorter_text__after_it".
                           std::string n;
                           for (const char* p = row.param.name; *p != 0; ++p) {
                             // std::isalnum is undefined for negative values, which a plain char
                             // can hold, hence the cast.
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return std::to_string(row.index) + "_" + n;
                         });

// Runs one edit of an empty kind-1 field that takes every key in `keys`, then Enter.
struct Typed {
  std::string stored;
  int bells;
};

// char_set picks the kind under test. The keys go in as plain codes, so callers must leave out
// those that edit or end the field: one of them would change the text or stop the edit before the
// later codes are read.
Typed TypeAll(uint8_t char_set, const std::vector<uint8_t>& keys) {
  testhost::Machine m;
  for (uint8_t k : keys) m.Key(k);
  m.Key(platform::kKeyEnter);
  Text text;
  uint8_t mode = kModeOther, insert = kInsert;
  m.Run([&] {
    StartModules();
    // MaxLen 255 leaves room for every code from 1 to 255 once, so a character missing from the
    // result was refused by its set and not dropped for lack of space. The text outgrows the 80
    // cells and scrolls.
    input::EditField(1, 1, 80, 255, text, char_set, mode, insert, kAttr);
  });
  return {std::string(text.View()), m.Bells()};
}

TEST(CharSets, Kind1RefusesOnlyGraveAndRightBrace) {
  std::vector<uint8_t> keys;
  std::string expected;
  // Starts at 1 because a 0 announces an extended key: the code after it would be read as a scan
  // code.
  for (int c = 1; c <= 255; ++c) {
    if (c == platform::kKeyBackspace || c == platform::kKeyTab || c == platform::kKeyEnter ||
        c == platform::kKeyEsc)
      continue;
    keys.push_back(static_cast<uint8_t>(c));
    // 96 is the grave accent and 125 the right brace. Of the 251 codes sent, 249 must come back in
    // the order typed, and the other two ring the bell once each.
    if (c != 96 && c != 125) expected.push_back(static_cast<char>(c));
  }
  Typed t = TypeAll(kCharSetText, keys);
  EXPECT_EQ(t.stored, expected);
  EXPECT_EQ(t.bells, 2);
}

TEST(CharSets, Kind5RefusesOnlySpaceAmongItsLowerCaseAndSymbols) {
  std::vector<uint8_t> keys;
  // The \x9C escape ends before '$', which is no hex digit. Going through uint8_t keeps that code
  // at 156 instead of a negative value. Of the 25 characters only the space is refused.
  for (uint8_t c : std::string_view("az09 !\"\x9C$%^&*()_+=-~@/.:\\")) keys.push_back(c);
  Typed t = TypeAll(kCharSetPath, keys);
  EXPECT_EQ(t.stored, "az09!\"\x9C$%^&*()_+=-~@/.:\\");
  EXPECT_EQ(t.bells, 1);
}

// Every code typed into each of the smaller sets: exactly those whose upper-case form is
// in the set are taken, as typed.
TEST(CharSets, EveryCodeTypedIntoKinds2To7) {
  const struct {
    uint8_t kind;
    std::string_view set;
  } rows[] = {
      {kCharSetLetters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {kCharSetDigits, "0123456789"},
      {kCharSetReal, "0123456789+-E."},
      {kCharSetPath, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"\x9C$%^&*()_+=-~@/.:\\"},
      {kCharSetPhone, "-,()0123456789"},
      {kCharSetInteger, "0123456789+-"},
  };
  for (const auto& r : rows) {
    std::vector<uint8_t> keys;
    std::string taken;
    for (int c = 1; c <= 255; ++c) {
      if (c == platform::kKeyBackspace || c == platform::kKeyTab || c == platform::kKeyEnter ||
          c == platform::kKeyEsc)
        continue;  // editing and ending keys
      keys.push_back(static_cast<uint8_t>(c));
      // Only a to z are folded: 'a' is 97 and becomes 65, 'A'. Codes above 127 are looked up
      // unchanged.
      int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
      // The original code is kept, not its upper-case form, since the field stores what was typed.
      // For kCharSetReal this takes the 14 characters of the set and also 'e', which folds to 'E'.
      if (r.set.find(static_cast<char>(upper)) != std::string_view::npos) {
        taken.push_back(static_cast<char>(c));
      }
    }
    Typed t = TypeAll(r.kind, keys);
    EXPECT_EQ(t.stored, taken) << "kind " << int(r.kind);
    // Each refused code rings exactly once. With digits, 251 codes are sent, 10 are taken and 241
    // bells must follow.
    EXPECT_EQ(t.bells, static_cast<int>(keys.size() - taken.size())) << "kind " << int(r.kind);
  }
}

// Sets list letters in upper case only, so kCharSetLetters has 26 entries though it takes 52
// codes. kCharSetPath has 26 letters, 10 digits and 20 symbols, 56 in all. Kinds without a set,
// here kCharSetKinds and 255, must give an empty text.
TEST(CharSets, Sizes) {
  const struct {
    uint8_t kind;
    int size;
  } rows[] = {{kCharSetNone, 0},     {kCharSetText, 229},
              {kCharSetLetters, 26}, {kCharSetDigits, 10},
              {kCharSetReal, 14},    {kCharSetPath, 56},
              {kCharSetPhone, 14},   {kCharSetInteger, 12},
              {kCharSetKinds, 0},    {255, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(input::CharSetText(r.kind).Length(), r.size) << "kind " << int(r.kind);
  }
  Text kind5 = input::CharSetText(kCharSetPath);
  // Text counts its characters from 1, so the loop runs up to and including Length().
  for (int i = 1; i <= kind5.Length(); ++i) EXPECT_NE(kind5.At(i), ' ');
}

}  // namespace
