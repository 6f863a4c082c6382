// What a user types in xterm reaches the listing as meant: a glyph whose PC code is
// ESC's, Alt and a letter with metaSendsEscape on, and a paste with an escape sequence
// inside (pasted controls allowed), typed with xdotool on a virtual X display.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/scratch_dir.h"
#include "tests/xvfb/emulators.h"

namespace {

using xvfbtest::Display;
using xvfbtest::OnPath;

int Shell(const std::string& cmd) {
  return std::system(cmd.c_str());
}

TEST(XtermKeys, GlyphsAltChordsAndPastedSequencesTypeOnlyTheLetters) {
  for (const char* tool : {"Xvfb", "xterm", "xdotool", "xclip"}) {
    if (!OnPath(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/install-deps terminals)";
  }
  Display display;
  if (display.name.empty()) GTEST_SKIP() << "Xvfb did not start";
  sqtest::ScratchDir dir;
  const std::string script = (dir.Path() / "run.sh").string();
  xvfbtest::WriteRunScript(dir.Path().string(), "", "echo $? > '" + dir.Path().string() + "/rc'\n");
  xvfbtest::Terminal terminal(display, {{"xterm", "-geometry", "80x25+0+0", "-tn", "xterm", "-xrm",
                                         "XTerm*metaSendsEscape: true", "-xrm",
                                         "XTerm*allowPasteControls: true", "-e", "sh", script},
                                        {{"SDL_AUDIODRIVER", "none"}},
                                        (dir.Path() / "terminal.log").string(),
                                        (dir.Path() / "shell.pid").string()});
  const std::string x = "DISPLAY=" + display.name + " ";
  auto wait_for = [](auto done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  std::string why;
  ASSERT_FALSE(terminal.WaitForWindow("xterm", 40, why).empty()) << why;
  // The start-up presentation takes about four seconds; keys typed before the form
  // count as well, but the form is waited for to type as a user does.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  Shell(x + "xdotool search --onlyvisible --class xterm windowfocus --sync >/dev/null 2>&1");
  const std::string type = x + "xdotool ";
  Shell(type + "type --delay 60 Bo");
  Shell(type + "key --delay 60 alt+f");
  Shell(type + "type --delay 60 ard");
  Shell(type + "key Return");
  Shell(type +
        "type --delay 60 'ab\xe2\x86\x90"
        "cd'");
  Shell(type + "key Return");
  Shell("printf 'x\\033[31my' | " + x + "xclip -selection primary");
  Shell(type + "key --delay 60 shift+Insert");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shell(type + "key Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shell(type + "key Escape");
  const auto listing = dir.Path() / "Board.SMQ";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir.Path() / "rc"); }, 30))
      << "the program did not end";
  ASSERT_TRUE(std::filesystem::exists(listing)) << "no listing for the board name typed";
  std::ifstream in(listing, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes.substr(0, 19), "Board\r\nabcd\r\nxy\r\n\r\n");
}

}  // namespace
