// Every message the command line gives before the program takes the screen, read from
// the real binary: each is one line that starts with "stormquill: " and says what is
// wrong and, where there is one, what to do instead, with its exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using sqtest::ExitStatus;
using sqtest::Launch;
using sqtest::PtyProgram;

constexpr char kFont[] = "/usr/share/consolefonts/default8x16.psf.gz";

std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env = sqtest::DefaultEnvironment();
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    // "NAME=" alone takes the variable away.
    if (change.size() > name.size() || change.back() != '=') env.push_back(change);
  }
  return env;
}

class Messages : public sqtest::ScratchTest {};

TEST_F(Messages, EachIsOneLineWithThePrefixAndItsExitCode) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;  // changes to the default environment
    bool stdin_null, stdout_pipe;
    int code;
    std::string line;  // the whole message, without its line end
  };
  const std::string no = "/nonexistent/x.SMQ";
  const Case cases[] = {
      // Arguments.
      {{"--bogus"}, {}, 0, 0, 2, "stormquill: unknown argument \"--bogus\" (try --help)"},
      {{"-x"}, {}, 0, 0, 2, "stormquill: unknown argument \"-x\" (try --help)"},
      {{"stray"}, {}, 0, 0, 2, "stormquill: unknown argument \"stray\" (try --help)"},
      {{"--colors"}, {}, 0, 0, 2, "stormquill: --colors needs a value (try --help)"},
      {{"--colors=rainbow"},
       {},
       0,
       0,
       2,
       "stormquill: --colors takes auto, truecolor, palette, 256, 16 or mono, not \"rainbow\""},
      {{"--font="}, {}, 0, 0, 2, "stormquill: --font needs a file name (--font FILE)"},
      {{"--edit="}, {}, 0, 0, 2, "stormquill: --edit needs a file name (--edit FILE)"},
      {{"--font", kFont}, {}, 0, 0, 2, "stormquill: --font is for the window: add --window"},
      {{"--help", "extra"},
       {},
       0,
       0,
       2,
       "stormquill: --help stands alone: \"extra\" does not go with it"},
      {{"-h", "--mono"},
       {},
       0,
       0,
       2,
       "stormquill: --help stands alone: \"--mono\" does not go with it"},
      {{"--version", "extra"},
       {},
       0,
       0,
       2,
       "stormquill: --version stands alone: \"extra\" does not go with it"},
      {{"extra", "-V"},
       {},
       0,
       0,
       2,
       "stormquill: --version stands alone: \"extra\" does not go with it"},
      {{"--format=csv"}, {}, 0, 0, 2, "stormquill: --format goes with --list (try --help)"},
      {{"--cp437"}, {}, 0, 0, 2, "stormquill: --cp437 goes with --list (try --help)"},
      {{"--csv-raw"}, {}, 0, 0, 2, "stormquill: --csv-raw goes with --list (try --help)"},
      {{"--list", "--csv-raw", "x"},
       {},
       0,
       0,
       2,
       "stormquill: --csv-raw is for --format=csv (try --help)"},
      {{"--list"}, {}, 0, 0, 2, "stormquill: --list needs a file or a folder (try --help)"},
      {{"--list", "--format=xml", "x"},
       {},
       0,
       0,
       2,
       "stormquill: --format takes text, csv or json, not \"xml\""},
      {{"--list", "--window", "x"},
       {},
       0,
       0,
       2,
       "stormquill: --list shows no form: --window does not go with it (try --help)"},
      {{"--list", "--cp437", "--format=csv", "x"},
       {},
       0,
       0,
       2,
       "stormquill: --cp437 is for --format=text; csv and json are UTF-8 (try --help)"},
      // A listing to edit that is not there.
      {{"--edit", no},
       {},
       0,
       0,
       2,
       "stormquill: " + no + ": cannot be read: No such file or directory"},
      // No terminal, or one that cannot show a page.
      {{},
       {},
       1,
       0,
       2,
       "stormquill: standard input is not a terminal; run it in one, or use --window for a "
       "window of its own or --list to print listings"},
      {{},
       {},
       0,
       1,
       2,
       "stormquill: standard output is not a terminal; run it in one, or use --window for a "
       "window of its own or --list to print listings"},
      {{},
       {"TERM=dumb"},
       0,
       0,
       2,
       "stormquill: needs a full-screen terminal, and TERM=dumb cannot move the cursor; run it "
       "in a terminal emulator (TERM set to its name), or use --window"},
      {{},
       {"TERM="},
       0,
       0,
       2,
       "stormquill: needs a full-screen terminal, and TERM is not set; run it in a terminal "
       "emulator (TERM set to its name), or use --window"},
      // The window: no display, a display that does not answer, a font that is not there.
      {{"--window", "--font", kFont},
       {},
       1,
       1,
       2,
       "stormquill: --window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
       "start it on the desktop"},
      {{"--window", "--font", kFont},
       {"DISPLAY=:65000"},
       1,
       1,
       2,
       "stormquill: cannot open a window: no display answers at DISPLAY=:65000; start it on "
       "the desktop, or set DISPLAY to a running one"},
      {{"--window", "--font", "/nonexistent.psf"},
       {"DISPLAY=:65000"},
       1,
       1,
       2,
       "stormquill: console font /nonexistent.psf: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    for (const std::string& e : c.env) shown += " [" + e + "]";
    SCOPED_TRACE("stormquill" + shown);
    Launch l;
    l.binary = STORMQUILL_BINARY;
    l.args = c.args;
    l.env = Environment(c.env);
    l.cwd = dir_.string();
    l.stdin_null = c.stdin_null;
    l.stdout_pipe = c.stdout_pipe;
    PtyProgram p(l);
    ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.code, c.code);
    EXPECT_EQ(p.Stderr(), c.line + "\n");
    EXPECT_EQ(p.Stdout(), "");
    if (!c.stdout_pipe) {
      EXPECT_EQ(p.Received(), "") << "the terminal untouched";
    }
  }
}

