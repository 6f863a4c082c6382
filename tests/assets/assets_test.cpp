// The built-in picture and tune: their layout rules, and that the build's tools remake them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/assets/assets.h"
#include "platform/hsc_layout.h"

namespace {

// Holds the embedded picture and tune to their layout, then runs the build tools again and
// compares what they write with the embedded arrays. LogoCell reads the picture as 25 rows of 80
// cells, and PatternCell reads the tune by pattern, row and channel; the rule tests go through
// these two. The tool tests share RunTool, which returns the tool's status together with the bytes
// it wrote. The last one feeds small drawings made by Drawing to the logo packer and checks which
// it accepts.
constexpr int kColumns = 80;
constexpr int kLogoRows = 9;

// The order of PC text memory: the character first, then its colours.
struct Cell {
  uint8_t character;
  uint8_t attribute;
};

// Row 2, column 1 is at (80 + 0) * 2 = 160; the last cell, row 25, column 80, takes bytes 3998 and
// 3999.
Cell LogoCell(int row, int column) {  // 1-based, like the screen
  const size_t at = ((row - 1) * kColumns + (column - 1)) * 2;
  return {app::LogoImage[at], app::LogoImage[at + 1]};
}

// Whether a cell shows anything but black: a glyph in a colour, or a coloured background.
bool Visible(Cell cell) {
  // The low four bits are the glyph's colour and 0x70 masks the background. A space with 0x50 is
  // visible through its background, a space with 0x0F is not.
  const bool glyph = cell.character != 32 && (cell.attribute & 0x0F) != 0;
  return glyph || (cell.attribute & 0x70) != 0;
}

TEST(LogoImage, RowsBelowTheLogoAreWhiteBlanks) {
  // 25 rows x 80 columns x 2 bytes; with any other size the loops would check the wrong cells or
  // leave the array.
  static_assert(sizeof(app::LogoImage) == 4000);
  for (int row = kLogoRows + 1; row <= 25; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell cell = LogoCell(row, column);
      EXPECT_EQ(cell.character, 32) << "row " << row << " column " << column;
      EXPECT_EQ(cell.attribute, 0x0F) << "row " << row << " column " << column;
    }
  }
}

TEST(LogoImage, LogoUsesOnlyBlocksAndItsColoursWithinItsColumns) {
  // In code page 437 these are the space, the full block and the four half blocks, which let one
  // cell show two colours.
  const std::set<int> characters = {32, 219, 220, 221, 222, 223};
  const std::set<int> attributes = {0x05, 0x08, 0x0D, 0x0F, 0x50, 0x5D};
  for (int row = 1; row <= kLogoRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell cell = LogoCell(row, column);
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      EXPECT_TRUE(characters.count(cell.character)) << int{cell.character};
      EXPECT_TRUE(attributes.count(cell.attribute)) << int{cell.attribute};
      // Four columns on either side, 1-4 and 77-80, stay white blanks like the rows below the
      // logo.
      if (column < 5 || column > 76) {
        EXPECT_EQ(cell.character, 32);
        EXPECT_EQ(cell.attribute, 0x0F);
      }
    }
  }
}

TEST(LogoImage, LogoFillsItsRowsAndIsCentred) {
  // Both start outside the screen, so the first visible cell sets them. On an empty picture 81 and
  // 0 would even pass as centred, (81 - 1) - (80 - 0) = 0; the count in each row rules that out.
  int leftmost = kColumns + 1;
  int rightmost = 0;
  for (int row = 2; row <= 8; ++row) {
    int shown = 0;
    for (int column = 1; column <= kColumns; ++column) {
      if (!Visible(LogoCell(row, column))) continue;
      ++shown;
      leftmost = std::min(leftmost, column);
      rightmost = std::max(rightmost, column);
    }
    EXPECT_GT(shown, 20) << "row " << row;
  }
  // Compares the empty columns left and right. A logo of odd width cannot be centred exactly in 80
  // columns, hence the difference of 1.
  EXPECT_LE(std::abs((leftmost - 1) - (kColumns - rightmost)), 1)
      << "columns " << leftmost << "-" << rightmost;
}

// The tune's order list: its entries, then the end marks.
using platform::hsc::kOrderAt;
using platform::hsc::kOrderBytes;
constexpr int kOrderEntries = 15;

struct Note {
  uint8_t note;
  uint8_t effect;
};

Note PatternCell(int pattern, int row, int channel) {
  const size_t at = platform::hsc::CellAt(pattern, row, channel);
  return {app::MusicModule[at], app::MusicModule[at + 1]};
}

TEST(MusicModule, OrderListPlaysPatternsZeroToNineThenEnds) {
  static_assert(sizeof(app::MusicModule) == 15418);
  std::set<int> used;
  for (int i = 0; i < kOrderBytes; ++i) {
    const uint8_t entry = app::MusicModule[kOrderAt + i];
    if (i < kOrderEntries) {
      EXPECT_LE(entry, 9) << "entry " << i;
      used.insert(entry);
    } else {
      EXPECT_EQ(entry, platform::hsc::kOrderEnd) << "entry " << i;
    }
  }
  // No entry is above 9, so ten different values mean that each pattern from 0 to 9 occurs.
  EXPECT_EQ(used.size(), 10u) << "every pattern 0-9 is played; 10 and 11 never";
}

TEST(MusicModule, InstrumentChannelBytesHoldOnlyFeedbackAndConnection) {
  for (int instrument = 0; instrument < 128; ++instrument)
    EXPECT_EQ(app::MusicModule[instrument * platform::hsc::kInstrumentBytes + 8] & 0xF0, 0)
        << "instrument " << instrument;
}

