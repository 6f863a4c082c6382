// The binary's start with --window: its errors without a display or a font, one line and
// exit code 2, and a display that never answers given up on in a few seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/window/test_font.h"

namespace {

using wintest::WriteTestFont;

struct StartError {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> env;
  const char* message;
};

TEST(WindowStart, ErrorsAreOneLineAndExitCodeTwo) {
  sqtest::ScratchDir dir;
  std::string font = WriteTestFont(dir.Path());
  // Small, so that it is read and refused as no font (the binary can pass the size limit).
  const std::string not_a_font = (dir.Path() / "not-a-font.psf").string();
  std::ofstream(not_a_font) << "#!/bin/sh\necho this is no font\n";
  const StartError cases[] = {
      {"no display", {"--window", "--font", font}, {}, "stormquill: --window needs a display"},
      {"a font that is not there",
       {"--window", "--font", "/nonexistent.psf"},
       {"DISPLAY=:65000"},
       "stormquill: console font /nonexistent.psf: No such file or directory"},
      {"a font that is no font",
       {"--window", "--font", not_a_font},
       {"DISPLAY=:65000"},
       "not a PSF font"},
      {"a display that is not there",
       {"--window", "--font", font},
       {"DISPLAY=:65000"},
       "stormquill: cannot open a window: no display answers at DISPLAY=:65000; start it on "
       "the desktop, or set DISPLAY to a running one"},
      {"--font without a file", {"--window", "--font"}, {}, "stormquill: --font needs a"},
      {"--font with an empty name",
       {"--window", "--font="},
       {},
       "stormquill: --font needs a file name"},
      {"--font without --window", {"--font", font}, {}, "stormquill: --font is for the window"},
  };
  for (const StartError& c : cases) {
    sqtest::Launch l;
    l.binary = STORMQUILL_BINARY;
    l.args = c.args;
    for (const std::string& e : c.env) l.env.push_back(e);
    l.cwd = dir.Path().string();
    l.stdin_null = true;
    l.stdout_pipe = true;
    sqtest::PtyProgram p(l);
    sqtest::ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.code, 2) << c.what;
    EXPECT_NE(p.Stderr().find(c.message), std::string::npos) << c.what << ": " << p.Stderr();
    EXPECT_EQ(p.Stderr().find('\n'), p.Stderr().size() - 1) << c.what << ": " << p.Stderr();
    EXPECT_EQ(p.Stdout(), "") << c.what;
  }
}

// A display that takes the connection and never answers (a stopped server, a link that
// went dead) holds the start only a few seconds: one line, exit code 2.
TEST(WindowStart, ASilentDisplayIsGivenUpOn) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), size), 0);
  // The kernel takes the connection; nothing ever reads or answers it.
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  const int port = ntohs(addr.sin_port);
  ASSERT_GT(port, 6000) << "an X display over TCP is port 6000 + its number";

  sqtest::ScratchDir dir;
  sqtest::Launch l;
  l.binary = STORMQUILL_BINARY;
  l.args = {"--window", "--font", WriteTestFont(dir.Path())};
  l.env.push_back("DISPLAY=127.0.0.1:" + std::to_string(port - 6000));
  l.cwd = dir.Path().string();
  l.stdin_null = true;
  l.stdout_pipe = true;
  sqtest::PtyProgram p(l);
  sqtest::ExitStatus st = p.WaitExit(15000);
  close(listener);
  EXPECT_EQ(st.code, 2) << "signal " << st.signal;
  EXPECT_EQ(
      p.Stderr().rfind("stormquill: cannot open a window: the display at DISPLAY=127.0.0.1:", 0),
      0u)
      << p.Stderr();
  EXPECT_NE(p.Stderr().find("does not answer"), std::string::npos) << p.Stderr();
  EXPECT_EQ(p.Stderr().find('\n'), p.Stderr().size() - 1) << p.Stderr();
}

}  // namespace
