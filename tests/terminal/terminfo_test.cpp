#include "hosts/terminal/capabilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using terminal::ColourDepth;
using terminal::ColourEnvironment;
using terminal::TerminfoFacts;

TEST(ColourDepth, FromEnvironmentAndTerminfo) {
  struct Case {
    const char* colorterm;
    const char* term_program;
    const char* tmux;
    TerminfoFacts terminfo;
    ColourDepth depth;
  };
  const Case cases[] = {
      {"truecolor", nullptr, nullptr, {8, false}, ColourDepth::kTrueColour},
      {"24bit", nullptr, nullptr, {-1, false}, ColourDepth::kTrueColour},
      {nullptr, "tmux", nullptr, {256, false}, ColourDepth::kTrueColour},
      {nullptr, nullptr, "/tmp/tmux-1000/default,123,0", {8, false}, ColourDepth::kTrueColour},
      {nullptr, nullptr, nullptr, {256, true}, ColourDepth::kTrueColour},
      {nullptr, nullptr, nullptr, {256, false}, ColourDepth::k256},
      {"", "vscode", "", {88, false}, ColourDepth::kAnsi16},
      {nullptr, nullptr, nullptr, {8, false}, ColourDepth::kAnsi16},
      {nullptr, nullptr, nullptr, {-1, false}, ColourDepth::kAnsi16},
  };
  for (const Case& c : cases) {
    ColourEnvironment env{c.colorterm, c.term_program, c.tmux, c.terminfo};
    EXPECT_EQ(terminal::ChooseColourDepth(env), c.depth)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term_program ? c.term_program : "-")
        << " colours " << c.terminfo.colours << " rgb " << c.terminfo.rgb;
  }
}

TEST(Terminfo, ReadsTheInstalledEntries) {
  TerminfoFacts xterm256 = terminal::ReadTerminfo("xterm-256color");
  TerminfoFacts xterm = terminal::ReadTerminfo("xterm");
  if (xterm256.colours < 0 || xterm.colours < 0) GTEST_SKIP() << "no terminfo entries installed";
  EXPECT_EQ(xterm256.colours, 256);
  EXPECT_FALSE(xterm256.rgb);
  EXPECT_EQ(xterm.colours, 8);
  EXPECT_EQ(terminal::ReadTerminfo("no-such-terminal").colours, -1);
  EXPECT_EQ(terminal::ReadTerminfo("../x/xterm").colours, -1) << "no paths in a name";
}

// Compiles a small entry with the system's terminfo compiler, when there is one.
TEST(Terminfo, FindsDirectColourAmongExtendedCapabilities) {
  if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tic";
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sq-terminfo-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    const char* caps;
    int colours;
    bool rgb;
  };
  const Case cases[] = {
      {"sq-rgb", "colors#0x1000000, RGB, XT, Ss=\\E[%p1%d q, kxIN=\\E[I,", 0x1000000, true},
      {"sq-tc", "colors#256, Tc, Se=\\E[2 q,", 256, true},
      {"sq-plain", "colors#256, XT, Ss=\\E[%p1%d q,", 256, false},
  };
  for (const Case& c : cases) {
    std::filesystem::path src = dir / (std::string(c.name) + ".src");
    std::ofstream(src) << c.name << "|test entry,\n\tam, cols#80, lines#24, " << c.caps << "\n";
    std::string cmd = "tic -x -o '" + dir.string() + "' '" + src.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.name;
    std::filesystem::path entry = dir / std::string(1, c.name[0]) / c.name;
    if (!std::filesystem::exists(entry)) entry = dir / "73" / c.name;  // hashed directory names
    std::ifstream in(entry, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    TerminfoFacts facts = terminal::ParseTerminfo(bytes.data(), bytes.size());
    EXPECT_EQ(facts.colours, c.colours) << c.name;
    EXPECT_EQ(facts.rgb, c.rgb) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(Terminfo, MalformedEntriesGiveDefaults) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      {0x1A, 0x01},
      {0x1A, 0x01, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  for (const auto& bytes : cases) {
    TerminfoFacts facts = terminal::ParseTerminfo(bytes.data(), bytes.size());
    EXPECT_EQ(facts.colours, -1);
    EXPECT_FALSE(facts.rgb);
  }
}

}  // namespace
