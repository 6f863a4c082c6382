/*
 * Feeds recorded and made-up terminal replies through the input reader and checks both what it
 * learns from them and what is decided on that basis. Reply bytes go into a ClockedReader, which
 * fills a TerminalAnswers and passes typed keys on. Those answers, together with TERM, COLORTERM,
 * NO_COLOR, the terminfo facts and the user's option, then drive the colour depth, the refusal
 * messages and the cursor restore string. The device attributes reply acts as a fence: it comes
 * last, and colour answers after it no longer count. The query tests check the sending side of the
 * same exchange.
 */
#include "hosts/terminal/colour_query.h"
#include "hosts/terminal/cursor_shape.h"

#include "hosts/terminal/colour_choice.h"
#include "hosts/terminal/colour_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/terminal/input_reader.h"
#include "tests/terminal/clocked_reader.h"

namespace {

using terminal::ColourChoice;
using terminal::ColourDepth;
using terminal::ColourInputs;
using terminal::Key;
using terminal::PaletteKind;
using terminal::TerminalAnswers;
using terminal::TerminfoFacts;
using terminal_test::ClockedReader;

// What real terminals answered to the burst (measured under Xvfb), and two that answer less.
const std::string kXterm =
    "\x1bP1$r0;48:2::1:2:3m\x1b\\"
    "\x1b]4;0;rgb:0000/0000/0000\a\x1b]4;1;rgb:cdcd/0000/0000\a\x1b]4;2;rgb:0000/cdcd/0000\a"
    "\x1b]4;3;rgb:cdcd/cdcd/0000\a\x1b]4;4;rgb:0000/0000/eeee\a\x1b]4;5;rgb:cdcd/0000/cdcd\a"
    "\x1b]4;6;rgb:0000/cdcd/cdcd\a\x1b]4;7;rgb:e5e5/e5e5/e5e5\a\x1b]4;8;rgb:7f7f/7f7f/7f7f\a"
    "\x1b]4;9;rgb:ffff/0000/0000\a\x1b]4;10;rgb:0000/ffff/0000\a\x1b]4;11;rgb:ffff/ffff/0000\a"
    "\x1b]4;12;rgb:5c5c/5c5c/ffff\a\x1b]4;13;rgb:ffff/0000/ffff\a\x1b]4;14;rgb:0000/ffff/ffff\a"
    "\x1b]4;15;rgb:ffff/ffff/ffff\a"
    "\x1bP>|XTerm(379)\x1b\\"
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// Builds one reply for each of the slots 0 to 15, all in the same colour. The caller picks the
// string end, BEL or ESC and backslash, because terminals differ in which they send and the reader
// has to take both.
std::string SixteenSlots(const char* end) {
  std::string s;
  for (int i = 0; i < 16; ++i) s += "\x1b]4;" + std::to_string(i) + ";rgb:cccc/0000/0000" + end;
  return s;
}

// An xterm built without direct colour: the read-back gives a palette index.
const std::string kXtermOld = "\x1bP1$r0;48:5:16m\x1b\\" + kXterm.substr(kXterm.find("\x1b]4;"));

// urxvt: no read-back of colours; VTE: an invalid read-back; both tell all slots.
const std::string kUrxvt = SixteenSlots("\a") + "\x1b[?1;2c";
const std::string kVte = "\x1bP0$r\x1b\\" + SixteenSlots("\x1b\\") + "\x1b[?65;1;9c";
// tmux: slots it has not set go unanswered; its description has RGB.
const std::string kTmux = "\x1bP1+r524742\x1b\\\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";
const std::string kFenceOnly = "\x1b[?6c";  // the Linux console and many others

// Each call uses a fresh reader, so no answer leaks from one recording into the next. The bytes go
// in as a single read with no pause after it, and the keys are thrown away; the answers are
// returned by value because the reader dies here.
TerminalAnswers Scan(const std::string& bytes) {
  ClockedReader s;
  std::vector<Key> keys;
  s.Feed(bytes, keys);
  return s.Answers();
}

TEST(InputReaderAnswers, ReadsEachAnswer) {
  TerminalAnswers x = Scan(kXterm);
  EXPECT_TRUE(x.fenced);
  EXPECT_TRUE(x.direct_colour);
  // Direct colour proved by the read-back and the RGB capability are separate facts: xterm sends
  // no capability reply here, so this stays false though the line above is true.
  EXPECT_FALSE(x.rgb_capability);
  // One bit per slot, slot 0 lowest: sixteen answered slots give 0xFFFF, and none give 0.
  EXPECT_EQ(x.slots_known, 0xFFFF);
  // Four hex digits per channel scale down to 8 bits: cdcd is 52685 of 65535, and 52685 * 255 /
  // 65535 = 205.
  EXPECT_EQ(x.slots[1], (platform::Rgb{205, 0, 0}));
  EXPECT_EQ(x.slots[12], (platform::Rgb{92, 92, 255}));
  EXPECT_EQ(x.version, "XTerm(379)");

  TerminalAnswers v = Scan(kVte);
  EXPECT_TRUE(v.fenced);
  EXPECT_FALSE(v.direct_colour) << "an invalid read-back says nothing";
  EXPECT_EQ(v.slots_known, 0xFFFF);

  TerminalAnswers t = Scan(kTmux);
  EXPECT_TRUE(t.rgb_capability);
  EXPECT_EQ(t.slots_known, 0);
  EXPECT_EQ(t.version, "tmux 3.3a");

  // Short channels scale to 8 bits; a read-back of another colour is no direct colour.
  TerminalAnswers s = Scan("\x1b]4;3;rgb:f/80/fff\a\x1bP1$r0;48;5;16m\x1b\\\x1b[?1c");
  // Each channel scales by its own number of digits: f is 15 of 15 and gives 255, 80 is 128 of 255
  // and stays 128, fff is 4095 of 4095 and gives 255. Treating f as a plain byte would give 15.
  EXPECT_EQ(s.slots[3], (platform::Rgb{255, 128, 255}));
  EXPECT_FALSE(s.direct_colour);
  // The read-back may use semicolons or colons, with or without the empty colour space field.
  // xterm's recording has 48:2::1:2:3, this one 48;2;1;2;3, and a later check 48:2:1:2:3; all must
  // be recognised as the test colour 1, 2, 3.
  EXPECT_TRUE(Scan("\x1bP1$r48;2;1;2;3m\x1b\\").direct_colour);
  // Every form the major terminals answer in, 8-bit string ends too; each kept as given.
  TerminalAnswers forms = Scan(
      "\x1b]4;1;rgb:1234/5678/9abc\x1b\\\x1b]4;2;#ff8000\a\x1b]4;3;rgba:ffff/0000/0000/ffff\a"
      "\x1b]4;4;#fff\xc2\x9c\x1b]4;5;rgb:0/0/0\x9c");
  // Slots 1 to 5 answered, so bits 1 to 5 are set: 2 + 4 + 8 + 16 + 32 = 62 = 0x3E. Slots 4 and 5
  // count only if the 8-bit string end is accepted both as the UTF-8 pair C2 9C and as the bare
  // byte 9C.
  EXPECT_EQ(forms.slots_known, 0x3E);
  EXPECT_EQ(forms.slot_answers[1], "rgb:1234/5678/9abc");
  EXPECT_EQ(forms.slots[1], (platform::Rgb{18, 86, 154}));
  EXPECT_EQ(forms.slots[2], (platform::Rgb{255, 128, 0}));
  // The # form is rewritten as rgb: with the same digits, so the kept text has one form whichever
  // way the terminal answered.
  EXPECT_EQ(forms.slot_answers[2], "rgb:ff/80/00");
  EXPECT_EQ(forms.slots[3], (platform::Rgb{255, 0, 0}));
  // The alpha channel of an rgba: answer is dropped from the kept text, and the colour channels
  // keep their four digits.
  EXPECT_EQ(forms.slot_answers[3], "rgb:ffff/0000/0000");
  EXPECT_EQ(forms.slots[4], (platform::Rgb{255, 255, 255}));
  EXPECT_TRUE(Scan("\x1bP1$r48:2:1:2:3m\x1b\\").direct_colour);
  EXPECT_FALSE(Scan("\x1b[?1;2c").direct_colour);
}

// A read from a terminal can end at any byte, so the parser state must carry over from one Feed to
// the next. The unsplit scan is the reference for every cut.
TEST(InputReaderAnswers, SplitAnywhereGivesTheSameAnswers) {
  for (const std::string* bytes : {&kXterm, &kVte, &kTmux}) {
    TerminalAnswers whole = Scan(*bytes);
    // Cuts run from 1 to size - 1, so neither half is empty. The checks below are fatal ones: the
    // first bad cut ends the test instead of reporting again for each cut after it.
    for (size_t cut = 1; cut < bytes->size(); ++cut) {
      ClockedReader s;
      std::vector<Key> keys;
      s.Feed(bytes->substr(0, cut), keys);
      s.Feed(bytes->substr(cut), keys);
      const TerminalAnswers& a = s.Answers();
      ASSERT_EQ(a.fenced, whole.fenced) << "cut at " << cut;
      ASSERT_EQ(a.direct_colour, whole.direct_colour) << "cut at " << cut;
      ASSERT_EQ(a.slots_known, whole.slots_known) << "cut at " << cut;
      ASSERT_EQ(a.slots, whole.slots) << "cut at " << cut;
      ASSERT_EQ(a.version, whole.version) << "cut at " << cut;
    }
  }
}

// The fence closes the set of answers. A slot reply and a capability reply that are well formed
// but come behind it must leave the answers as they were.
TEST(InputReaderAnswers, AnswersAfterTheFenceAreTooLate) {
  TerminalAnswers a = Scan(kFenceOnly + "\x1b]4;1;rgb:0/0/0\a\x1bP1+r5463\x1b\\");
  EXPECT_TRUE(a.fenced);
  EXPECT_EQ(a.slots_known, 0);
  EXPECT_FALSE(a.rgb_capability);
}

// Feeds the reads in order to one reader and collects all keys. With quiet_between the pause
// follows the last read too, so an ESC left pending at the end would also show up as a key.
std::vector<Key> Typed(const std::vector<std::string>& reads, bool quiet_between) {
  ClockedReader reader;
  std::vector<Key> keys;
  for (const std::string& r : reads) {
    reader.Feed(r, keys);
    if (quiet_between) reader.Quiet(keys);
  }
  return keys;
}

// Keys with a scan code become '#', so a piece of a reply mistaken for an arrow or function key
// spoils the comparison with the typed text instead of vanishing from it.
std::string Chars(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) s += k.scan ? '#' : static_cast<char>(k.ch);
  return s;
}

