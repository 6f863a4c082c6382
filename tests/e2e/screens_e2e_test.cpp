// Each screen as it comes, played in process: what it is asked, and what it is given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"
#include "tests/support/frame_support.h"
#include "tests/support/linux_console.h"
#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using sqtest::Launch;
using sqtest::PtyProgram;
using sqtest::VtScreen;

std::vector<std::string> With(std::vector<std::string> env, const std::string& add) {
  std::string name = add.substr(0, add.find('=') + 1);
  std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
  env.push_back(add);
  return env;
}

class Screens : public ::testing::Test {
 protected:
  Launch Program() const { return robust::InProcess(dir_.Path()); }
  sqtest::ScratchDir dir_;
};

// The bytes after the last time the alternate screen was left.
std::string AfterTheScreen(const std::string& received) {
  size_t at = received.rfind("\x1b[?1049l");
  return at == std::string::npos ? "" : received.substr(at);
}

TEST_F(Screens, TheCursorIsGivenBackAsItWasFound) {
  const struct {
    const char* what;
    bool answers;
    bool edit;         // a field is edited, so a cursor shape is set
    const char* back;  // the shape given back after the screen
  } kCases[] = {
      // libvterm tells its cursor as a blinking block (1).
      {"told, edited", true, true, "\x1b[1 q"},
      {"told, not edited", true, false, "\x1b[1 q"},
      // The form shows its field's cursor at once: the shape was changed.
      {"not told", false, false, "\x1b[0 q"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Launch l = Program();
    l.terminal_answers = c.answers;
    PtyProgram p(l);
    ASSERT_TRUE(robust::WaitForm(p));
    EXPECT_NE(p.Received().find("\x1bP$q q\x1b\\"), std::string::npos) << "the shape is asked";
    if (c.edit) p.Send("Shape\r");
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit().code, 0);
    std::string after = AfterTheScreen(p.Received());
    EXPECT_NE(after.find(c.back), std::string::npos);
    EXPECT_EQ(after.find(" q"), after.find(c.back) + 3) << "one shape, the one given back";
  }
}

