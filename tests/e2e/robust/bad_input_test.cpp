// The real program fed what terminals send besides keys: storms of escape sequences,
// mouse reports and terminal replies, broken UTF-8, and a terminal shrunk below 80x25 in
// the middle of an edit. Nothing of it is typed, the program stays responsive, and the
// screen comes back as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// A picture but for the first field's row and the cursor's column, which typing changes.
Picture WithoutField(Picture p) {
  p.cells.at(11).clear();
  p.cursor_x = 0;
  return p;
}

// The screen is the picture but for the typing in the first field. A frame can arrive in
// more than one read, so this is waited for rather than checked once.
bool Unchanged(const Picture& before, const VtScreen& s) {
  return WithoutField(Snap(s)) == WithoutField(before);
}

// Sequences that are no key: replies, reports, unknown keys and strings.
std::string Storm(int count) {
  std::mt19937 rng(99);
  auto num = [&](int lo, int hi) {
    return std::to_string(lo + static_cast<int>(rng() % (hi - lo + 1)));
  };
  auto printable = [&] { return static_cast<char>(32 + rng() % 95); };
  std::string out;
  for (int i = 0; i < count; ++i) {
    switch (rng() % 14) {
      case 0:  // SGR mouse press and release
        out += "\x1b[<" + num(0, 127) + ";" + num(1, 300) + ";" + num(1, 100) +
               (rng() % 2 ? "M" : "m");
        break;
      case 1:  // classic mouse report: three raw bytes
        out += "\x1b[M";
        for (int k = 0; k < 3; ++k) out += printable();
        break;
      case 2:  // urxvt mouse
        out += "\x1b[" + num(32, 95) + ";" + num(1, 200) + ";" + num(1, 60) + "M";
        break;
      case 3:  // cursor position report (row 1 with a small column would be F3)
        out += "\x1b[" + num(2, 60) + ";" + num(1, 200) + "R";
        break;
      case 4:  // device attributes, primary and secondary
        out += rng() % 2 ? "\x1b[?" + num(1, 70) + ";" + num(0, 22) + "c"
                         : "\x1b[>" + num(0, 99) + ";" + num(0, 400) + ";0c";
        break;
      case 5:  // colour query replies, BEL or ST ended
        out += "\x1b]" + num(10, 12) + ";rgb:" + num(0, 9999) + "/" + num(0, 9999) + "/" +
               num(0, 9999) + (rng() % 2 ? "\x07" : "\x1b\\");
        break;
      case 6:  // DECRQSS and terminal version replies
        out += rng() % 2 ? "\x1bP1$r0;" + num(0, 107) + "m\x1b\\"
                         : "\x1bP>|xterm(" + num(1, 400) + ")\x1b\\";
        break;
      case 7:  // focus in and out
        out += rng() % 2 ? "\x1b[I" : "\x1b[O";
        break;
      case 8: {  // keys the program has no use for: PgUp, PgDn, F5-F12, modified forms
        static const char* kTilde[] = {"5", "6", "15", "17", "18", "19", "20", "21", "23", "24"};
        out += std::string("\x1b[") + kTilde[rng() % 10] + (rng() % 2 ? ";" + num(2, 8) : "") + "~";
        break;
      }
      case 9: {  // F1, F2, F4, the keypad's centre key, shift-tab (its Enter is Enter)
        static const char* kKeys[] = {"\x1bOP", "\x1bOQ", "\x1bOS",    "\x1bOE",
                                      "\x1b[Z", "\x1b[E", "\x1b[1;2P", "\x1b[1;5S"};
        out += kKeys[rng() % 8];
        break;
      }
      case 10: {  // Alt chords and key releases in the CSI-u form (plain ones are keys)
        static const char* kAlt[] = {"3", "4", "7", "8", "11", "12", "15", "16", "1:3", "5:3"};
        out += "\x1b[" + num(32, 126) + ";" + kAlt[rng() % 10] + "u";
        break;
      }
      case 11:  // mode reports
        out += "\x1b[?" + num(1, 2100) + ";" + num(0, 4) + "$y";
        break;
      case 12:  // application program command and privacy message strings
        out += (rng() % 2 ? "\x1b_" : "\x1b^") + std::string(rng() % 40, 'q') + "\x1b\\";
        break;
      default:  // window reports
        out += "\x1b[" + num(1, 9) + ";" + num(1, 2000) + ";" + num(1, 2000) + "t";
        break;
    }
  }
  return out;
}