// Replies, whole or cut anywhere, early or late (after a quiet spell that would end a lone
// ESC), among typed keys give exactly the typed keys. A cut one or two bytes after an ESC
// followed by a pause reads as ESC or Alt and a key: the host waits longer for those while
// answers are due.
TEST(InputReaderAnswers, RepliesAmongTypedKeysGiveOnlyTheKeys) {
  for (const std::string* reply : {&kXterm, &kVte, &kTmux, &kUrxvt}) {
    // Typed keys on both sides show that a reply neither swallows its neighbours nor leaves bytes
    // behind.
    const std::string input = "ab" + *reply + "cd";
    for (size_t cut = 1; cut < input.size(); ++cut) {
      for (bool quiet : {false, true}) {
        // With "ab" in front, the reply's ESC is input[2]. Cut 3 ends just after it and cut 4 one
        // byte later, so both are skipped when there is a pause; cut 5 is tested. The same holds
        // for the ESC that starts a string end. The test cut >= 2 keeps the index from going below
        // zero.
        if (quiet && (input[cut - 1] == '\x1b' || (cut >= 2 && input[cut - 2] == '\x1b'))) {
          continue;  // ESC and one more byte, then a pause: the same as Alt and a key
        }
        std::vector<Key> keys = Typed({input.substr(0, cut), input.substr(cut)}, quiet);
        ASSERT_EQ(Chars(keys), "abcd") << "cut at " << cut << (quiet ? " after a pause" : "");
      }
    }
  }
}

