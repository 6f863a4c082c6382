// The program in real terminal emulators on a virtual X display: screenshots of named
// cells against the exact VGA colours, a fade that ends in black through shades of the
// colour (not grey), and the emulator's own red back once the program has ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/xvfb/emulators.h"

namespace {

using xvfbtest::Capture;
using xvfbtest::Emulator;
using xvfbtest::kEmulatorCount;
using xvfbtest::kEmulators;
using xvfbtest::kScript;
using xvfbtest::OnPath;
using xvfbtest::Output;
using xvfbtest::Rgb;
using xvfbtest::Shot;

std::string Show(Rgb c) {
  char text[40];
  std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
  return text;
}

constexpr Rgb kBlue{0, 0, 170}, kCyan{0, 170, 170}, kGrey{170, 170, 170}, kBlack{0, 0, 0},
    kWhite{255, 255, 255}, kLightCyan{85, 255, 255};

class EmulatorColours : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("Xvfb") || !OnPath("xwd") || !OnPath("xwdtopnm") || !OnPath("xdotool")) return;
    xvfb_ = new xvfbtest::Display;
    display_ = xvfb_->name;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  static xvfbtest::Display* xvfb_;
  static std::string display_;
};
xvfbtest::Display* EmulatorColours::xvfb_ = nullptr;
std::string EmulatorColours::display_;

// The pixels of one cell, 1-based, given the terminal's interior; a fifth of the cell
// left out at each side, as emulators pad and round a little differently.
struct Grid {
  int x0, y0, cw, ch;
  std::map<Rgb, int> Cell(const Shot& s, int cx, int cy) const {
    std::map<Rgb, int> count;
    int mx = cw / 5, my = ch / 5;
    for (int y = y0 + (cy - 1) * ch + my; y < y0 + cy * ch - my; ++y) {
      for (int x = x0 + (cx - 1) * cw + mx; x < x0 + cx * cw - mx; ++x) {
        if (x >= 0 && y >= 0 && x < s.width && y < s.height) ++count[s.At(x, y)];
      }
    }
    return count;
  }
  Rgb Main(const Shot& s, int cx, int cy) const {
    auto count = Cell(s, cx, cy);
    Rgb best;
    int most = -1;
    for (auto& [c, n] : count) {
      if (n > most) {
        most = n;
        best = c;
      }
    }
    return best;
  }
};

// For a failure message: the screenshot as a PPM file beside the test's output.
std::string SaveShot(const Shot& s) {
  const char* dir = std::getenv("TEST_SCREENSHOT_DIR");
  if (dir == nullptr || s.pixels.empty()) return "";
  std::string path = std::string(dir) + "/failed-" + std::to_string(getpid()) + ".ppm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fprintf(f, "P6\n%d %d\n255\n", s.width, s.height);
  for (const Rgb& c : s.pixels) {
    unsigned char px[3] = {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                           static_cast<unsigned char>(c.b)};
    std::fwrite(px, 1, 3, f);
  }
  std::fclose(f);
  return "screenshot in " + path + "; ";
}

std::string Colours(const std::map<Rgb, int>& m) {
  std::string s;
  for (auto& [c, n] : m) s += Show(c) + "x" + std::to_string(n) + " ";
  return s;
}

