// The terminals measured under Xvfb, by what they answered to the program's queries:
// each gets the best exact colour mode it showed, also where only TERM reaches the
// program (over SSH: no COLORTERM, no variables of the terminal's own).
#include "hosts/terminal/known_terminals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/terminal/colour_policy.h"
#include "hosts/terminal/input_reader.h"

namespace {

using terminal::ColourDepth;
using terminal::ColourInputs;
using terminal::TerminalAnswers;

constexpr char kInTmux[] = "/tmp/tmux-1000/default,4242,0";

struct Measured {
  const char* terminal;
  const char* term;
  int colours;          // its terminfo entry's
  const char* answers;  // everything it answered to the burst, as read (2026-12-24)
  ColourDepth depth;
  const char* identified;  // by the table of measured terminals; nullptr: by its answers
  const char* tmux = nullptr;
};

const Measured kMeasured[] = {
    {"xterm 379", "xterm", 8,
     "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b]4;0;rgb:0000/0000/0000\a\x1b]4;1;rgb:cdcd/0000/"
     "0000\a\x1b]4;2;rgb:0000/cdcd/0000\a\x1b]4;3;rgb:cdcd/cdcd/0000\a\x1b]4;4;rgb:0000/0000/"
     "eeee\a\x1b]4;5;rgb:cdcd/0000/cdcd\a\x1b]4;6;rgb:0000/cdcd/cdcd\a\x1b]4;7;rgb:e5e5/e5e5/"
     "e5e5\a\x1b]4;8;rgb:7f7f/7f7f/7f7f\a\x1b]4;9;rgb:ffff/0000/0000\a\x1b]4;10;rgb:0000/ffff/"
     "0000\a\x1b]4;11;rgb:ffff/ffff/0000\a\x1b]4;12;rgb:5c5c/5c5c/ffff\a\x1b]4;13;rgb:ffff/0000/"
     "ffff\a\x1b]4;14;rgb:0000/ffff/ffff\a\x1b]4;15;rgb:ffff/ffff/"
     "ffff\a\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
     ColourDepth::kTrueColour, nullptr},
    {"urxvt 9.30", "rxvt-unicode-256color", 256,
     "\x1b]4;0;rgb:0000/0000/0000\a\x1b]4;1;rgb:cdcd/0000/0000\a\x1b]4;2;rgb:0000/cdcd/"
     "0000\a\x1b]4;3;rgb:cdcd/cdcd/0000\a\x1b]4;4;rgb:0000/0000/cdcd\a\x1b]4;5;rgb:cdcd/0000/"
     "cdcd\a\x1b]4;6;rgb:0000/cdcd/cdcd\a\x1b]4;7;rgb:e5e5/e5e5/e5e5\a\x1b]4;8;rgb:4d4d/4d4d/"
     "4d4d\a\x1b]4;9;rgb:ffff/0000/0000\a\x1b]4;10;rgb:0000/ffff/0000\a\x1b]4;11;rgb:ffff/ffff/"
     "0000\a\x1b]4;12;rgb:0000/0000/ffff\a\x1b]4;13;rgb:ffff/0000/ffff\a\x1b]4;14;rgb:0000/ffff/"
     "ffff\a\x1b]4;15;rgb:ffff/ffff/ffff\a\x1b[>85;95;0c\x1b[?1;2c",
     ColourDepth::kPalette, nullptr},
    {"st 0.9", "st-256color", 256, "\x1b]4;0;rgb:0000/0000/0000\a\x1b[?6c",
     ColourDepth::kTrueColour, "st 0.9"},
    {"mlterm 3.9", "mlterm", 8,
     "\x1bP1$r0;48;5;16m\x1b\\\x1bP0+r\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/"
     "0000/0000\x1b\\\x1b]4;2;rgb:0000/cdcd/0000\x1b\\\x1b]4;3;rgb:cdcd/cdcd/"
     "0000\x1b\\\x1b]4;4;rgb:0000/0000/eeee\x1b\\\x1b]4;5;rgb:cdcd/0000/"
     "cdcd\x1b\\\x1b]4;6;rgb:0000/cdcd/cdcd\x1b\\\x1b]4;7;rgb:e5e5/e5e5/"
     "e5e5\x1b\\\x1b]4;8;rgb:5050/5050/5050\x1b\\\x1b]4;9;rgb:ffff/0000/"
     "0000\x1b\\\x1b]4;10;rgb:0000/ffff/0000\x1b\\\x1b]4;11;rgb:ffff/ffff/"
     "0000\x1b\\\x1b]4;12;rgb:5c5c/5c5c/ffff\x1b\\\x1b]4;13;rgb:ffff/0000/"
     "ffff\x1b\\\x1b]4;14;rgb:0000/ffff/ffff\x1b\\\x1b]4;15;rgb:ffff/ffff/"
     "ffff\x1b\\\x1b[>24;279;0c\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
     ColourDepth::kPalette, nullptr},
    {"PuTTY pterm 0.78", "xterm", 8, "\x1b[>0;136;0c\x1b[?6c", ColourDepth::kTrueColour,
     "PuTTY pterm 0.78"},
    {"kitty 0.26", "xterm-kitty", 256,
     "\x1bP1$r48:2:1:2:3m\x1b\\\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1b]4;0;rgb:0000/0000/"
     "0000\x1b\\\x1b]4;1;rgb:cccc/0404/0303\x1b\\\x1b]4;2;rgb:1919/cbcb/"
     "0000\x1b\\\x1b]4;3;rgb:cece/cbcb/0000\x1b\\\x1b]4;4;rgb:0d0d/7373/"
     "cccc\x1b\\\x1b]4;5;rgb:cbcb/1e1e/d1d1\x1b\\\x1b]4;6;rgb:0d0d/cdcd/"
     "cdcd\x1b\\\x1b]4;7;rgb:dddd/dddd/dddd\x1b\\\x1b]4;8;rgb:7676/7676/"
     "7676\x1b\\\x1b]4;9;rgb:f2f2/2020/1f1f\x1b\\\x1b]4;10;rgb:2323/fdfd/"
     "0000\x1b\\\x1b]4;11;rgb:ffff/fdfd/0000\x1b\\\x1b]4;12;rgb:1a1a/8f8f/"
     "ffff\x1b\\\x1b]4;13;rgb:fdfd/2828/ffff\x1b\\\x1b]4;14;rgb:1414/ffff/"
     "ffff\x1b\\\x1b]4;15;rgb:ffff/ffff/"
     "ffff\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c",
     ColourDepth::kPalette, nullptr},
    {"alacritty 0.11", "alacritty", 256, "\x1b[>0;1700;1c\x1b[?6c", ColourDepth::kTrueColour,
     "alacritty 0.11"},
    {"konsole 22.12", "xterm-256color", 256,
     "\x1b]4;0;rgb:0000/0000/0000\a\x1bP>|Konsole 22.12.3\x1b\\\x1b[>1;115;0c\x1b[?62;1;4c",
     ColourDepth::kTrueColour, "konsole 22.12"},
    {"zutty 0.14", "xterm-256color", 256, "\x1bP0$r\x1b\\\x1b[>64;0;0c\x1b[?64;1;9;15;21;22c",
     ColourDepth::kTrueColour, "zutty 0.14"},
    {"cool-retro-term 1.2", "xterm", 8, "\x1b[>0;115;0c\x1b[?1;2c", ColourDepth::kTrueColour,
     "cool-retro-term 1.2"},
    {"sakura 3.8.6 (VTE)", "xterm-256color", 256,
     "\x1bP0$r\x1b\\\x1b]4;0;rgb:0000/0000/0000\a\x1b]4;1;rgb:cccc/0000/0000\a\x1b]4;2;rgb:4e4d/"
     "9a9a/0605\a\x1b]4;3;rgb:c4c3/a0a0/0000\a\x1b]4;4;rgb:3434/6564/a4a3\a\x1b]4;5;rgb:7575/504f/"
     "7b7b\a\x1b]4;6;rgb:0605/9897/9a9a\a\x1b]4;7;rgb:d3d3/d7d6/cfcf\a\x1b]4;8;rgb:5554/5756/"
     "5352\a\x1b]4;9;rgb:efef/2928/2928\a\x1b]4;10;rgb:8a89/e2e2/3434\a\x1b]4;11;rgb:fcfb/e9e8/"
     "4f4f\a\x1b]4;12;rgb:7272/9f9e/cfcf\a\x1b]4;13;rgb:adac/7f7e/a8a8\a\x1b]4;14;rgb:3434/e2e2/"
     "e2e2\a\x1b]4;15;rgb:eeed/eeed/eceb\a\x1b[>65;7006;1c\x1b[?65;1;9c",
     ColourDepth::kPalette, nullptr},
    {"tmux 3.3a in xterm", "tmux-256color", 256, "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c",
     ColourDepth::kTrueColour, nullptr, kInTmux},
    {"screen 4.9 in xterm", "screen", 8, "\x1b[>83;40900;0c\x1b[?1;2c", ColourDepth::kAnsi16,
     nullptr},
    {"mosh 1.4 in xterm", "xterm", 8, "\x1b[>1;10;0c\x1b[?62c", ColourDepth::kTrueColour,
     "mosh 1.4"},
};

TerminalAnswers Scan(const std::string& bytes) {
  terminal::InputReader s;
  std::vector<terminal::Key> keys;
  s.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, keys);
  return s.Answers();
}