// Bytes that are no UTF-8, and a character with no PC code.
std::string BrokenUtf8() {
  std::string out;
  for (int b = 0x80; b <= 0xBF; ++b) out += static_cast<char>(b);  // stray continuation bytes
  out += "\xc0\x80\xc1\xbf";                                       // overlong two-byte forms
  out += "\xe0\x80\x80\xf0\x80\x80\x80";                           // overlong longer forms
  out += "\xed\xa0\x80\xed\xbf\xbf";                               // surrogates
  out += "\xf4\x90\x80\x80";                                       // past U+10FFFF
  for (int b = 0xF5; b <= 0xFF; ++b) out += static_cast<char>(b);  // never used in UTF-8
  out += "\xe2\x82\xf0\x9f\x98\x80";                               // cut short by another lead
  out += "\xf0\x9f\x98\x80";                                       // an emoji: no PC character
  return out;
}

TEST(BadInput, EscapeStormsAndBrokenUtf8AreNeverTyped) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"replies, reports and unknown keys", Storm(20000)},
      {"broken UTF-8", BrokenUtf8() + BrokenUtf8() + BrokenUtf8()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PtyProgram p(InProcess(dir.Path()));
    ASSERT_TRUE(WaitForm(p));
    const Picture before = Snap(p.Screen());
    const int bells = p.Screen().Bells();
    SendLong(p, c.bytes);
    ASSERT_TRUE(p.WaitInputRead(kLongInputMs));
    // Typed after the noise: an accented letter proves the decoder is back in step.
    p.Send("\xc3\xa9t\xc3\xa9");
    EXPECT_TRUE(p.WaitFor(
        [&](const VtScreen& s) {
          return Cells(s, 20, 12, 3) == "\xc3\xa9t\xc3\xa9" && Unchanged(before, s);
        },
        "the echo of a key typed afterwards, and nothing else", kEchoMs))
        << Differences(WithoutField(before), WithoutField(Snap(p.Screen())));
    EXPECT_EQ(p.Screen().Bells(), bells) << "no character was refused";
    p.Send("\r");
    std::string listing = EndAndRead(p, dir.Path());
    EXPECT_EQ(Lines(listing).at(0), "\x82t\x82");
    ExpectWithinLimits(listing);
  }
}

TEST(BadInput, ShrunkTerminalComesBackAsItWas) {
  ScratchDir dir;
  PtyProgram p(InProcess(dir.Path()));
  ASSERT_TRUE(WaitForm(p));
  p.Send("Half");
  ASSERT_TRUE(p.WaitFor(
      [](const VtScreen& s) { return Cells(s, 20, 12, 4) == "Half" && s.CursorX() == 24; },
      "the typing"));
  const Picture before = Snap(p.Screen());

  struct Size {
    int cols, rows;
  };
  for (Size small : {Size{60, 20}, Size{79, 25}, Size{80, 23}, Size{1, 1}}) {
    std::string notice = ("needs 80x25, this terminal is " + std::to_string(small.cols) + "x" +
                          std::to_string(small.rows) + "; typed keys are dropped")
                             .substr(0, static_cast<size_t>(small.cols));
    SCOPED_TRACE(notice);
    p.Resize(small.cols, small.rows);
    if (small.cols >= 36) {
      ASSERT_TRUE(p.WaitFor([&](const VtScreen& s) { return s.Row(1) == notice; }, "the notice"));
    }
    p.Resize(80, 25);
    bool same = p.WaitFor([&](const VtScreen& s) { return Snap(s) == before; }, "the same screen");
    ASSERT_TRUE(same) << Differences(before, Snap(p.Screen()));
  }

  // Typed while too small (the notice says so): dropped, not kept for later; ESC too.
  p.Resize(79, 25);
  ASSERT_TRUE(
      p.WaitFor([&](const VtScreen& s) { return s.Row(1).find("needs") == 0; }, "the notice"));
  p.Send(" Way\x1b");
  ASSERT_TRUE(p.WaitInputRead());
  p.Pause(200);  // past the wait that makes a lone ESC the ESC key
  p.Resize(80, 25);
  ASSERT_TRUE(p.WaitFor([&](const VtScreen& s) { return Snap(s) == before; }, "the same screen"));
  p.Send("!\r");
  std::string listing = EndAndRead(p, dir.Path());
  EXPECT_EQ(Lines(listing).at(0), "Half!");
}

}  // namespace