TEST_P(EmulatorColours, ExactColoursFadeToBlackAndTheOwnPaletteBack) {
  const Emulator& e = kEmulators[GetParam()];
  if (display_.empty())
    GTEST_SKIP() << "needs Xvfb, xwd, xwdtopnm and xdotool (scripts/install-deps)";
  if (!OnPath(e.binary)) {
    GTEST_SKIP() << e.binary << " is not installed: " << e.name << " skipped"
                 << (e.heavy ? " (scripts/test --terminals installs it)" : "");
  }
  SCOPED_TRACE(e.name);
  sqtest::ScratchDir dir;
  // After the program: a row in ANSI red, kept on the screen for the last look.
  const std::string script = (dir.Path() / "run.sh").string();
  // The shell's process group is written down: a multiplexer keeps it running after the
  // emulator has gone, and the test ends it.
  ASSERT_TRUE(xvfbtest::WriteRunScript(
      dir.Path().string(),
      e.only_term ? "unset COLORTERM KONSOLE_VERSION KITTY_WINDOW_ID VTE_VERSION\n" : "",
      "printf '\\033[41m%80s\\033[0m' ''\n"));
  std::vector<std::string> args = e.argv;
  for (std::string& a : args) {
    if (size_t at = a.find(kScript); at != std::string::npos) {
      a.replace(at, std::strlen(kScript), script);
    }
  }
  std::vector<std::pair<std::string, const char*>> vars = {
      {"SDL_AUDIODRIVER", "none"},
      {"NO_AT_BRIDGE", "1"},  // GTK waits long for an accessibility bus otherwise
      {"NO_COLOR", nullptr},
      {"COLORTERM", e.colorterm},
      {"TMUX", nullptr}};
  xvfbtest::Terminal terminal(*xvfb_, {args, vars, (dir.Path() / "terminal.log").string(),
                                       (dir.Path() / "shell.pid").string()});

  const std::string env = "DISPLAY=" + display_ + " ";
  using Clock = std::chrono::steady_clock;
  auto wait_for = [&](auto done, int seconds) {
    for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // The window and its cell grid.
  std::string why;
  const std::string window = terminal.WaitForWindow(e.window_class, 40, why);
  ASSERT_FALSE(window.empty()) << why;
  // The window may still be settling on its size: its grid is read again while waiting.
  int wx = 0, wy = 0, ww = 0, wh = 0;
  Grid grid{0, 0, 1, 1};
  auto read_grid = [&] {
    std::string geometry = Output(env + "xdotool getwindowgeometry --shell " + window);
    auto value = [&](const std::string& key) {
      size_t at = geometry.find(key + "=");
      return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    wx = value("X");
    wy = value("Y");
    ww = value("WIDTH");
    wh = value("HEIGHT");
    grid = Grid{0, 0, ww / 80 > 0 ? ww / 80 : 1, wh / 25 > 0 ? wh / 25 : 1};
    grid.x0 = wx + (ww - 80 * grid.cw) / 2;
    grid.y0 = wy + (wh - 25 * grid.ch) / 2;
  };
  // The grid from the page itself, as some windows hold more than the terminal (a tab
  // bar, a tool bar) or a terminal larger than the page: the help line is the whole 25th
  // row in blue, the lowest long blue run of the window; its length is 80 columns and its
  // height one row.
  auto rows_from_page = [&](const Shot& s) {
    int bottom = std::min(s.height - 1, wy + wh + 64);  // it may have grown past its report
    for (int y = bottom; y > wy; --y) {
      int best_x = 0, best_n = 0;
      for (int x = std::max(wx, 0), n = 0; x < std::min(s.width, wx + ww + 64); ++x) {
        n = s.At(x, y) == kBlue ? n + 1 : 0;
        if (n > best_n) {
          best_n = n;
          best_x = x - n + 1;
        }
      }
      if (best_n < 80 * 4 || best_n < ww / 2) continue;
      int cw = best_n / 80;
      int x = best_x + 59 * cw + cw / 2;
      int end = y + 1, top = y;
      while (top > wy && s.At(x, top - 1) == kBlue) --top;
      int height = end - top;
      if (height >= 8 && end - 25 * height >= wy) {
        grid = Grid{best_x, end - 25 * height, cw, height};
      }
      return;
    }
  };

  Shot shot;
  // The form, waiting in its first field.
  ASSERT_TRUE(wait_for(
      [&] {
        read_grid();
        if (!Capture(display_, shot)) return false;
        rows_from_page(shot);
        return grid.Main(shot, 60, 18) == kBlue && grid.Main(shot, 70, 25) == kBlue;
      },
      30))
      << SaveShot(shot) << "the form never showed; cell (60,18) is "
      << Show(grid.Main(shot, 60, 18)) << " in a " << ww << "x" << wh << " window, cells "
      << grid.cw << "x" << grid.ch << " from " << grid.x0 << "," << grid.y0;
  Output(env + "xdotool mousemove " + std::to_string(wx + ww / 2) + " " +
         std::to_string(wy + wh / 2) + " type --delay 20 Board");
  ASSERT_TRUE(wait_for(
      [&] {
        if (!Capture(display_, shot)) return false;
        for (auto& [c, n] : grid.Cell(shot, 24, 12)) {
          if (c.r > 200 && c.r == c.g && c.g == c.b) return true;  // the d's white, near enough
        }
        return false;
      },
      10))
      << "the typing never showed: " << Colours(grid.Cell(shot, 24, 12));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the cursor settles
  ASSERT_TRUE(Capture(display_, shot));

  struct Named {
    const char* what;
    int x, y;
    Rgb bg, fg;
    bool shaded = false;  // a shade glyph: some emulators draw it as a blend of fg and bg
  };
  const Named cells[] = {
      {"window interior", 60, 18, kBlue, kBlue},
      {"a label", 4, 12, kBlue, kCyan},
      {"typed text", 20, 12, kGrey, kWhite},
      {"the rest of the edit field (shaded)", 30, 12, kGrey, kBlack, true},
      {"the help line", 3, 25, kBlue, kLightCyan},
  };
  for (const Named& n : cells) {
    auto colours = grid.Cell(shot, n.x, n.y);
    if (n.shaded) {
      for (auto& [c, count] : colours) {
        EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r <= 170)
            << n.what << ": " << Show(c) << " is no mix of black and grey; " << Colours(colours);
      }
      continue;
    }
    // A blank is its background; a dense glyph may cover more of a cell than it leaves.
    if (n.fg == n.bg) {
      EXPECT_EQ(grid.Main(shot, n.x, n.y), n.bg)
          << n.what << " at " << n.x << "," << n.y << ": " << Colours(colours);
    } else {
      EXPECT_GT(colours[n.bg], 0) << n.what << " at " << n.x << "," << n.y << ": no pixel of "
                                  << Show(n.bg) << " in " << Colours(colours);
    }
    // Glyphs are antialiased: the pixel farthest from the background is the stroke's
    // core, which reaches the foreground up to a small rounding.
    Rgb far = n.bg;
    int far_d = -1;
    for (auto& [c, count] : colours) {
      int d = std::abs(c.r - n.bg.r) + std::abs(c.g - n.bg.g) + std::abs(c.b - n.bg.b);
      if (d > far_d) {
        far_d = d;
        far = c;
      }
    }
    const int near = e.glyph_rounding;
    EXPECT_TRUE(std::abs(far.r - n.fg.r) <= near && std::abs(far.g - n.fg.g) <= near &&
                std::abs(far.b - n.fg.b) <= near)
        << n.what << ": the glyph is " << Show(far) << ", not " << Show(n.fg) << "; "
        << Colours(colours);
  }

  // The editing keys of the key table as this terminal sends them, checked in the listing:
  // F3 empties the field again, "Kb", Home, Del: "b"; End, "cd", Backspace: "bc"; Left,
  // Ins (insert mode), "X": "bXc"; Down and Up come back to it, Enter keeps it.
  Output(env + "xdotool key --delay 40 F3 type --delay 40 Kb");
  Output(env + "xdotool key --delay 40 Home Delete End type --delay 40 cd");
  Output(env + "xdotool key --delay 40 BackSpace Left Insert type --delay 40 X");
  Output(env + "xdotool key --delay 40 Down Up Return");

  // ESC: the fade out runs through darker blues to black, never through grey.
  Output(env + "xdotool key Escape");
  std::vector<Rgb> seen;
  bool black = wait_for(
      [&] {
        if (!Capture(display_, shot)) return false;
        Rgb c = grid.Main(shot, 60, 18);
        if (seen.empty() || !(seen.back() == c)) seen.push_back(c);
        return c == kBlack;
      },
      10);
  std::string steps;
  for (Rgb c : seen) steps += Show(c) + " ";
  EXPECT_TRUE(black) << "the window never faded to black: " << steps;
  for (Rgb c : seen) {
    // White: xterm caught repainting its window, in its own background, between frames.
    if (c == kWhite) continue;
    EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b <= 170) << "not a shade of the blue: " << steps;
  }

  // Ended: the row printed in ANSI red afterwards shows the emulator's own red.
  bool red = wait_for(
      [&] {
        if (!Capture(display_, shot)) return false;
        int own = 0;
        for (int y = 1; y <= 25; ++y) own += grid.Cell(shot, 40, y)[e.own_red];
        return own > 0;
      },
      15);
  std::string column;
  for (int y = 1; y <= 25; ++y) column += Show(grid.Main(shot, 40, y)) + " ";
  EXPECT_TRUE(red) << "no cell in the emulator's own red " << Show(e.own_red)
                   << " after the end; column 40 shows " << column;

  std::string listing;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename() != "run.sh" && entry.path().filename() != "shell.pid")
      listing = Output("cat '" + entry.path().string() + "'");
  }
  EXPECT_EQ(listing.substr(0, listing.find('\r')), "bXc") << "the keys edited the field";
}

std::string CaseName(const ::testing::TestParamInfo<int>& param) {
  return kEmulators[param.param].case_name;
}

INSTANTIATE_TEST_SUITE_P(Emulators, EmulatorColours,
                         ::testing::Range(0, static_cast<int>(kEmulatorCount)), CaseName);

}  // namespace
