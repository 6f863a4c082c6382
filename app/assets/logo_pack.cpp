// Turns the logo drawing into the 4000-byte text page: logo_pack DRAWING OUTPUT.
// The drawing has two pixel lines per text row; each cell becomes the block character and
// attribute that show its upper and lower pixel.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace {

constexpr int kColumns = platform::kColumns;
constexpr int kRows = platform::kRows;
constexpr int kLogoRows = 9;
// These two columns count from 1, unlike the loop's `column`, and both belong to the logo.
constexpr int kFirstColumn = 5;
constexpr int kLastColumn = 76;
constexpr uint8_t kBlankAttribute = 0x0F;

// The logo's attributes, the blank's first so that empty cells stay (32, 0Fh).
constexpr uint8_t kAttributes[] = {0x0F, 0x05, 0x08, 0x0D, 0x50, 0x5D};

// Tells which half of the cell takes the foreground colour; the other half shows the background.
struct Glyph {
  uint8_t code;
  bool upper_is_foreground;
  bool lower_is_foreground;
};
// Blank first: a solid colour that a background can show needs no glyph edge.
constexpr Glyph kGlyphs[] = {
    {32, false, false}, {219, true, true}, {223, true, false}, {220, false, true}};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::cerr << "logo_pack: " << where << ": " << what << "\n";
  std::exit(1);
}

// The symbols' colours, 0 to 15, and the pixel lines from top to bottom with their bars removed.
struct Drawing {
  std::map<char, int> colours;
  std::vector<std::string> lines;
};

// Checks the form of each line, but leaves the symbols to Colour, so a colour line may also come
// after the drawing lines that use it.
Drawing ReadDrawing(const char* path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot open");
  Drawing drawing;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = std::string(path) + ":" + std::to_string(number);
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("colour ", 0) == 0) {
      std::istringstream fields(line.substr(7));
      char symbol = 0;
      int colour = -1;
      if (!(fields >> symbol >> colour) || colour < 0 || colour > 15)
        Fail(where, "expected: colour SYMBOL 0-15");
      // A symbol defined twice takes its last colour.
      drawing.colours[symbol] = colour;
    } else if (line[0] == '|') {
      if (line.size() != kColumns + 2 || line.back() != '|')
        Fail(where, "a drawing line is 80 pixels between two bars");
      drawing.lines.push_back(line.substr(1, kColumns));
    } else {
      Fail(where, "neither a comment, a colour nor a drawing line");
    }
  }
  if (drawing.lines.size() != 2 * kLogoRows) Fail(path, "needs 18 drawing lines");
  return drawing;
}

// The line in the message counts drawing lines from 1, not lines of the file.
int Colour(const Drawing& drawing, int line, int column) {
  const char symbol = drawing.lines[line][column];
  const auto found = drawing.colours.find(symbol);
  if (found == drawing.colours.end())
    Fail("line " + std::to_string(line + 1) + " column " + std::to_string(column + 1),
         std::string("unknown symbol '") + symbol + "'");
  return found->second;
}

// The background has three bits, so colours 8 to 15 can only be shown as foreground. Attribute
// 0x5D has foreground 13 and background 5, so with glyph 223 it shows 13 above 5.
bool Shows(uint8_t attribute, const Glyph& glyph, int upper, int lower) {
  const int fore = attribute & 0x0F;
  const int back = (attribute >> 4) & 0x07;
  return (glyph.upper_is_foreground ? fore : back) == upper &&
         (glyph.lower_is_foreground ? fore : back) == lower;
}

// Writes two bytes for each of the 80 x 25 cells, 4000 in all; rows below the logo are blank.
std::vector<uint8_t> Pack(const Drawing& drawing) {
  std::vector<uint8_t> page;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      if (row >= kLogoRows) {
        page.push_back(32);
        page.push_back(kBlankAttribute);
        continue;
      }
      const int upper = Colour(drawing, 2 * row, column);
      const int lower = Colour(drawing, 2 * row + 1, column);
      const std::string where =
          "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1);
      const bool inside = column + 1 >= kFirstColumn && column + 1 <= kLastColumn;
      // Pixels outside the logo's columns must have colour 0.
      if (!inside && (upper != 0 || lower != 0)) Fail(where, "colour outside columns 5-76");
      bool found = false;
      // The first match wins, so the order of both tables decides between equal looks. Two pixels
      // of colour 0 give 32 with 0x0F; 0 above 5 gives 223 with 0x50, before 220 is tried. `found`
      // keeps later matches from adding a second cell.
      for (const Glyph& glyph : kGlyphs) {
        for (const uint8_t attribute : kAttributes) {
          if (!found && Shows(attribute, glyph, upper, lower)) {
            page.push_back(glyph.code);
            page.push_back(attribute);
            found = true;
          }
        }
      }
      // Some pairs fit none of the listed attributes, such as 8 above 13, and the drawing must
      // avoid them.
      if (!found)
        Fail(where,
             "no cell shows colour " + std::to_string(upper) + " above " + std::to_string(lower));
    }
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: logo_pack DRAWING OUTPUT\n";
    return 2;
  }
  // The drawing is read and packed in full before the output is opened, so a faulty drawing does
  // not overwrite an earlier page.
  const std::vector<uint8_t> page = Pack(ReadDrawing(argv[1]));
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
  if (!out.flush()) Fail(argv[2], "cannot write");
  return 0;
}