TEST(KnownTerminals, EachMeasuredTerminalGetsItsBestExactMode) {
  for (const Measured& m : kMeasured) {
    ColourInputs in;
    in.term = m.term;
    in.tmux = m.tmux;
    in.terminfo.found = true;
    in.terminfo.cursor_address = true;
    in.terminfo.colours = m.colours;
    in.answers = Scan(m.answers);
    ASSERT_TRUE(in.answers.fenced) << m.terminal;
    terminal::ColourDecision d = terminal::DecideColours(in);
    EXPECT_EQ(d.depth, m.depth) << m.terminal;
    EXPECT_STREQ(d.identified, m.identified) << m.terminal;
  }
}

// A name alone identifies nothing: the answers must be the measured ones too.
TEST(KnownTerminals, OnlyWhatWasMeasuredIdentifies) {
  struct Case {
    const char* term;
    const char* answers;  // nullptr: nothing came
    const char* konsole_version;
    const char* identified;
  };
  const Case cases[] = {
      {"st-256color", "\x1b[?6c", nullptr, "st 0.9"},
      {"st-256color", "\x1b[>1;2;0c\x1b[?6c", nullptr, nullptr},  // st never answered DA2
      {"st-256color", "\x1b[?62;c", nullptr, nullptr},
      {"st-256color", nullptr, nullptr, nullptr},
      {"xterm-256color", "\x1b[?6c", nullptr, nullptr},
      {"xterm", "\x1b[>0;136;0c\x1b[?6c", nullptr, "PuTTY pterm 0.78"},
      {"xterm", "\x1b[>0;137;0c\x1b[?6c", nullptr, nullptr},  // another version
      {"xterm", "\x1b[>0;115;0c\x1b[?1;2c", nullptr, "cool-retro-term 1.2"},
      {"xterm", "\x1bP>|other\x1b\\\x1b[>0;115;0c\x1b[?1;2c", nullptr, nullptr},
      {"xterm-256color", "\x1bP>|Konsole 23.08\x1b\\\x1b[>1;115;0c\x1b[?62;1;4c", nullptr,
       nullptr},  // not measured
      {"xterm-256color", "\x1bP>|Konsole 22.12.3\x1b\\\x1b[>1;115;0c\x1b[?62;1;4c", nullptr,
       "konsole 22.12"},
      {"xterm-256color", "\x1b[?6c", "221203", "konsole 22.12"},
      {"xterm-256color", "\x1b[?6c", "", nullptr},
  };
  for (const Case& c : cases) {
    TerminalAnswers a = c.answers ? Scan(c.answers) : TerminalAnswers{};
    const terminal::KnownTerminal* known =
        terminal::IdentifyTerminal(a, {c.term, c.konsole_version});
    EXPECT_STREQ(known ? known->name : nullptr, c.identified)
        << c.term << " " << (c.answers ? c.answers : "(nothing)");
  }
}

}  // namespace