// A pause alone does not end a begun string, since its rest may still arrive late. Only GiveUp
// drops it, and the next byte is then read as a key; without that step the x would be taken as
// more of the colour.
TEST(InputReaderAnswers, AReplyWhoseRestNeverComesIsDropped) {
  ClockedReader reader;
  std::vector<Key> keys;
  reader.Feed("\x1b]4;1;rgb:cd", keys);
  reader.Quiet(keys);
  EXPECT_TRUE(reader.Holding());
  reader.GiveUp(keys);
  reader.Feed("x", keys);
  EXPECT_EQ(Chars(keys), "x");
}

TEST(ColourChoice, ParsesTheOptionValues) {
  ColourChoice c{};
  EXPECT_TRUE(terminal::ParseColourChoice("palette", c));
  EXPECT_EQ(c, ColourChoice::kPalette);
  EXPECT_TRUE(terminal::ParseColourChoice("16", c));
  EXPECT_EQ(c, ColourChoice::k16);
  // The return value alone tells whether the word was known. These checks promise nothing about
  // what c holds after a failure.
  EXPECT_FALSE(terminal::ParseColourChoice("truecolour", c));
  EXPECT_FALSE(terminal::ParseColourChoice("", c));
}

TEST(ColourChoice, FromAnswersEnvironmentAndOption) {
  const TerminfoFacts k16{8, false, true, true, false};
  const TerminfoFacts k256{256, false, true, true, false};
  const TerminfoFacts kRgb{256, true, true, true, false};
  // Described as having no colours, which leads to mono. kNone below stands for a terminal without
  // a description, and that gets the 16 ANSI colours instead.
  const TerminfoFacts kVt100{-1, false, true, true, false};
  const TerminfoFacts kNone{};
  struct Case {
    const std::string* answers;  // nullptr: nothing came
    const char* term;
    const char* colorterm;
    const char* no_color;
    ColourChoice choice;
    TerminfoFacts terminfo;
    ColourDepth depth;
    // Compared only in rows that expect kPalette, so other rows leave the default. Just the Linux
    // console rows name another kind.
    PaletteKind palette = PaletteKind::kOsc4;
  };
  const auto kAuto = ColourChoice::kAuto;
  // The rows fix an order of precedence: the option first, then a NO_COLOR that is not empty, then
  // the answers, then COLORTERM and the terminfo facts. For example, kVte comes with
  // COLORTERM=truecolor, yet its sixteen known slots make it kPalette; with only the fence the
  // same variable gives kTrueColour. A change to one rule should be checked against the rows of
  // the rules above it.
  const Case cases[] = {
      // Slots that can be read can be set: palette, even where direct colour works too;
      // but xterm flickers when a slot changes, and its direct colour is exact.
      {&kXterm, "xterm", nullptr, nullptr, kAuto, k16, ColourDepth::kTrueColour},
      {&kXterm, "xterm-256color", nullptr, nullptr, kAuto, k256, ColourDepth::kTrueColour},
      {&kXtermOld, "xterm", nullptr, nullptr, kAuto, k16, ColourDepth::kPalette},
      {&kUrxvt, "rxvt-unicode-256color", nullptr, nullptr, kAuto, k256, ColourDepth::kPalette},
      {&kVte, "xterm-256color", "truecolor", nullptr, kAuto, k256, ColourDepth::kPalette},
      // tmux: no slots, its description says direct colour.
      {&kTmux, "tmux-256color", nullptr, nullptr, kAuto, k256, ColourDepth::kTrueColour},
      // The Linux console sets its slots its own way.
      {&kFenceOnly, "linux", nullptr, nullptr, kAuto, k16, ColourDepth::kPalette,
       PaletteKind::kLinux},
      // Only the fence, or nothing: the environment decides.
      {&kFenceOnly, "xterm-256color", "truecolor", nullptr, kAuto, k256, ColourDepth::kTrueColour},
      {&kFenceOnly, "xterm-256color", nullptr, nullptr, kAuto, kRgb, ColourDepth::kTrueColour},
      {&kFenceOnly, "xterm-256color", nullptr, nullptr, kAuto, k256, ColourDepth::k256},
      {nullptr, "xterm", nullptr, nullptr, kAuto, k16, ColourDepth::kAnsi16},
      {nullptr, "screen", "24bit", nullptr, kAuto, k16, ColourDepth::kTrueColour},
      {&kFenceOnly, "vt100", nullptr, nullptr, kAuto, kVt100, ColourDepth::kMono},
      {&kFenceOnly, "mystery", nullptr, nullptr, kAuto, kNone, ColourDepth::kAnsi16},
      // NO_COLOR set and not empty: no colours, whatever the terminal can do.
      {&kXterm, "xterm", nullptr, "1", kAuto, k16, ColourDepth::kMono},
      {&kVte, "xterm-256color", "truecolor", "yes", kAuto, k256, ColourDepth::kMono},
      {&kUrxvt, "rxvt-unicode-256color", nullptr, "", kAuto, k256, ColourDepth::kPalette},
      // The option beats everything.
      {&kXterm, "xterm", nullptr, "1", ColourChoice::kTrueColour, k16, ColourDepth::kTrueColour},
      {&kXterm, "xterm", nullptr, nullptr, ColourChoice::k256, k16, ColourDepth::k256},
      {&kXterm, "xterm", nullptr, nullptr, ColourChoice::k16, k16, ColourDepth::kAnsi16},
      {&kXterm, "xterm", nullptr, nullptr, ColourChoice::kMono, k16, ColourDepth::kMono},
      {nullptr, "xterm", nullptr, nullptr, ColourChoice::kPalette, k16, ColourDepth::kPalette},
      {nullptr, "linux", nullptr, nullptr, ColourChoice::kPalette, k16, ColourDepth::kPalette,
       PaletteKind::kLinux},
  };
  for (const Case& c : cases) {
    ColourInputs in;
    in.term = c.term;
    in.colorterm = c.colorterm;
    in.no_color = c.no_color;
    in.choice = c.choice;
    in.terminfo = c.terminfo;
    // With a null pointer the answers stay as constructed, which stands for a terminal that sent
    // nothing, not even the fence.
    if (c.answers) in.answers = Scan(*c.answers);
    terminal::ColourDecision d = terminal::DecideColours(in);
    EXPECT_EQ(d.depth, c.depth) << c.term << " answers " << (c.answers ? c.answers->size() : 0)
                                << " bytes, NO_COLOR " << (c.no_color ? c.no_color : "-")
                                << ", option " << static_cast<int>(c.choice);
    // Expected for the two xterm recordings, whatever the option or NO_COLOR says. TERM=xterm is
    // not enough: the rows with that name and no answers expect false, so the flag has to come
    // from what the terminal answered.
    EXPECT_EQ(d.redraw_after_slots, c.answers == &kXterm || c.answers == &kXtermOld) << c.term;
    if (d.depth == ColourDepth::kPalette) {
      EXPECT_EQ(d.palette, c.palette) << c.term;
    }
  }
}

