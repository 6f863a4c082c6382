// The real program's keys in a pseudo-terminal: the keypad in the mode the terminal's
// entry names, the terminal's own forms of the keys in both modes, and the mode given
// back on every way out.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"
#include "tests/support/pty_program.h"

namespace {

using sqtest::Launch;
using sqtest::PtyProgram;
using sqtest::VtScreen;
using namespace robust;

std::vector<std::string> WithTerm(std::vector<std::string> env, const std::string& term) {
  std::erase_if(env, [](const std::string& e) { return e.rfind("TERM=", 0) == 0; });
  env.push_back("TERM=" + term);
  return env;
}

// st's keys, as measured: its usual mode sends Delete and Insert as the editing codes,
// the application mode its entry asks for sends them as ESC [ 3 ~ and ESC [ 2 ~.
TEST(Keys, StsKeysInBothKeypadModesEditTheField) {
  struct Case {
    const char* mode;
    std::string home, end, del, ins, left;
  };
  const Case cases[] = {
      {"usual", "\x1b[H", "\x1b[4~", "\x1b[P", "\x1b[4h", "\x1b[D"},
      {"application", "\x1b[1~", "\x1b[4~", "\x1b[3~", "\x1b[2~", "\x1bOD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScratchDir dir;
    Launch l = InProcess(dir.Path());
    l.env = WithTerm(l.env, "st-256color");
    PtyProgram p(l);
    ASSERT_TRUE(WaitForm(p));
    // Typed: "Abcd", Home, Delete: "bcd"; End, Left, Insert (to insert mode), "X": "bcXd".
    p.Send("Abcd" + c.home + c.del + c.end + c.left + c.ins + "X\r");
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return s.CursorY() == 13; }, "field 2"));
    EXPECT_EQ(EndAndRead(p, dir.Path()).substr(0, 6), "bcXd\r\n");
  }
}

// The entry's keypad mode goes on with the screen and off on every way out.
TEST(Keys, KeypadModeOnWithTheScreenOffOnEveryWayOut) {
  for (int end : {0, SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(end);
    ScratchDir dir;
    Launch l = Program(dir.Path());
    l.env = WithTerm(l.env, "xterm-256color");
    PtyProgram p(l);
    ASSERT_TRUE(WaitForm(p));
    const std::string& r = p.Received();
    size_t screen = r.find("\x1b[?1049h");
    ASSERT_NE(screen, std::string::npos);
    EXPECT_NE(r.find("\x1b[?1h\x1b=", screen), std::string::npos) << "smkx with the screen";
    // Either way ExpectRestored checks the keypad's mode too.
    std::string listing;
    ASSERT_NO_FATAL_FAILURE(TypeAndEndOrSignal(p, dir.Path(), end, "Keys", &listing));
    if (end == 0) {
      EXPECT_EQ(listing.substr(0, 6), "Keys\r\n");
    }
  }
}

}  // namespace