// --list names each file it leaves out, one line each, and goes on.
TEST_F(Messages, AListingLeftOutIsNamedOnALineOfItsOwn) {
  Launch l;
  l.binary = STORMQUILL_BINARY;
  l.args = {"--list", "--", "/nonexistent/a.SMQ", "-b.SMQ"};
  l.cwd = dir_.string();
  l.stdin_null = true;
  l.stdout_pipe = true;
  PtyProgram p(l);
  EXPECT_EQ(p.WaitExit().code, 1);
  const std::string err = p.Stderr();
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "stormquill: /nonexistent/a.SMQ: cannot be read: No such file or directory\n");
  EXPECT_NE(err.find("\nstormquill: -b.SMQ: cannot be read: No such file or directory\n"),
            std::string::npos)
      << err;
  // Every line of standard error is a message of its own.
  size_t start = 0;
  while (start < err.size()) {
    EXPECT_EQ(err.compare(start, 12, "stormquill: "), 0) << err.substr(start);
    start = err.find('\n', start) + 1;
    ASSERT_NE(start, 0u) << "a message without its line end";
  }
}

// The short forms do what the long ones do; --version's first line is the version alone.
TEST_F(Messages, ShortFormsAndTheVersion) {
  for (const char* option : {"-h", "--help", "-V", "--version"}) {
    SCOPED_TRACE(option);
    Launch l;
    l.binary = STORMQUILL_BINARY;
    l.args = {option};
    l.stdin_null = true;
    l.stdout_pipe = true;
    PtyProgram p(l);
    EXPECT_EQ(p.WaitExit().code, 0);
    EXPECT_EQ(p.Stderr(), "");
    const std::string out = p.Stdout();
    if (option[1] == 'h' || option[2] == 'h') {
      EXPECT_EQ(out.rfind("Usage: stormquill", 0), 0u) << out;
    } else {
      EXPECT_EQ(out.substr(0, out.find('\n')), "stormquill " STORMQUILL_VERSION);
      EXPECT_NE(out.find("MIT License"), std::string::npos) << out;
    }
  }
}

}  // namespace