// Refusal has two stages. Before start only TERM and its description are known, so a clear misfit
// is refused at once; a name without a description passes and is judged again after the queries.
// An empty string as the result means go ahead.
TEST(Refusal, TerminalsThatCannotMoveTheCursor) {
  const TerminfoFacts kFull{8, false, true, true, false};
  const TerminfoFacts kDumb{-1, false, true, false, false};
  const TerminfoFacts kPrinter{-1, false, true, true, true};
  EXPECT_EQ(terminal::RefusalBeforeStart("dumb", kDumb),
            "stormquill: needs a full-screen terminal, and TERM=dumb cannot move the cursor"
            "; run it in a terminal emulator (TERM set to its name), or use --window");
  // The name dumb is refused even without a description, unlike other unknown names such as
  // mystery below.
  EXPECT_EQ(terminal::RefusalBeforeStart("dumb", TerminfoFacts{}),
            "stormquill: needs a full-screen terminal, and TERM=dumb cannot move the cursor"
            "; run it in a terminal emulator (TERM set to its name), or use --window");
  EXPECT_EQ(terminal::RefusalBeforeStart(nullptr, TerminfoFacts{}),
            "stormquill: needs a full-screen terminal, and TERM is not set"
            "; run it in a terminal emulator (TERM set to its name), or use --window");
  EXPECT_EQ(terminal::RefusalBeforeStart("", TerminfoFacts{}),
            "stormquill: needs a full-screen terminal, and TERM is not set"
            "; run it in a terminal emulator (TERM set to its name), or use --window");
  // This entry can move the cursor, as kFull can, and is still refused: its last fact sets it
  // apart.
  EXPECT_NE(terminal::RefusalBeforeStart("lpr", kPrinter), "");
  EXPECT_EQ(terminal::RefusalBeforeStart("xterm", kFull), "");
  // No description: only a terminal that answers gets the screen.
  EXPECT_EQ(terminal::RefusalBeforeStart("mystery", TerminfoFacts{}), "");
  // Without a description the fence is the only evidence of a working terminal. Default answers
  // have none and are refused; the fence alone is enough to pass. A described terminal passes even
  // if it stays silent.
  EXPECT_NE(terminal::RefusalAfterQueries("mystery", TerminfoFacts{}, TerminalAnswers{}), "");
  EXPECT_EQ(terminal::RefusalAfterQueries("mystery", TerminfoFacts{}, Scan(kFenceOnly)), "");
  EXPECT_EQ(terminal::RefusalAfterQueries("xterm", kFull, TerminalAnswers{}), "");
}