// Effects that would switch rhythm mode, override levels with a fade-in, or cut the loop
// short with a jump are not for this tune.
bool EffectAllowed(uint8_t effect) {
  // The high four bits are the command, the low four its value. A command of 0 passes only with
  // value 0, so 0x05 is refused, as is anything from 0xD0 to 0xDF.
  const int command = effect >> 4;
  if (command == 0) return effect == 0x00;
  return command != 0xD;
}

TEST(MusicModule, EveryCellIsANoteARestOrNothingWithPlainEffects) {
  // Patterns 10 and 11 are held to the same rules although the order list does not play them.
  for (int pattern = 0; pattern < 12; ++pattern) {
    for (int row = 0; row < 64; ++row) {
      for (int channel = 0; channel < 9; ++channel) {
        const Note cell = PatternCell(pattern, row, channel);
        SCOPED_TRACE("pattern " + std::to_string(pattern) + " row " + std::to_string(row) +
                     " channel " + std::to_string(channel));
        EXPECT_LT(cell.note, 0x80) << "no instrument changes: channels keep their own";
        EXPECT_TRUE(EffectAllowed(cell.effect)) << std::hex << int{cell.effect};
      }
    }
  }
}

TEST(MusicModule, EveryChannelPlaysNotes) {
  for (int channel = 0; channel < 9; ++channel) {
    int notes = 0;
    // Only the patterns in the order list count; a note in 10 or 11 would not be heard.
    for (int pattern = 0; pattern < 10; ++pattern) {
      for (int row = 0; row < 64; ++row) {
        const uint8_t note = PatternCell(pattern, row, channel).note;
        // Adds 1 for a true comparison. 1 to 96 are eight octaves of twelve semitones; other
        // values are no notes.
        notes += note >= 1 && note <= 96;
      }
    }
    EXPECT_GT(notes, 0) << "channel " << channel;
  }
}

// Running a build tool into a temporary file; its exit status and what it wrote.
struct ToolRun {
  int status;
  std::vector<uint8_t> bytes;
};

std::string TempPath(const std::string& name) {
  // The process number keeps test processes running at the same time out of each other's files.
  return ::testing::TempDir() + "sq_assets_" + std::to_string(getpid()) + "_" + name;
}

ToolRun RunTool(const std::string& command, const std::string& output) {
  // Removed first, so a tool that writes nothing yields empty bytes and not the result of an
  // earlier run.
  std::remove(output.c_str());
  const int status = std::system((command + " 2>/dev/null").c_str());
  std::ifstream in(output, std::ios::binary);
  ToolRun run{status, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
  std::remove(output.c_str());
  return run;
}

TEST(AssetTools, RemakeTheEmbeddedBytes) {
  const std::string logo = TempPath("logo.bin");
  const std::string music = TempPath("music.hsc");
  const struct {
    std::string command;
    std::string output;
    const uint8_t* embedded;
    size_t size;
  } cases[] = {
      {std::string(SQ_LOGO_PACK) + " " + SQ_LOGO_DRAWING + " " + logo, logo, app::LogoImage,
       app::kLogoImageSize},
      {std::string(SQ_COMPOSER) + " " + music, music, app::MusicModule, app::kMusicModuleSize},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.command, c.output);
    EXPECT_EQ(run.status, 0) << c.command;
    EXPECT_EQ(run.bytes, std::vector<uint8_t>(c.embedded, c.embedded + c.size)) << c.command;
  }
}

// A drawing with one pixel line (upper, lower) for row 1 at columns 1-80, the rest black.
std::string Drawing(const std::string& upper, const std::string& lower, int lines = 18) {
  // The default of 18 lines is two pixel lines for each of the 9 logo rows: the upper and lower
  // half of a cell.
  std::string text = "colour . 0\ncolour m 5\ncolour M 13\ncolour g 8\n";
  for (int line = 0; line < lines; ++line) {
    std::string pixels(kColumns, '.');
    const std::string& art = line == 0 ? upper : line == 1 ? lower : std::string();
    pixels.replace(0, art.size(), art);
    text += "|" + pixels + "|\n";
  }
  return text;
}

TEST(AssetTools, LogoPackRefusesWhatNoCellCanShow) {
  // Four black pixels put the next symbol in column 5, the first that may hold colour.
  const std::string blank4 = "....";
  const struct {
    const char* what;
    std::string drawing;
    bool accepted;
  } cases[] = {
      {"light magenta over magenta", Drawing(blank4 + "M", blank4 + "m"), true},
      {"dark grey over magenta", Drawing(blank4 + "g", blank4 + "m"), false},
      {"colour left of column 5", Drawing("...m", ""), false},
      {"colour right of column 76", Drawing(std::string(76, '.') + "g", ""), false},
      {"unknown symbol", Drawing(blank4 + "?", ""), false},
      {"a line short", Drawing("", "", 17), false},
  };
  const std::string input = TempPath("drawing.txt");
  const std::string output = TempPath("drawing.bin");
  for (const auto& c : cases) {
    // The unnamed stream is closed at the end of this statement, so the drawing is complete on the
    // disk before the tool starts.
    std::ofstream(input) << c.drawing;
    const ToolRun run = RunTool(std::string(SQ_LOGO_PACK) + " " + input + " " + output, output);
    EXPECT_EQ(run.status == 0, c.accepted) << c.what;
    // A refused drawing must leave no output, not even a partial one.
    EXPECT_EQ(run.bytes.size(), c.accepted ? 4000u : 0u) << c.what;
  }
  std::remove(input.c_str());
}

}  // namespace
