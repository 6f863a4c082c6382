// The program inside dvtm (eight colours, no answers) inside xterm on a virtual X display:
// the logo shows whole, its magenta and light magenta apart, and the form's title readable.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/xvfb/emulators.h"

namespace {

using xvfbtest::Capture;
using xvfbtest::Display;
using xvfbtest::OnPath;
using xvfbtest::Output;
using xvfbtest::Rgb;
using xvfbtest::Shot;

bool Magenta(const Rgb& c) {
  return c.r >= 150 && c.b >= 150 && c.g <= 60;
}

int Distance(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The colours of a band of pixel rows of the window, with their counts.
std::map<Rgb, int> Band(const Shot& s, int x0, int x1, int y0, int y1) {
  std::map<Rgb, int> count;
  for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x) ++count[s.At(x, y)];
  }
  return count;
}

// The two commonest magentas of a band, most first.
std::vector<std::pair<Rgb, int>> Magentas(const std::map<Rgb, int>& band) {
  std::vector<std::pair<Rgb, int>> m;
  for (const auto& [c, n] : band) {
    if (Magenta(c)) m.emplace_back(c, n);
  }
  std::sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (m.size() > 2) m.resize(2);
  return m;
}

TEST(Dvtm, TheLogoShowsWholeAndTheTitleReadable) {
  for (const char* tool : {"Xvfb", "xterm", "dvtm", "xdotool", "xwd", "xwdtopnm"}) {
    if (!OnPath(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/install-deps)";
  }
  Display display;
  if (display.name.empty()) GTEST_SKIP() << "Xvfb did not start";
  sqtest::ScratchDir dir;
  const std::string script = (dir.Path() / "run.sh").string();
  xvfbtest::WriteRunScript(dir.Path().string(), "", "");
  xvfbtest::Terminal terminal(
      display, {{"xterm", "-geometry", "80x25+0+0", "-fa", xvfbtest::kFont, "-fs", "9", "-e",
                 "dvtm", "sh " + script},
                {{"SDL_AUDIODRIVER", "none"}, {"COLORTERM", nullptr}, {"NO_COLOR", nullptr}},
                (dir.Path() / "terminal.log").string(),
                (dir.Path() / "shell.pid").string()});
  {
    std::string why;
    ASSERT_FALSE(terminal.WaitForWindow("xterm", 40, why).empty()) << why;
  }

  const std::string env = "DISPLAY=" + display.name + " ";
  using Clock = std::chrono::steady_clock;
  // The window's height: the logo in its top third, the form's title row below it.
  int width = 0, height = 0;
  Shot shot;
  std::map<Rgb, int> logo;
  bool shown = false;
  for (auto end = Clock::now() + std::chrono::seconds(30); !shown && Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string window = Output(env + "xdotool search --onlyvisible --class xterm | head -1");
    if (window.empty()) continue;
    std::string geometry = Output(env + "xdotool getwindowgeometry --shell " + window);
    auto value = [&](const std::string& key) {
      size_t at = geometry.find(key + "=");
      return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    width = value("WIDTH");
    height = value("HEIGHT");
    if (width <= 0 || height <= 0 || !Capture(display.name, shot)) continue;
    // Rows 2 to 9 of 25 hold the logo; the form is up once its help line shows too (the
    // logo's start-up fade is over then).
    logo = Band(shot, 0, width, height * 1 / 25, height * 9 / 25);
    std::map<Rgb, int> help = Band(shot, 0, width / 2, height * 23 / 25, height);
    int blue = 0;
    for (const auto& [c, n] : help) blue += (c.r == 0 && c.g == 0 && c.b >= 150) ? n : 0;
    shown = Magentas(logo).size() == 2 && blue > width;
  }
  ASSERT_TRUE(shown) << "no form in dvtm with both magentas in its logo";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last of the fade
  ASSERT_TRUE(Capture(display.name, shot));
  logo = Band(shot, 0, width, height * 1 / 25, height * 9 / 25);

  // Both magentas, far enough apart to be told, each a good part of the logo's colour.
  std::vector<std::pair<Rgb, int>> m = Magentas(logo);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_GE(Distance(m[0].first, m[1].first), 60)
      << "the two magentas one colour: (" << m[0].first.r << "," << m[0].first.g << ","
      << m[0].first.b << ") and (" << m[1].first.r << "," << m[1].first.g << "," << m[1].first.b
      << ")";
  const int both = m[0].second + m[1].second;
  EXPECT_GE(m[1].second * 10, both * 3) << "a half of the logo is missing";

  // The title on the frame's top (row 11): light text on the blue, clear of it.
  std::map<Rgb, int> title =
      Band(shot, width * 16 / 80, width * 68 / 80, height * 10 / 25, height * 11 / 25);
  Rgb bg;
  int most = 0;
  for (const auto& [c, n] : title) {
    if (n > most) {
      most = n;
      bg = c;
    }
  }
  EXPECT_TRUE(bg.r == 0 && bg.g == 0 && bg.b >= 150) << "the frame is not blue";
  int far = 0;
  Rgb text;
  for (const auto& [c, n] : title) {
    if (Distance(c, bg) > far) {
      far = Distance(c, bg);
      text = c;
    }
  }
  EXPECT_GE(far, 200) << "the title (" << text.r << "," << text.g << "," << text.b
                      << ") hardly differs from its background";
  // Cyan is (0,205,205) in xterm, light cyan (0,255,255).
  EXPECT_GE(text.g, 240) << "the title is not in its light cyan";
}

}  // namespace