// The first argument asks for the colour queries, the second allows control strings. The fence
// query has to be last because terminals answer in order, so its reply shows that nothing more is
// due.
TEST(QueryBurst, EndsWithTheFence) {
  std::string q = terminal::QueryBurst(true, true);
  EXPECT_EQ(q.substr(q.size() - 3), "\x1b[c");
  EXPECT_NE(q.find("\x1b]4;0;?;1;?"), std::string::npos);
  // The read-back query needs a colour to be set first; without this reset the test colour would
  // stay on for whatever is drawn next.
  EXPECT_NE(q.find("\x1b[0m"), std::string::npos) << "the test colour is reset";
  EXPECT_NE(q.find("\x1bP$q q\x1b\\"), std::string::npos) << "the cursor's shape is asked";
  EXPECT_EQ(terminal::QueryBurst(false, true), "\x1bP$q q\x1b\\\x1b[c")
      << "the cursor's shape and the fence when colours are settled";
  // Strings not allowed outweighs colours wanted: even the cursor shape query goes, as it is a
  // control string too.
  EXPECT_EQ(terminal::QueryBurst(true, false), "\x1b[c") << "no strings: the fence alone";
}

// A terminal that does not parse control strings may print them on the screen, so the decision is
// made from TERM and the description before anything is sent.
TEST(QueryBurst, StringsOnlyToTerminalsThatParseThem) {
  TerminfoFacts described;
  described.found = true;
  described.cursor_address = true;
  TerminfoFacts xtermish = described;
  // This fact alone separates the two descriptions, but the name can overrule it both ways: vt102
  // and linux have it and are denied, screen and tmux-256color lack it and are allowed.
  xtermish.parses_strings = true;
  const struct {
    const char* term;
    TerminfoFacts facts;
    bool strings;
  } kCases[] = {
      {"xterm-256color", xtermish, true},
      {"vt100", described, false},
      {"vt220", described, false},
      {"vt102", xtermish, false},  // the name says VT100-class, whatever the entry
      {"vt52", described, false},
      {"linux", xtermish, false},
      {"ansi", described, false},
      {"dvtm", described, false},
      {"screen", described, true},
      {"tmux-256color", described, true},
      {"foot", TerminfoFacts{}, true},  // no entry here: a newer emulator, which answers
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(terminal::ParsesStrings(c.term, c.facts), c.strings) << c.term;
  }
}

}  // namespace

