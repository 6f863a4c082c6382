// How the list reads: board names folded and sorted as a person reads them, which listings
// are UTF-8, text in the locale's characters and on a terminal, cells and dates of the forms.
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collect/collect.h"

namespace {

// Text follows the locale's character set: UTF-8 glyphs, or what another set has.
TEST(CollectLocale, TextInTheLocalesCharacters) {
  const char* before = std::getenv("LC_ALL");
  const std::string saved = before ? before : "";
  struct Case {
    const char* locale;
    std::string e_acute, shade, smiley;  // codes 130, 176, 1
  };
  const Case cases[] = {
      {"C.UTF-8", "é", "░", "☺"}, {"C", "?", "?", "?"},  // ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    bool cp437 = true;
    const collect::CharMap map = collect::LocaleMap(cp437);
    EXPECT_FALSE(cp437);
    EXPECT_EQ(map.code[130], c.e_acute);
    EXPECT_EQ(map.code[176], c.shade);
    EXPECT_EQ(map.code[1], c.smiley);
    EXPECT_EQ(map.code[static_cast<unsigned char>('A')], "A");
  }
  if (before) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  std::setlocale(LC_CTYPE, "");
}

TEST(CollectShown, OutsideTextOnATerminal) {
  struct Case {
    std::string in, shown;
  };
  const Case cases[] = {
      {"plain/Name.SMQ", "plain/Name.SMQ"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\x1b]0;x\x07"
       "b",
       "a?]0;x?b"},
      {"c1\xC2\x9B"
       "31m",
       "c1?31m"},                  // the one-byte CSI in UTF-8
      {"bad\xFF\xC3", "bad??"},    // no UTF-8, and cut short
      {"over\xC0\xAF", "over??"},  // an overlong slash
  };
  for (const Case& c : cases) EXPECT_EQ(collect::Shown(c.in), c.shown) << c.in;
}

// Board names as a person reads them: the code page's capitals and small letters are one
// board, accented letters sort beside their base letter.
TEST(CollectBoards, NamesFoldAndSortAsRead) {
  // In the order the list has them; names on one line are the same board.
  const std::vector<std::vector<std::string>> want = {
      {"\x91"
       "ble",
       "\x92"
       "BLE"},  // æble ÆBLE: as AE
      {"Afrika"},
      {"Apfel"},
      {"\x8Epfel", "\x84pfel", "\x84PFEL"},  // Äpfel äpfel äPFEL: beside Apfel, not after Z
      {"Apfelbaum"},
      {"\x8F"
       "se",
       "\x86"
       "se"},  // Åse åse
      {"\x80"
       "a va",
       "\x87"
       "a va"},                // Ça va, ça va
      {"caf\x82", "CAF\x90"},  // café CAFÉ
      {"Cafes"},
      {"cafe\xB0"},  // a shade is no letter: after the letters
      {"Espa\xA4"
       "a",
       "ESPA\xA5"
       "A"},  // España ESPAÑA
      {"Strasse"},
      {"Stra\xE1"
       "e"},  // Straße: as SS
      {"Strasser"},
      {"\x9A"
       "ber",
       "\x81"
       "ber"},  // Über über
      {"Zebra"},
  };
  std::vector<std::string> keys;
  for (const auto& same : want) {
    const std::string key = collect::BoardKey(platform::Text(same[0]));
    for (const std::string& name : same) {
      EXPECT_EQ(collect::BoardKey(platform::Text(name)), key) << name;
    }
    keys.push_back(key);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      EXPECT_EQ(collect::BoardBefore(keys[i], keys[j]), i < j)
          << want[i][0] << " before " << want[j][0];
    }
  }
}

TEST(CollectBoards, WhichListingsReadAsUtf8) {
  struct Case {
    std::string line;
    bool utf8;
  };
  const Case cases[] = {
      {"plain ASCII", false},
      {"caf\xC3\xA9 \xE2\x94\x80", true},        // café ─ in UTF-8
      {"caf\x82", false},                        // café in the PC's characters
      {"\xC9\xCD\xCD\xBB \xB0\xB1\xB2", false},  // ╔══╗ ░▒▓
      {"\xC3\xA9 and \x82", false},              // some of each: the PC's
      {"\xC4\xB3", true},                        // ─│ reads as ĳ: the rare mistake
  };
  for (const Case& c : cases) {
    app::ListingTexts lines;
    lines[app::kFirstInfoLine] = platform::Text(c.line);
    EXPECT_EQ(collect::LooksLikeUtf8(lines), c.utf8) << c.line;
  }
}

TEST(CollectForms, FormulaCellsReadAsText) {
  struct Case {
    std::string field;  // the listing's bytes
    std::string cell;   // as CSV has it
    std::string raw;    // with the guard off
  };
  const Case cases[] = {
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"", "\"=HYPERLINK(\"\"x\"\")\""},
      {"+49 30 1234", "'+49 30 1234", "+49 30 1234"},
      {"-1", "'-1", "-1"},
      {"@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
      {"'quoted", "''quoted", "'quoted"},  // so that dropping one gives the text back
      {"a=b", "a=b", "a=b"},
      {"\x09tab", "○tab", "○tab"},  // a PC character: the glyph, never a tab
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    collect::ListingFile f;
    f.path = "p.SMQ";
    f.lines[app::kSysopLine] = platform::Text(c.field);
    const std::string tail = ",,,,,,,,,,,p.SMQ,1970-01-01T00:00:00Z,,\r\n";
    EXPECT_EQ(collect::CsvRow(f, false), "," + c.cell + tail);
    EXPECT_EQ(collect::CsvRow(f, true), "," + c.raw + tail);
  }
  collect::ListingFile f;
  f.path = "=cmd|' /C calc'!A0.SMQ";
  EXPECT_EQ(collect::CsvRow(f, false),
            ",,,,,,,,,,,,'=cmd|' /C calc'!A0.SMQ,1970-01-01T00:00:00Z,,\r\n");
}

TEST(CollectForms, DatesInUtc) {
  struct Case {
    int64_t ns;
    std::string iso;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {int64_t{2147483648} * 1000000000, "2038-01-19T03:14:08Z"},
      {int64_t{951782400} * 1000000000 + 5, "2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(collect::IsoTime(c.ns), c.iso) << c.ns;
}

}  // namespace
