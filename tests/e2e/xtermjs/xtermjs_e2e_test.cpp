// The door with xterm.js as its caller's terminal: a Node script (caller.js) runs the door
// on pipes into a headless xterm.js, which answers it, and types a whole form fill with
// every editing key in xterm.js's key forms. What xterm.js's buffer shows before ESC is
// the page the headless machine shows after the same keys, cell by cell, in the page's
// exact colours (xterm.js's own palette would not be the PC's); the listing lands in the
// inbox byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/charset/cp437.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tests/support/machine_support.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The fill caller.js types, as the PC's keys.
const std::string kFill = "junk" + sqtest::kF3 + "Abcd" + sqtest::kHome + sqtest::kDel +
                          sqtest::kEnd + sqtest::kLeft + sqtest::kIns + "X" + sqtest::kBackspace +
                          sqtest::kRight + "e" + sqtest::kEnter + "Sysop" + sqtest::kTab +
                          sqtest::kUp + sqtest::kDown + sqtest::kEnter + "555-0100" +
                          sqtest::kEnter + "14k4" + sqtest::kEnter;
const std::string kListing = "bcde\r\nSysop\r\n555-0100\r\n14k4\r\n" + "\r\n"s + "\r\n" + "\r\n" +
                             "\r\n" + "\r\n" + "\r\n" + "\r\n" + "\r\n";

constexpr char kDoor32[] =
    "0\r\n0\r\n38400\r\nSynchronet 3.20\r\n12\r\nAlice Liddell\r\nWhite Rabbit\r\n50\r\n30\r\n"
    "1\r\n4\r\n";

// What xterm.js showed, as caller.js tells it.
struct Shown {
  int cursor_x = 0, cursor_y = 0;
  std::vector<std::u32string> text = std::vector<std::u32string>(platform::kRows);
  std::vector<std::vector<std::string>> colours =
      std::vector<std::vector<std::string>>(platform::kRows);
  int exit = -1;
  std::string error;
};

std::u32string Decoded(const std::string& utf8) {
  std::u32string out;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    platform::Utf8Char c = platform::DecodeUtf8(p + i, utf8.size() - i);
    out.push_back(c.status == platform::Utf8Char::kChar ? c.ch : U'?');
    i += c.used > 0 ? c.used : 1;
  }
  return out;
}

Shown Parse(const std::string& out) {
  Shown s;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    int y = 0;
    words >> what;
    if (what == "cursor") {
      words >> s.cursor_x >> s.cursor_y;
    } else if (what == "exit") {
      words >> s.exit;
    } else if (what == "error") {
      s.error = line;
    } else if ((what == "text" || what == "colours") && (words >> y) && y >= 1 &&
               y <= platform::kRows) {
      const size_t at = line.find(' ', what.size() + 1) + 1;
      if (what == "text") {
        s.text[static_cast<size_t>(y - 1)] = Decoded(line.substr(at));
      } else {
        std::string pair;
        while (words >> pair) s.colours[static_cast<size_t>(y - 1)].push_back(pair);
      }
    }
  }
  return s;
}

std::string Hex(platform::Rgb c) {
  char b[8];
  std::snprintf(b, sizeof b, "%02x%02x%02x", c.r, c.g, c.b);
  return b;
}