namespace {

// The restore string depends on three things: the shape the terminal told, the palette kind, and
// whether the shape was changed. A told shape is sent back in either case; without one, nothing is
// sent unless the shape was changed, as there is nothing to undo.
TEST(CursorRestore, GivesBackTheToldShapeElseTheDefaultOnceChanged) {
  TerminalAnswers told = Scan("\x1bP1$r2 q\x1b\\" + kFenceOnly);
  // The 2 is the parameter in front of " q" in the reply. When no reply came the style is -1, not
  // 0, because 0 is itself a valid parameter that asks for the default shape.
  EXPECT_EQ(told.cursor_style, 2);
  TerminalAnswers silent = Scan(kFenceOnly);
  EXPECT_EQ(silent.cursor_style, -1);
  // No shape reply here, only a secondary device attributes reply before the fence. It is enough
  // to pick out this terminal, whose restore is shape 2 where other silent terminals get 0.
  TerminalAnswers urxvt = Scan("\x1b[>85;95;0c" + kFenceOnly);
  const struct {
    const TerminalAnswers* answers;
    PaletteKind kind;
    bool changed;
    const char* restore;
  } kCases[] = {
      {&told, PaletteKind::kOsc4, false, "\x1b[2 q"},
      {&told, PaletteKind::kOsc4, true, "\x1b[2 q"},
      {&silent, PaletteKind::kOsc4, false, ""},
      {&silent, PaletteKind::kOsc4, true, "\x1b[0 q"},
      {&urxvt, PaletteKind::kOsc4, true, "\x1b[2 q"},
      {&silent, PaletteKind::kLinux, false, ""},
      {&silent, PaletteKind::kLinux, true, "\x1b[?0c"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(terminal::CursorRestore(*c.answers, c.kind, c.changed), c.restore);
  }
  // The Linux console has its own cursor sequence, ESC [ ? n c, so the palette kind chooses the
  // form here just as it does for the restore string; the two must agree or the restore would not
  // undo the change.
  EXPECT_EQ(std::string(terminal::CursorShapeSequence(true, PaletteKind::kLinux)), "\x1b[?6c");
  EXPECT_EQ(std::string(terminal::CursorShapeSequence(false, PaletteKind::kOsc4)), "\x1b[4 q");
}

}  // namespace