TEST_F(Screens, VerboseSaysWhichColoursAndWhy) {
  Launch l = Program();
  l.args = {"--verbose"};
  PtyProgram p(l);
  ASSERT_TRUE(robust::WaitForm(p));
  EXPECT_EQ(p.Stderr(), "") << "nothing while the screen is up";
  p.Send("\x1b");
  EXPECT_EQ(p.WaitExit().code, 0);
  const std::string& err = p.Stderr();
  EXPECT_EQ(
      err.rfind("stormquill: colours truecolor; TERM=xterm-256color, its entry: 256 colours", 0),
      0u)
      << err;
  EXPECT_NE(err.find("; answers: attributes ?"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
}

TEST_F(Screens, Vt100ClassTerminalsAreAskedTheFenceAlone) {
  for (const char* term : {"vt100", "vt220"}) {
    SCOPED_TRACE(term);
    Launch l = Program();
    l.env = With(l.env, std::string("TERM=") + term);
    l.env = With(l.env, "COLORTERM=");
    PtyProgram p(l);
    ASSERT_TRUE(robust::WaitForm(p));
    p.Send("\x1b");
    EXPECT_EQ(p.WaitExit().code, 0);
    const std::string& r = p.Received();
    EXPECT_NE(r.find("\x1b[c"), std::string::npos) << "device attributes asked";
    EXPECT_EQ(r.find("\x1bP"), std::string::npos) << "no device control string";
    EXPECT_EQ(r.find("\x1b]"), std::string::npos) << "no operating system command";
    EXPECT_EQ(r.find("\x1b[>c"), std::string::npos) << "no secondary attributes";
    EXPECT_EQ(r.find("\x1b[>0q"), std::string::npos) << "no version asked";
  }
}

std::vector<std::string> Rows(const VtScreen& s) {
  std::vector<std::string> rows;
  for (int y = 1; y <= s.Rows(); ++y) rows.push_back(s.Row(y));
  return rows;
}

// The 24 rows are the 25 but one, and that one blank when the page has a blank row.
bool OneRowLeftOut(const std::vector<std::string>& all, const std::vector<std::string>& shown) {
  if (all.size() != 25 || shown.size() != 24) return false;
  bool any_blank = false;
  for (const std::string& r : all) any_blank = any_blank || r.empty();
  for (size_t out = 0; out < all.size(); ++out) {
    if (any_blank && !all[out].empty()) continue;
    std::vector<std::string> rest = all;
    rest.erase(rest.begin() + static_cast<long>(out));
    if (rest == shown) return true;
  }
  return false;
}

bool FormAt(const VtScreen& s, int& field_row) {
  for (int y = 1; y <= s.Rows(); ++y) {
    if (s.Row(y).find("Your BBS Name :") != std::string::npos) {
      field_row = y;
      return s.CursorVisible() && s.CursorY() == y && s.Row(s.Rows()).rfind("Now, Enter", 0) == 0;
    }
  }
  return false;
}

TEST_F(Screens, EightyByTwentyFourShowsTheForm) {
  Launch l = Program();
  l.rows = 24;
  PtyProgram p(l);
  int field_row = 0;
  ASSERT_TRUE(p.WaitFor([&](const VtScreen& s) { return FormAt(s, field_row); }, "the form"));
  const std::vector<std::string> short_form = Rows(p.Screen());
  p.Resize(80, 25);
  ASSERT_TRUE(robust::WaitForm(p));
  const std::vector<std::string> form = Rows(p.Screen());
  EXPECT_TRUE(OneRowLeftOut(form, short_form)) << p.Screen().Dump();
  p.Resize(80, 24);
  ASSERT_TRUE(p.WaitFor([&](const VtScreen& s) { return Rows(s) == short_form; }, "the same"));
  EXPECT_EQ(p.Received().find("needs 80x25"), std::string::npos) << "no notice at 80x24";

  // The fields take a listing as ever; the edited field stays in sight.
  p.Send("Short\r");
  ASSERT_TRUE(p.WaitFor(
      [&](const VtScreen& s) {
        return s.CursorY() == field_row + 1 && s.Row(field_row).find("Short") != std::string::npos;
      },
      "the next field"));

  std::string listing = robust::EndAndRead(p, dir_.Path());
  EXPECT_EQ(listing.substr(0, 7), "Short\r\n");
}

// One cell as it looks: a blank or a full block is its one colour; a lower (right) half
// block the upper (left) one with its colours swapped.
struct Seen {
  char32_t glyph;
  sqtest::Rgb fg, bg;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen Normal(char32_t glyph, sqtest::Rgb fg, sqtest::Rgb bg) {
  if (glyph == U'\u2588') return {U' ', {}, fg};
  if (glyph == U' ' || glyph == U'\u00a0' || fg == bg) return {U' ', {}, bg};
  if (glyph == U'\u2584') return {U'\u2580', bg, fg};
  if (glyph == U'\u2590') return {U'\u258c', bg, fg};
  return {glyph, fg, bg};
}

std::string Describe(const Seen& s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "U+%04X %02x%02x%02x on %02x%02x%02x",
                static_cast<unsigned>(s.glyph), s.fg.r, s.fg.g, s.fg.b, s.bg.r, s.bg.g, s.bg.b);
  return buf;
}

// The saver's clock where it stands now: hh:mm:ss in white on light grey (where it stood
// before it shows grey on black). Its row, or 0.
int ClockRow(const VtScreen& s) {
  const sqtest::Rgb kLightGrey{170, 170, 170};
  for (int y = 1; y <= s.Rows(); ++y) {
    for (int x = 1; x + 7 <= s.Cols(); ++x) {
      if (!(s.Bg(x, y) == kLightGrey)) continue;
      bool clock = true;
      for (int i = 0; i < 8 && clock; ++i) {
        char32_t c = s.Char(x + i, y);
        clock = (i == 2 || i == 5) ? c == U':' : (c >= U'0' && c <= U'9');
      }
      if (clock) return y;
    }
  }
  return 0;
}

// A terminal's rows as they look.
using Page = std::vector<std::vector<Seen>>;
Page Look(const VtScreen& s) {
  Page page(static_cast<size_t>(s.Rows()));
  for (int y = 1; y <= s.Rows(); ++y) {
    for (int x = 1; x <= s.Cols(); ++x)
      page[static_cast<size_t>(y) - 1].push_back(Normal(s.Char(x, y), s.Fg(x, y), s.Bg(x, y)));
  }
  return page;
}

// A row as it was, but for what the saver did meanwhile: cells blanked to black, and its
// clock (digits and colons) drawn or left behind.
bool SameButTheSaver(const std::vector<Seen>& was, const std::vector<Seen>& now) {
  const Seen kBlanked{U' ', {}, {0, 0, 0}};
  if (was.size() != now.size()) return false;
  for (size_t x = 0; x < now.size(); ++x) {
    char32_t c = now[x].glyph;
    if (!(now[x] == was[x]) && !(now[x] == kBlanked) && c != U':' && (c < U'0' || c > U'9'))
      return false;
  }
  return true;
}

// The shown rows are all the rows but one, each as SameButTheSaver.
bool OneRowLeftOutButTheSaver(const Page& all, const Page& shown) {
  if (all.size() != shown.size() + 1) return false;
  for (size_t out = 0; out < all.size(); ++out) {
    bool same = true;
    for (size_t y = 0, from = 0; y < shown.size() && same; ++y, ++from) {
      if (from == out) ++from;
      same = SameButTheSaver(all[from], shown[y]);
    }
    if (same) return true;
  }
  return false;
}

// Left alone at 80x24 the saver dissolves the page; its clock is never the row left out,
// through a resize to 25 rows and back, and one key brings the form back.
TEST_F(Screens, EightyByTwentyFourKeepsTheSaversClockInSight) {
  Launch l = Program();
  l.rows = 24;
  PtyProgram p(l);
  int field_row = 0;
  ASSERT_TRUE(p.WaitFor([&](const VtScreen& s) { return FormAt(s, field_row); }, "the form"));
  const Page form = Look(p.Screen());
  // Two idle minutes, then a cell a poll: wait until the frame has lost some of its cells.
  ASSERT_TRUE(p.WaitFor(
      [&](const VtScreen& s) {
        const Page now = Look(s);
        int blanked = 0;
        for (size_t y = 0; y < form.size() && y < now.size(); ++y) {
          for (size_t x = 0; x < form[y].size(); ++x) blanked += !(now[y][x] == form[y][x]);
        }
        return ClockRow(s) != 0 && blanked >= 40;
      },
      "the saver", 60000));
  for (int second = 0; second < 20; ++second) {
    p.Pause(1000);
    ASSERT_NE(ClockRow(p.Screen()), 0) << "second " << second << "\n" << p.Screen().Dump();
  }
  p.Resize(80, 25);
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.Rows() == 25 && ClockRow(s) != 0; },
                        "the saver at 25 rows"));
  p.WaitInputRead();
  const Page whole = Look(p.Screen());
  p.Resize(80, 24);
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.Rows() == 24 && ClockRow(s) != 0; },
                        "the saver at 24 rows"));
  p.WaitInputRead();
  EXPECT_TRUE(OneRowLeftOutButTheSaver(whole, Look(p.Screen()))) << p.Screen().Dump();
  p.Resize(80, 25);
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.Rows() == 25 && ClockRow(s) != 0; },
                        "the saver at 25 rows again"));
  p.WaitInputRead();
  const Page again = Look(p.Screen());
  for (size_t y = 0; y < whole.size(); ++y)
    EXPECT_TRUE(SameButTheSaver(whole[y], again[y])) << "row " << y + 1 << p.Screen().Dump();
  p.Resize(80, 24);
  ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.Rows() == 24; }, "24 rows"));

  // One key ends the saver and is the field's first character.
  p.Send("X");
  int row = 0;
  ASSERT_TRUE(p.WaitFor(
      [&](const VtScreen& s) {
        return FormAt(s, row) && s.Row(row).find("X") != std::string::npos && ClockRow(s) == 0;
      },
      "the form back"));
  EXPECT_EQ(row, field_row);
  Page back = Look(p.Screen());
  back[static_cast<size_t>(field_row) - 1] = form[static_cast<size_t>(field_row) - 1];
  EXPECT_TRUE(back == form) << p.Screen().Dump();
  p.Send("\r");
  ASSERT_TRUE(
      p.WaitFor([&](const VtScreen& s) { return s.CursorY() == field_row + 1; }, "the next field"));
  EXPECT_EQ(robust::EndAndRead(p, dir_.Path()).substr(0, 3), "X\r\n");
}

