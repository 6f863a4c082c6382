// A door's caller's terminal, asked and not guessed: a scripted test terminal plays the
// answers of SyncTERM, IcyTerm, fTelnet and xterm.js (from their own sources) and of an
// ANSI-BBS terminal that answers nothing, late, partly or with garbage; the door in
// process on its virtual clock shows each what it can take and sends nothing before
// the answers that it may show as text.
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vt_screen.h"

namespace {

using Script = std::vector<std::pair<std::string, std::string>>;

// What every door asks first, and what a terminal of 80x25 answers to the cursor report.
constexpr char kFirst[] = "\x1b[999;999H\x1b[6n\x1b[c";
constexpr char kCorner[] = "\x1b[25;80R";
constexpr char kCterm[] = "\x1b[=67;84;101;114;109;1;316c";
// Where one character in UTF-8 leaves the cursor, asked of a terminal none of the BBS ones.
constexpr char kProbe[] = "\x1b[2;1H\xc3\xa9\x1b[6n";

Script SyncTerm(bool palette_settable) {
  return {{"\x1b[6n", kCorner},
          {"\x1b[<c", palette_settable ? "\x1b[<0;1;2;3;4;5;6;7c" : "\x1b[<0;1;2;4;5;7c"},
          {"\x1b[c", kCterm}};
}

enum class Colours { k16Cut, kPalette, kTrueColour };

struct Row {
  const char* name;
  Script script;
  const char* follow_up;  // what is asked after the first answers
  const char* identified;
  Colours colours;
  bool utf8;
  int delay_ms = 0;  // each answer comes this much later
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

std::vector<Row> Rows() {
  return {
      {"SyncTermWithASettablePalette", SyncTerm(true), "\x1b[<c\x1b[c", "SyncTERM",
       Colours::kPalette, false},
      {"SyncTermWithAFixedPalette", SyncTerm(false), "\x1b[<c\x1b[c", "SyncTERM",
       Colours::kTrueColour, false},
      {"OldSyncTermThatTellsNoAttributes",
       {{"\x1b[6n", kCorner}, {"\x1b[c", "\x1b[=67;84;101;114;109;1;110c"}},
       "\x1b[<c\x1b[c",
       "SyncTERM",
       Colours::k16Cut,
       false},
      {"IcyTerm",
       {{"\x1b[6n", kCorner}, {"\x1b[c", "\x1b[=73;99;121;84;101;114;109;0;4;1c"}},
       "",
       "IcyTerm",
       Colours::kPalette,
       false},
      {"FTelnet",
       {{"\x1b[6n", kCorner}, {"\x1b[c", "\x1b[?50;86;84;88c"}},
       "",
       "fTelnet",
       Colours::kTrueColour,
       false},
      {"XtermJs",
       {{"\x1b[6n", kCorner},
        {"\x1b[>c", "\x1b[>0;276;0c"},
        {kProbe, "\x1b[2;2R"},
        {"\x1b[c", "\x1b[?1;2c"}},
       "\x1b[>c\x1b[2;1H\xc3\xa9\x1b[6n\x1b[c",
       "xterm.js",
       Colours::kTrueColour,
       true},
      {"AVt100ThatIsNoneOfThem",
       {{"\x1b[6n", kCorner}, {kProbe, "\x1b[2;3R"}, {"\x1b[c", "\x1b[?1;2c"}},
       "\x1b[>c\x1b[2;1H\xc3\xa9\x1b[6n\x1b[c",
       "none of the BBS ones",
       Colours::k16Cut,
       false},
      {"AVt220ThatReadsUtf8",
       {{"\x1b[6n", kCorner}, {kProbe, "\x1b[2;2R"}, {"\x1b[c", "\x1b[?62;22c"}},
       "\x1b[2;1H\xc3\xa9\x1b[6n\x1b[c",
       "none of the BBS ones",
       Colours::k16Cut,
       true},
      {"SilentAnsiTerminal", {}, "", "answers nothing", Colours::k16Cut, false},
      // A slow link within the wait, and one too slow for it: that counts as silent, and
      // its answers are no keys.
      {"SyncTermOnASlowLink", SyncTerm(true), "\x1b[<c\x1b[c", "SyncTERM", Colours::kPalette, false,
       700},
      {"AnswersTooLate", SyncTerm(true), "", "answers nothing", Colours::k16Cut, false, 1500},
      // Half an answer whose rest never comes, and garbage shaped like answers.
      {"AnswersPartly",
       {{"\x1b[c", "\x1b[=67;84;10"}},
       "",
       "answers nothing",
       Colours::k16Cut,
       false},
      {"AnswersGarbage",
       {{"\x1b[6n", "\x1b[;;R\x1b[0;0R"}, {"\x1b[c", "\x1b[=;;;;c"}},
       "\x1b[2;1H\xc3\xa9\x1b[6n\x1b[c",
       "none of the BBS ones",
       Colours::k16Cut,
       false},
  };
}

class CallerTerminals : public sqtest::ScratchTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CallerTerminals, EachIsAskedOnlyWhatItTakesAndShownAsItCan) {
  const Row& row = GetParam();
  sqtest::Launch l = sqtest::InProcessDoor(STORMQUILL_BINARY, dir_.string());
  l.scripted = true;
  l.script = row.script;
  l.args = {"--verbose"};
  l.answer_delay_ms = row.delay_ms;
  sqtest::PtyProgram p(l);
  ASSERT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Your BBS Name :") != std::string::npos;
      },
      "the form"));
  p.Pause(2000);
  // No answer was typed into the form.
  const std::string name = p.Screen().Row(12);
  EXPECT_EQ(name.find_first_of("0123456789;=[R", name.find(':')), std::string::npos) << name;
  p.Send("\x1b");
  p.WaitExit();
  const std::string& out = p.Received();

  // Before the first page: the screen's modes, the first queries, then what the answers
  // allow to be asked next, and nothing else.
  const size_t page = out.find("\x1b[2J");
  ASSERT_NE(page, std::string::npos);
  std::string asked = std::string("\x1b[0m\x1b[?7l\x1b[?25l") + kFirst + row.follow_up;
  std::string before = out.substr(0, page);
  if (before.size() > asked.size() && before.compare(0, asked.size(), asked) == 0) {
    // SyncTERM's bright backgrounds and the first pen may follow.
    before = before.substr(asked.size());
    // The slots' colours where the answers said they may be set; no other string.
    if (row.colours != Colours::kPalette) {
      EXPECT_EQ(before.find("\x1b]"), std::string::npos) << "a string before the page";
    }
    EXPECT_EQ(before.find("\x1bP"), std::string::npos) << "a string before the page";
  } else {
    EXPECT_EQ(before.substr(0, asked.size()), asked);
  }

  const bool slots = out.find("\x1b]4;") != std::string::npos;
  const bool direct =
      out.find("38;2;") != std::string::npos || out.find("48;2;") != std::string::npos;
  EXPECT_EQ(slots, row.colours == Colours::kPalette) << "slots set";
  EXPECT_EQ(direct, row.colours == Colours::kTrueColour) << "direct colour";
  if (slots) {
    // The VGA's own levels, put back at the end; strings ended by ST, never BEL.
    // By the PC's numbers of the colours, as these terminals keep their palettes.
    EXPECT_NE(out.find("\x1b]4;1;rgb:00/00/aa\x1b\\"), std::string::npos);
    EXPECT_NE(out.find("\x1b]4;4;rgb:aa/00/00\x1b\\"), std::string::npos);
    EXPECT_NE(out.find("\x1b]104\x1b\\"), std::string::npos);
    EXPECT_EQ(out.find('\a'), std::string::npos);
  }
  if (std::string(row.name) == "FTelnet") {
    // fTelnet takes a direct colour only as the last parameters of its sequence.
    const std::regex followed("[34]8;2;[0-9]+;[0-9]+;[0-9]+;");
    EXPECT_FALSE(std::regex_search(out, followed)) << "a direct colour with more after it";
  }
  if (row.colours == Colours::k16Cut) {
    // Nothing a terminal that may not parse it could show: no string, no DEC graphics.
    for (const char* s : {"\x1b]", "\x1bP", "\x1b(", "\x1b[?2026", "\x1b[?1049"}) {
      EXPECT_EQ(out.find(s), std::string::npos) << "sent ESC" << (s + 1);
    }
  }
  // The form's frame: CP437's own byte, or UTF-8's three.
  const bool utf8_frame = out.find("\xe2\x94\x8c") != std::string::npos;
  const bool cp437_frame = out.find('\xda') != std::string::npos;
  EXPECT_EQ(utf8_frame, row.utf8);
  EXPECT_EQ(cp437_frame, !row.utf8);
  // Autowrap back on, and the caller's terminal named on standard error.
  EXPECT_NE(out.rfind("\x1b[?7h"), std::string::npos);
  EXPECT_NE(p.Stderr().find(std::string("the caller's terminal: ")), std::string::npos)
      << p.Stderr();
  EXPECT_NE(p.Stderr().find(row.identified), std::string::npos) << p.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Table, CallerTerminals, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

