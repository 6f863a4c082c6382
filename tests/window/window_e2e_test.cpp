// The real binary with --window on a private X server: typed with xdotool, ended with
// ESC or the window's close button; and its start-up errors without a display.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/program.h"
#include "hosts/test/testhost.h"
#include "hosts/window/psf.h"
#include "hosts/window/scaler.h"
#include "hosts/window/text_mode.h"
#include "platform/host.h"
#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/window/test_font.h"
#include "tests/window/xvfb.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string WriteTestFont(const fs::path& dir) {
  std::string path = (dir / "test.psf").string();
  auto bytes = wintest::MakeTestFont();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return path;
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wintest::HaveProgram("Xvfb")) {
      GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it with the tests)";
    }
    if (!wintest::HaveProgram("xdotool")) {
      GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it with the tests)";
    }
    std::string error;
    ASSERT_TRUE(x_.Start(error)) << error;
  }

  // The program in a window, started from a terminal (its standard output) with standard
  // input not a terminal, in a fresh directory.
  sqtest::Launch WindowLaunch(const fs::path& dir) {
    sqtest::Launch l;
    l.binary = STORMQUILL_BINARY;
    l.args = {"--window"};
    // The default font when it is installed; else one made here.
    if (access("/usr/share/consolefonts/default8x16.psf.gz", R_OK) != 0) {
      l.args.push_back("--font");
      l.args.push_back(WriteTestFont(dir));
    }
    l.env.push_back("DISPLAY=" + x_.Display());
    l.cwd = dir.string();
    l.stdin_null = true;
    return l;
  }

  int Xdotool(const std::string& args) {
    return wintest::RunWithDisplay(x_.Display(), "xdotool " + args);
  }

  wintest::Xvfb x_;
};

TEST_F(WindowEndToEnd, TypedFormEndsWithEscWritesTheListingAndSaysFarewell) {
  sqtest::ScratchDir dir;
  sqtest::PtyProgram p(WindowLaunch(dir.Path()));
  unsigned long w = wintest::WaitForWindow(x_.Display(), "stormquill", 20000);
  ASSERT_NE(w, 0u) << "no window came up; stderr: " << p.Stderr();
  std::string id = std::to_string(w);
  ASSERT_EQ(Xdotool("windowfocus --sync " + id), 0);
  // Keys typed during the start-up presentation wait in the keyboard buffer.
  ASSERT_EQ(Xdotool("type --delay 20 'Night Owl BBS'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  ASSERT_EQ(Xdotool("type --delay 20 'Jo Sysop'"), 0);
  // Ctrl-C is a key like any other (code 3), not the end.
  ASSERT_EQ(Xdotool("key ctrl+c Return Escape"), 0);
  sqtest::ExitStatus st = p.WaitExit(30000);
  EXPECT_EQ(st.code, 0) << p.Stderr();

  std::string listing = ReadAll(dir.Path() / "Night_Ow.SMQ");
  // Ctrl-C typed code 3 into the field, as it does in the terminal.
  EXPECT_EQ(listing.rfind("Night Owl BBS\r\nJo Sysop\x03\r\n", 0), 0u) << listing;
  size_t lines = 0;
  for (size_t at = listing.find("\r\n"); at != std::string::npos;
       at = listing.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 12u);
  // The farewell reached the terminal the program was started from.
  EXPECT_NE(p.Received().find("Please PRIVATE UPLOAD The File [Night_Ow.SMQ]"), std::string::npos)
      << p.Received();
}

TEST_F(WindowEndToEnd, CloseButtonEndsAsAHangUpWithNoListing) {
  sqtest::ScratchDir dir;
  sqtest::PtyProgram p(WindowLaunch(dir.Path()));
  unsigned long w = wintest::WaitForWindow(x_.Display(), "stormquill", 20000);
  ASSERT_NE(w, 0u) << "no window came up; stderr: " << p.Stderr();
  ASSERT_EQ(Xdotool("windowfocus --sync " + std::to_string(w)), 0);
  ASSERT_EQ(Xdotool("type --delay 20 'Closed BBS'"), 0);
  ASSERT_TRUE(wintest::CloseWindow(x_.Display(), w));
  sqtest::ExitStatus st = p.WaitExit(30000);
  EXPECT_EQ(st.code, 129) << p.Stderr();
  EXPECT_TRUE(fs::is_empty(dir.Path()) ||
              (fs::exists(dir.Path() / "test.psf") &&
               std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()) == 1));
}

// The picture the window should show for a frame in a window of this size, in both phases
// of the cursor's blink.
std::vector<std::vector<uint32_t>> Expected(const platform::Frame& frame, const std::string& font,
                                            int w, int h) {
  window::Font f;
  std::string error;
  EXPECT_TRUE(window::LoadPsf(font, f, error)) << error;
  window::CellFont cells = window::MakeCellFont(f);
  std::vector<std::vector<uint32_t>> out;
  for (bool cursor_on : {true, false}) {
    window::Picture picture;
    window::RenderTextMode(frame, cells, {true, cursor_on}, picture);
    int dw = w, dh = w * 3 / 4;
    if (dh > h) {
      dh = h;
      dw = h * 4 / 3;
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
    int x0 = (w - dw) / 2, y0 = (h - dh) / 2;
    window::ScaleInto(picture, window::MapAxis(picture.width, dw),
                      window::MapAxis(picture.height, dh), 0, dw, 0, dh,
                      &pixels[static_cast<size_t>(y0) * w + x0], w);
    out.push_back(std::move(pixels));
  }
  return out;
}

// What the window shows is the frame the headless machine reaches with the same keys,
// drawn as the text mode draws it: every pixel.
TEST_F(WindowEndToEnd, TheWindowShowsTheMachinesScreen) {
  sqtest::ScratchDir dir;
  std::string font = WriteTestFont(dir.Path());
  sqtest::Launch l = WindowLaunch(dir.Path());
  l.args = {"--window", "--font", font};
  const std::string keys = "Night Owl BBS\rJo Sysop\r555-0101010\r28k8\r";
  platform::Frame frame;
  {
    testhost::Options o;
    o.idle_limit_us = 5'000'000;
    testhost::Machine m(o);
    m.Type(keys);
    ASSERT_EQ(m.Run([] { app::RunProgram(); }), testhost::Machine::kOutOfKeys);
    frame = platform::CurrentFrame();
  }
  sqtest::PtyProgram p(l);
  unsigned long w = wintest::WaitForWindow(x_.Display(), "stormquill", 20000);
  ASSERT_NE(w, 0u) << "no window came up; stderr: " << p.Stderr();
  ASSERT_EQ(Xdotool("windowfocus --sync " + std::to_string(w)), 0);
  ASSERT_EQ(Xdotool("type --delay 20 'Night Owl BBS'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  ASSERT_EQ(Xdotool("type --delay 20 'Jo Sysop'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  ASSERT_EQ(Xdotool("type --delay 20 '555-0101010'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  ASSERT_EQ(Xdotool("type --delay 20 '28k8'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  int width = 0, height = 0;
  std::vector<uint32_t> shown;
  long best = -1;
  for (int tries = 0; tries < 100; ++tries) {
    ASSERT_TRUE(wintest::GrabWindow(x_.Display(), w, width, height, shown));
    best = -1;
    for (const auto& expected : Expected(frame, font, width, height)) {
      long differ = 0;
      for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != expected[i];
      if (best < 0 || differ < best) best = differ;
    }
    if (best == 0) break;
    usleep(100'000);
  }
  EXPECT_EQ(best, 0) << "pixels that differ in a " << width << "x" << height << " window";
}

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

}  // namespace