// A run to the form (name typed into the first field when given), left to settle: the
// bytes so far, the picture the in-process terminal shows then, and the bytes of the
// whole run once ESC ended it.
struct Shot {
  std::string bytes, whole;
  std::vector<Seen> picture;
};

Shot ShootForm(const Launch& l, const char* name) {
  Shot shot;
  PtyProgram p(l);
  if (!robust::WaitForm(p)) return shot;
  if (name != nullptr) {
    p.Send(std::string(name) + "\r");
    p.WaitFor([](const VtScreen& s) { return s.CursorY() == 13; }, "the next field");
  }
  p.Pause(3000);
  p.WaitInputRead();
  const VtScreen& s = p.Screen();
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x)
      shot.picture.push_back(Normal(s.Char(x, y), s.Fg(x, y), s.Bg(x, y)));
  }
  shot.bytes = p.Received();
  p.Send("\x1b");
  p.WaitExit();
  shot.whole = p.Received();
  return shot;
}

// The form on the Linux console, played by its own rules, cell by cell
// against the same screens in exact colours on a terminal of the xterm kind.
TEST_F(Screens, TheLinuxConsoleShowsEveryCellAsMeant) {
  for (const char* lang : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(lang);
    const bool utf8 = std::string(lang) == "C.UTF-8";
    auto launch = [&](const char* term, const std::vector<std::string>& args) {
      Launch l = Program();
      l.env = With(l.env, std::string("TERM=") + term);
      l.env = With(l.env, std::string("LANG=") + lang);
      l.env = With(l.env, "LC_ALL=");
      l.args = args;
      return l;
    };
    const std::vector<Seen> want =
        ShootForm(launch("xterm-256color", {"--colors=truecolor"}), "Console").picture;
    const Shot shot = ShootForm(launch("linux", {}), "Console");
    const std::string& console_bytes = shot.bytes;
    const std::string& whole = shot.whole;
    ASSERT_EQ(want.size(), 2000u);
    sqtest::LinuxConsole console(utf8);
    console.Feed(console_bytes);
    int wrong = 0;
    std::string first;
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        Seen got = Normal(console.Char(x, y), console.Fg(x, y), console.Bg(x, y));
        const Seen& w = want[static_cast<size_t>((y - 1) * 80 + x - 1)];
        if (!(got == w)) {
          if (++wrong <= 8) {
            // Appended piece by piece: GCC 12's -Wrestrict misreads a chain of string
            // additions here at -O2 and stops the Release build.
            first.append("(").append(std::to_string(x)).append(",").append(std::to_string(y));
            first.append(") ").append(Describe(got)).append(", meant ").append(Describe(w));
            first.append("\n");
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << first << console.Dump();
    EXPECT_EQ(whole.find("\x1b]4"), std::string::npos) << "no OSC 4 on the console";
    EXPECT_EQ(whole.find(" q"), std::string::npos) << "no DECSCUSR on the console";
    EXPECT_NE(console_bytes.find("\x1b[?2c"), std::string::npos) << "the field's cursor";
    sqtest::LinuxConsole after(utf8);
    after.Feed(whole);
    EXPECT_EQ(after.CursorForm(), 0) << "the console's own cursor back";
    EXPECT_GT(after.PaletteResets(), 0) << "the console's own colours back";
  }
}

// Where Backspace sends ^H (TERM=ansi), DEL is Delete; elsewhere it is Backspace.
TEST_F(Screens, DelIsDeleteWhereBackspaceSendsCtrlH) {
  for (const auto& [term, want] : {std::pair{"ansi", "a"}, std::pair{"xterm-256color", "b"}}) {
    SCOPED_TRACE(term);
    sqtest::ScratchDir dir;
    Launch l = robust::InProcess(dir.Path());
    l.env = With(l.env, std::string("TERM=") + term);
    PtyProgram p(l);
    ASSERT_TRUE(robust::WaitForm(p));
    p.Send("ab\x1b[D\x7f\r");
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.CursorY() == 13; }, "the next field"));
    EXPECT_EQ(robust::EndAndRead(p, dir.Path()).substr(0, 3), std::string(want) + "\r\n");
  }
}

