// Each screen as it comes, played in process: what it is asked, and what it is given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/robust/robust_support.h"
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

}  // namespace