class CallerScreen : public sqtest::ScratchTest {
 protected:
  // A door on a line that tells no size, its terminal answering a cursor report so.
  sqtest::Launch Door(const char* report, std::vector<std::string> args) const {
    sqtest::Launch l = sqtest::InProcessDoor(STORMQUILL_BINARY, dir_.string());
    l.no_size = true;
    l.scripted = true;
    l.script = {{"\x1b[6n", report}};
    l.args = std::move(args);
    return l;
  }
};

TEST_F(CallerScreen, AReportFromWhereTheCursorStoodIsNoSize) {
  sqtest::PtyProgram p(Door("\x1b[1;1R", {"--verbose"}));
  ASSERT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Your BBS Name :") != std::string::npos;
      },
      "the form on 80x25"));
  p.Send("\x1b");
  p.WaitExit();
  EXPECT_EQ(p.Stderr().find("by its cursor report"), std::string::npos) << p.Stderr();
}

TEST_F(CallerScreen, ALineWithoutASizeTakesTheCursorReportsAndUtf8IsAnOption) {
  sqtest::PtyProgram p(Door("\x1b[30;100R", {"--verbose", "--utf8"}));
  p.Pause(20000);
  p.Send("\x1b");
  p.WaitExit();
  EXPECT_NE(p.Stderr().find("screen 100x30 by its cursor report"), std::string::npos) << p.Stderr();
  EXPECT_NE(p.Stderr().find("characters in UTF-8"), std::string::npos) << p.Stderr();
  // The page in the middle of 100x30: its first row on the terminal's third.
  EXPECT_NE(p.Received().find("\x1b[3;11H"), std::string::npos);
}

}  // namespace
