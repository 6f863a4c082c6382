// The real binary with --window on a private X server: typed with xdotool, ended with
// ESC and a key at the farewell, with the window's close button, by the server's end or
// the client's kill at every stage.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/program.h"
#include "hosts/test/testhost.h"
#include "hosts/window/psf.h"
#include "hosts/window/scaler.h"
#include "hosts/window/text_mode.h"
#include "platform/host.h"
#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/window/golden.h"
#include "tests/window/test_font.h"
#include "tests/window/xvfb.h"

namespace {

namespace fs = std::filesystem;
using wintest::WriteTestFont;

// The keys every run here types, and the listing they give once ESC follows.
const std::string kBoard = "Night Owl BBS";
const std::string kSysop = "Jo Sysop";
std::string ListingOfTheKeys() {
  std::string listing = kBoard + "\r\n" + kSysop + "\r\n";
  for (int line = 3; line <= 12; ++line) listing += "\r\n";
  return listing;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files the program left in its directory, but the font made for it.
std::vector<std::string> FilesLeft(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != "test.psf") names.push_back(e.path().filename().string());
  }
  return names;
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

// The screen the headless machine shows after these keys: where the form waits for more
// (to_the_end false), or the console as the program leaves it (the keys end with ESC).
platform::Frame HeadlessScreen(const std::string& keys, bool to_the_end) {
  testhost::Options o;
  if (!to_the_end) o.idle_limit_us = 5'000'000;
  testhost::Machine m(o);
  m.Type(keys);
  if (!to_the_end) {
    EXPECT_EQ(m.Run([] { app::RunProgram(); }), testhost::Machine::kOutOfKeys);
    return platform::CurrentFrame();
  }
  // The listing it writes goes into a directory of its own.
  sqtest::ScratchDir dir;
  fs::path home = fs::current_path();
  fs::current_path(dir.Path());
  EXPECT_EQ(m.Run([] { app::RunProgram(); }), 0);
  fs::current_path(home);
  return m.FinalScreen();
}

// A row of a frame's characters, as CP437 bytes.
std::string Row(const platform::Frame& f, int y) {
  std::string row;
  for (int x = 0; x < platform::kColumns; ++x) {
    row += static_cast<char>(f.cells[((y - 1) * platform::kColumns + x) * 2]);
  }
  return row;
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
  // input not a terminal, in the scratch directory; with the font made for the tests, or
  // the default font when it is installed and test_font is false.
  sqtest::Launch WindowLaunch(bool test_font = true) {
    sqtest::Launch l;
    l.binary = STORMQUILL_BINARY;
    l.args = {"--window"};
    if (test_font || access("/usr/share/consolefonts/default8x16.psf.gz", R_OK) != 0) {
      font_ = WriteTestFont(dir_.Path());
      l.args.push_back("--font");
      l.args.push_back(font_);
    }
    l.env.push_back("DISPLAY=" + x_.Display());
    l.cwd = dir_.Path().string();
    l.stdin_null = true;
    return l;
  }

  // The program's window, focused for the keys to come; 0 (and a failure) when none came.
  unsigned long FocusedWindow(sqtest::PtyProgram& p) {
    unsigned long w = wintest::WaitForWindow(x_.Display(), "stormquill", 20000);
    EXPECT_NE(w, 0u) << "no window came up; stderr: " << p.Stderr();
    if (w != 0) {
      EXPECT_EQ(Xdotool("windowfocus --sync " + std::to_string(w)), 0);
    }
    return w;
  }

  // Board and sysop, each ended with Enter: typed during the start-up presentation, they
  // wait in the keyboard buffer.
  void TypeBoardAndSysop() {
    ASSERT_EQ(Xdotool("type --delay 20 '" + kBoard + "'"), 0);
    ASSERT_EQ(Xdotool("key Return"), 0);
    ASSERT_EQ(Xdotool("type --delay 20 '" + kSysop + "'"), 0);
    ASSERT_EQ(Xdotool("key Return"), 0);
  }

  // Waits until the window shows the frame, pixel for pixel; the pixels that still
  // differ (0 when it came within timeout_ms).
  long WaitForPicture(unsigned long w, const platform::Frame& frame, int timeout_ms = 20000) {
    int width = 0, height = 0;
    std::vector<uint32_t> shown;
    std::vector<std::vector<uint32_t>> expected;
    long best = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      if (!wintest::GrabWindow(x_.Display(), w, width, height, shown)) return -1;
      if (expected.empty() || expected[0].size() != shown.size()) {
        expected = Expected(frame, font_, width, height);
      }
      best = -1;
      for (const auto& e : expected) {
        long differ = 0;
        for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != e[i];
        if (best < 0 || differ < best) best = differ;
      }
      if (best == 0) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return best;
  }

  int Xdotool(const std::string& args) {
    return wintest::RunWithDisplay(x_.Display(), "xdotool " + args);
  }

  wintest::Xvfb x_;
  sqtest::ScratchDir dir_;
  std::string font_;
};

TEST_F(WindowEndToEnd, TypedFormEndsWithEscWritesTheListingAndSaysFarewell) {
  sqtest::Launch l = WindowLaunch(false);
  l.clock_speed = 4;  // the presentations in a quarter of their time
  sqtest::PtyProgram p(l);
  unsigned long w = FocusedWindow(p);
  ASSERT_NE(w, 0u);
  ASSERT_EQ(Xdotool("type --delay 20 'Night Owl BBS'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  ASSERT_EQ(Xdotool("type --delay 20 'Jo Sysop'"), 0);
  // Ctrl-C is a key like any other (code 3), not the end.
  ASSERT_EQ(Xdotool("key ctrl+c Return Escape"), 0);
  // The farewell reaches the terminal the program was started from; the window keeps it
  // until a key.
  ASSERT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        for (int y = 1; y <= s.Rows(); ++y) {
          if (s.Row(y).find("Please PRIVATE UPLOAD The File [Night_Ow.SMQ]") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      "the farewell on the terminal", 30000));
  ASSERT_EQ(Xdotool("key space"), 0);
  sqtest::ExitStatus st = p.WaitExit(30000);
  EXPECT_EQ(st.code, 0) << p.Stderr();

  std::string listing = ReadAll(dir_.Path() / "Night_Ow.SMQ");
  // Ctrl-C typed code 3 into the field, as it does in the terminal.
  EXPECT_EQ(listing.rfind("Night Owl BBS\r\nJo Sysop\x03\r\n", 0), 0u) << listing;
  size_t lines = 0;
  for (size_t at = listing.find("\r\n"); at != std::string::npos;
       at = listing.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 12u);
}

// Started from a desktop (standard output no terminal), the window is the only place the
// farewell shows: it stays there, keys typed before it ends not counting, until a key.
TEST_F(WindowEndToEnd, TheWindowKeepsTheFarewellUntilAKey) {
  const platform::Frame farewell = HeadlessScreen(kBoard + "\r" + kSysop + "\r\x1b", true);
  EXPECT_NE(Row(farewell, 1).find("Thanx For Using STORMQUILL"), std::string::npos)
      << Row(farewell, 1);
  EXPECT_EQ(Row(farewell, 3).rfind("Please PRIVATE UPLOAD The File [Night_Ow.SMQ] To :", 0), 0u)
      << Row(farewell, 3);
  EXPECT_EQ(Row(farewell, 4).rfind("See Ya Around...", 0), 0u) << Row(farewell, 4);

  sqtest::Launch l = WindowLaunch();
  l.stdout_pipe = true;
  l.clock_speed = 4;  // the presentations in a quarter of their time
  sqtest::PtyProgram p(l);
  unsigned long w = FocusedWindow(p);
  ASSERT_NE(w, 0u);
  TypeBoardAndSysop();
  // A key typed just after ESC lands in the closing presentation, not at the farewell.
  ASSERT_EQ(Xdotool("key Escape x"), 0);
  ASSERT_EQ(WaitForPicture(w, farewell, 30000), 0)
      << "the farewell did not show; stderr: " << p.Stderr();
  // The picture kept is the farewell drawn as the window draws it, cursor on.
  int width = 0, height = 0;
  std::vector<uint32_t> shown;
  ASSERT_TRUE(wintest::GrabWindow(x_.Display(), w, width, height, shown));
  window::Picture picture{width, height, Expected(farewell, font_, width, height)[0]};
  EXPECT_TRUE(wintest::MatchesGolden(picture, "farewell_window"));
  EXPECT_EQ(ReadAll(dir_.Path() / "Night_Ow.SMQ"), ListingOfTheKeys());

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(WaitForPicture(w, farewell, 0), 0) << "the farewell went away without a key";
  ASSERT_EQ(Xdotool("key shift"), 0);  // a modifier alone is no key
  EXPECT_EQ(WaitForPicture(w, farewell, 300), 0) << "Shift alone ended the farewell";
  ASSERT_EQ(Xdotool("key space"), 0);
  sqtest::ExitStatus st = p.WaitExit(10000);
  EXPECT_EQ(st.code, 0) << p.Stderr();
  EXPECT_EQ(p.Stdout(), "");
  EXPECT_EQ(FilesLeft(dir_.Path()), std::vector<std::string>{"Night_Ow.SMQ"});
}

// What the window shows is the frame the headless machine reaches with the same keys,
// drawn as the text mode draws it: every pixel.
TEST_F(WindowEndToEnd, TheWindowShowsTheMachinesScreen) {
  const platform::Frame frame =
      HeadlessScreen(kBoard + "\r" + kSysop + "\r555-0101010\r28k8\r", false);
  sqtest::PtyProgram p(WindowLaunch());
  unsigned long w = FocusedWindow(p);
  ASSERT_NE(w, 0u);
  TypeBoardAndSysop();
  ASSERT_EQ(Xdotool("type --delay 20 '555-0101010'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  ASSERT_EQ(Xdotool("type --delay 20 '28k8'"), 0);
  ASSERT_EQ(Xdotool("key Return"), 0);
  EXPECT_EQ(WaitForPicture(w, frame, 10000), 0) << "pixels that differ";
}

// ---- The window's end at every stage ----

enum class Stage { kStartUpFade, kForm, kSaver, kClosingPresentation, kFarewell };
enum class Ending { kServerEnds, kClientKilled, kWindowClosed };

struct EndCase {
  const char* name;
  Stage stage;
  Ending ending;
  int clock_speed = 1;  // the binary's clock this many times as fast, to reach a stage sooner
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowEnds : public WindowEndToEnd, public ::testing::WithParamInterface<EndCase> {};

// The window's display lost, its client killed through the server or the window closed:
// until the farewell the run ends as a hang-up does (129), the listing written whole from
// ESC on; at the farewell the run is over and ends with its own code.
TEST_P(WindowEnds, AsAHangUpWithTheListingFromEscOn) {
  const EndCase& c = GetParam();
  const platform::Frame form = HeadlessScreen(kBoard + "\r" + kSysop + "\r", false);
  platform::Frame farewell;
  if (c.stage == Stage::kFarewell)
    farewell = HeadlessScreen(kBoard + "\r" + kSysop + "\r\x1b", true);
  sqtest::Launch l = WindowLaunch();
  l.stdout_pipe = true;
  l.clock_speed = c.clock_speed;
  sqtest::PtyProgram p(l);
  unsigned long w = FocusedWindow(p);
  ASSERT_NE(w, 0u);
  bool esc = false;
  if (c.stage != Stage::kStartUpFade) {
    TypeBoardAndSysop();
    ASSERT_EQ(WaitForPicture(w, form), 0) << "the form did not show; stderr: " << p.Stderr();
  }
  switch (c.stage) {
    case Stage::kStartUpFade:
    case Stage::kForm:
      break;
    case Stage::kSaver: {
      // Two idle minutes of the time of day (which no test hook speeds up), then the
      // saver blanks the form away.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
      while (WaitForPicture(w, form, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      ASSERT_NE(WaitForPicture(w, form, 0), 0) << "the saver did not start";
      break;
    }
    case Stage::kClosingPresentation:
      ASSERT_EQ(Xdotool("key Escape"), 0);
      esc = true;
      // Well inside the closing presentation's 2.2 s of fading music.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      break;
    case Stage::kFarewell:
      ASSERT_EQ(Xdotool("key Escape"), 0);
      esc = true;
      ASSERT_EQ(WaitForPicture(w, farewell, 30000), 0) << "the farewell did not show";
      break;
  }
  switch (c.ending) {
    case Ending::kServerEnds:
      x_.End();
      break;
    case Ending::kClientKilled:
      ASSERT_TRUE(wintest::KillClient(x_.Display(), w));
      break;
    case Ending::kWindowClosed:
      ASSERT_TRUE(wintest::CloseWindow(x_.Display(), w));
      break;
  }
  sqtest::ExitStatus st = p.WaitExit(10000);
  EXPECT_EQ(st.code, c.stage == Stage::kFarewell ? 0 : 129)
      << "signal " << st.signal << "; " << p.Stderr();
  EXPECT_EQ(p.Stderr(), "");
  EXPECT_EQ(p.Stdout(), "");
  if (esc) {
    EXPECT_EQ(FilesLeft(dir_.Path()), std::vector<std::string>{"Night_Ow.SMQ"});
    EXPECT_EQ(ReadAll(dir_.Path() / "Night_Ow.SMQ"), ListingOfTheKeys());
  } else {
    EXPECT_EQ(FilesLeft(dir_.Path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowEnds,
    ::testing::Values(
        EndCase{"StartUpFadeServerEnds", Stage::kStartUpFade, Ending::kServerEnds},
        EndCase{"FormClientKilled", Stage::kForm, Ending::kClientKilled},
        EndCase{"FormWindowClosed", Stage::kForm, Ending::kWindowClosed},
        EndCase{"ClosingServerEnds", Stage::kClosingPresentation, Ending::kServerEnds},
        EndCase{"ClosingClientKilled", Stage::kClosingPresentation, Ending::kClientKilled},
        EndCase{"ClosingWindowClosed", Stage::kClosingPresentation, Ending::kWindowClosed},
        EndCase{"FarewellServerEnds", Stage::kFarewell, Ending::kServerEnds, 4},
        EndCase{"FarewellWindowClosed", Stage::kFarewell, Ending::kWindowClosed, 4},
        // Two real minutes of idling: the label long (a second discovery of this binary).
        EndCase{"LongSaverServerEnds", Stage::kSaver, Ending::kServerEnds}),
    [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

}  // namespace
