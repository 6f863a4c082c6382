// A console font made for the tests, built in memory: line-drawing and block glyphs that
// look like what they are, a distinct bar pattern for every other code, glyphs stored out
// of CP437 order so that only the Unicode table finds them, and no glyph for code 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wintest {

struct TestFontOptions {
  int version = 2;  // 1 or 2
  int height = 16;
  bool unicode_table = true;  // without it the glyphs are stored in CP437 order
  bool gzip = false;
};

std::vector<uint8_t> MakeTestFont(const TestFontOptions& options = {});
// Writes the test font as test.psf in dir; its path.
std::string WriteTestFont(const std::filesystem::path& dir);
// Compresses bytes as a gzip file.
std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes);
// The glyph index that holds a CP437 code in a font with a Unicode table.
int TestFontGlyphOf(uint8_t code);
// The code the test font leaves out.
constexpr uint8_t kTestFontMissingCode = 1;

}  // namespace wintest