// What a cell looks like: its character in its colours, where the block characters are
// their halves' colours (a lower half block in one pair is an upper one in the other).
std::string Look(char32_t ch, const std::string& fg, const std::string& bg) {
  switch (ch) {
    case U' ':
      return "halves " + bg + " " + bg;
    case U'\u2588':  // full block
      return "halves " + fg + " " + fg;
    case U'\u2580':  // upper half
      return "halves " + fg + " " + bg;
    case U'\u2584':  // lower half
      return "halves " + bg + " " + fg;
    case U'\u258C':  // left half
      return "sides " + fg + " " + bg;
    case U'\u2590':  // right half
      return "sides " + bg + " " + fg;
    default:
      return std::to_string(static_cast<uint32_t>(ch)) + " " + fg + " " + bg;
  }
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frame the headless machine shows after the fill, as it first waits for another key.
const testhost::Machine* g_machine = nullptr;
platform::Frame g_after_fill;
bool g_filled = false;
void TakeFrameOnceFilled() {
  if (!g_filled && g_machine->PendingKeys() == 0 &&
      platform::KeyBufferFree() == platform::kKeyBufferSize) {
    g_after_fill = platform::CurrentFrame();
    g_filled = true;
  }
}
platform::Frame FrameAfterFill() {
  testhost::Machine m;
  g_machine = &m;
  g_filled = false;
  sqtest::Script(m, kFill);
  EXPECT_EQ(m.Run([] {
    app::StartUp();
    input::SetIdleHook(&TakeFrameOnceFilled);
    app::MainSequence();
  }),
            testhost::Machine::kOutOfKeys);
  EXPECT_TRUE(g_filled);
  return g_after_fill;
}

TEST(XtermJs, AFormFilledWithEveryEditingKeyShowsThePageAndLandsByteForByte) {
  if (!fs::exists(fs::path(XTERMJS_MODULES) / "@xterm" / "headless" / "package.json")) {
    if (std::getenv("CI") != nullptr) FAIL() << "xterm.js is not installed in " XTERMJS_MODULES;
    GTEST_SKIP() << "xterm.js is not installed (no npm or no registry: see XtermJs.Install)";
  }
  sqtest::ScratchDir dir;
  fs::create_directory(dir.Path() / "inbox");
  std::ofstream(dir.Path() / "DOOR32.SYS", std::ios::binary) << kDoor32;
  // The sanitizers' runtime need not be the first library of a door with the clock preloaded.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string command =
      "env ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
      ":verify_asan_link_order=0' LANG=C.UTF-8 TERM=ansi CALLER_PRELOAD='" STORMQUILL_FAST_CLOCK
      "' SQTEST_CLOCK_SPEED=20 '" STORMQUILL_NODE "' '" XTERMJS_CALLER "' '" XTERMJS_MODULES "' '" +
      dir.Path().string() + "' -- '" STORMQUILL_BINARY "' --door '" +
      (dir.Path() / "DOOR32.SYS").string() + "' --inbox '" + (dir.Path() / "inbox").string() + "'";
  FILE* node = ::popen(command.c_str(), "r");
  ASSERT_NE(node, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, node)) > 0;) out.append(buf, n);
  ASSERT_EQ(::pclose(node), 0) << out;
  const Shown shown = Parse(out);
  ASSERT_EQ(shown.error, "");
  EXPECT_EQ(shown.exit, 0);

  const platform::Frame page = FrameAfterFill();
  EXPECT_EQ(shown.cursor_x, page.cursor_x);
  EXPECT_EQ(shown.cursor_y, page.cursor_y);
  int wrong = 0;
  for (int y = 1; y <= platform::kRows; ++y) {
    const std::u32string& text = shown.text[static_cast<size_t>(y - 1)];
    const std::vector<std::string>& colours = shown.colours[static_cast<size_t>(y - 1)];
    ASSERT_EQ(text.size(), static_cast<size_t>(platform::kColumns)) << "row " << y;
    ASSERT_EQ(colours.size(), static_cast<size_t>(platform::kColumns)) << "row " << y;
    for (int x = 1; x <= platform::kColumns; ++x) {
      const uint8_t ch = sqtest::CharIn(page.cells.data(), x, y);
      const uint8_t attr = sqtest::AttrIn(page.cells.data(), x, y);
      const bool blank = ch == 0 || ch == ' ' || ch == 255;
      const std::string want =
          Look(blank ? U' ' : platform::Cp437ToUnicode(ch), Hex(page.colours[attr & 0x0F]),
               Hex(page.colours[(attr >> 4) & 7]));
      const std::string& told = colours[static_cast<size_t>(x - 1)];
      const size_t slash = told.find('/');
      const std::string got =
          Look(text[static_cast<size_t>(x - 1)], told.substr(0, slash), told.substr(slash + 1));
      if (got != want && ++wrong <= 8) {
        ADD_FAILURE() << "cell " << x << "," << y << ": xterm.js shows " << got << " (" << told
                      << "), the page " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "cells unlike the page's";

  EXPECT_EQ(Slurp(dir.Path() / "inbox" / "bcde.SMQ"), kListing);
  EXPECT_TRUE(fs::exists(dir.Path() / "inbox" / "bcde.SMQ.from"));
}

}  // namespace