// Eight-colour terminals with no answers: no code beyond 30-37 and 40-47, bold for the
// bright foregrounds; every glyph readable, and the logo's magenta and light magenta apart.
TEST_F(Screens, EightColourTerminalsShowEveryCellReadable) {
  Launch reference = Program();
  reference.args = {"--colors=truecolor"};
  const std::vector<Seen> want = ShootForm(reference, nullptr).picture;
  ASSERT_EQ(want.size(), 2000u);
  const sqtest::Rgb kMagenta{170, 0, 170}, kLightMagenta{255, 85, 255};
  for (const char* term : {"ansi", "dvtm"}) {
    SCOPED_TRACE(term);
    std::vector<std::string> env = With(sqtest::DefaultEnvironment(), std::string("TERM=") + term);
    env = With(env, "COLORTERM=");
    Launch l = Program();
    l.env = env;
    l.terminal_answers = false;
    const std::string bytes = ShootForm(l, nullptr).bytes;
    for (int v : sqtest::SgrParams(bytes)) {
      EXPECT_TRUE(v < 90 || v > 107) << "a code of 16 colours: " << v;
    }
    sqtest::LinuxConsole eight(true, 80, 25, false);
    eight.Feed(bytes);
    int unreadable = 0, magentas_merged = 0;
    std::vector<sqtest::Rgb> as_magenta, as_light;
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        Seen got = Normal(eight.Char(x, y), eight.Fg(x, y), eight.Bg(x, y));
        const Seen& w = want[static_cast<size_t>((y - 1) * 80 + x - 1)];
        if (w.glyph != U' ' && got.fg == got.bg) ++unreadable;
        // Where the page shows magenta beside light magenta, the two must differ here too.
        auto colours = [](const Seen& s) { return std::pair{s.fg, s.bg}; };
        auto [wf, wb] = colours(w);
        auto [gf, gb] = colours(got);
        if (w.glyph != U' ' &&
            ((wf == kMagenta && wb == kLightMagenta) || (wf == kLightMagenta && wb == kMagenta))) {
          magentas_merged += gf == gb;
        }
        if (w.glyph == U' ' && wb == kMagenta) as_magenta.push_back(gb);
        if (w.glyph == U' ' && wb == kLightMagenta) as_light.push_back(gb);
      }
    }
    EXPECT_EQ(unreadable, 0) << eight.Dump();
    EXPECT_EQ(magentas_merged, 0);
    for (const sqtest::Rgb& m : as_magenta) {
      for (const sqtest::Rgb& light : as_light)
        ASSERT_FALSE(m == light) << "the two magentas one colour";
    }
  }
}

}  // namespace
