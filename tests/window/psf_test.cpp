// The console font reader on good fonts of both versions and on broken ones.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/window/psf.h"
#include "platform/charset/cp437.h"
#include "tests/window/test_font.h"

namespace {

using window::Font;
using window::ParsePsf;
using wintest::MakeTestFont;
using wintest::TestFontOptions;

bool Parse(const std::vector<uint8_t>& bytes, Font& font, std::string& error) {
  return ParsePsf(bytes.data(), bytes.size(), "test.psf", font, error);
}

std::vector<uint8_t> GlyphRows(const Font& f, int glyph) {
  auto begin = f.glyphs.begin() + static_cast<long>(glyph) * f.height * f.row_bytes;
  return {begin, begin + f.height * f.row_bytes};
}

void Le32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(PsfReader, ReadsBothVersionsPlainAndCompressed) {
  Font plain_reference;
  std::string error;
  ASSERT_TRUE(Parse(MakeTestFont({.version = 2, .unicode_table = false}), plain_reference, error))
      << error;
  for (int version : {1, 2}) {
    for (bool gzip : {false, true}) {
      for (bool table : {false, true}) {
        SCOPED_TRACE("version " + std::to_string(version) + (gzip ? " gzip" : "") +
                     (table ? " with table" : " without table"));
        Font f;
        ASSERT_TRUE(Parse(MakeTestFont({.version = version, .unicode_table = table, .gzip = gzip}),
                          f, error))
            << error;
        EXPECT_EQ(f.width, 8);
        EXPECT_EQ(f.height, 16);
        EXPECT_EQ(f.glyph_count, 256);
        EXPECT_EQ(f.has_unicode_table, table);
        // The same picture for a code, whether found in order or through the table.
        for (int code : {0xC4, 0xB3, int{'A'}, 0xDB}) {
          int glyph =
              table ? f.GlyphFor(platform::Cp437ToUnicode(static_cast<uint8_t>(code))) : code;
          ASSERT_GE(glyph, 0);
          EXPECT_EQ(GlyphRows(f, glyph), GlyphRows(plain_reference, code)) << "code " << code;
        }
      }
    }
  }
}

TEST(PsfReader, UnicodeTableEntries) {
  for (int version : {1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    Font f;
    std::string error;
    ASSERT_TRUE(Parse(MakeTestFont({.version = version}), f, error)) << error;
    EXPECT_EQ(f.GlyphFor(U'\u2550'), wintest::TestFontGlyphOf(0xCD));
    // Two characters of one glyph.
    EXPECT_EQ(f.GlyphFor(U'A'), wintest::TestFontGlyphOf('A'));
    EXPECT_EQ(f.GlyphFor(U'\u0391'), wintest::TestFontGlyphOf('A'));
    // A combining sequence after them maps no single character.
    EXPECT_EQ(f.GlyphFor(U'E'), wintest::TestFontGlyphOf('E'));
    EXPECT_EQ(f.GlyphFor(U'\u0301'), -1);
    // The code the test font leaves out.
    EXPECT_EQ(f.GlyphFor(U'\u263A'), -1);
  }
}

TEST(PsfReader, OtherHeights) {
  for (int version : {1, 2}) {
    Font f;
    std::string error;
    ASSERT_TRUE(Parse(MakeTestFont({.version = version, .height = 14}), f, error)) << error;
    EXPECT_EQ(f.height, 14);
  }
}

struct BadFont {
  const char* what;
  std::function<std::vector<uint8_t>()> make;
  const char* message;
};

std::vector<uint8_t> V2() {
  return MakeTestFont({.version = 2});
}
std::vector<uint8_t> V1() {
  return MakeTestFont({.version = 1});
}
std::vector<uint8_t> Cut(std::vector<uint8_t> d, size_t size) {
  d.resize(size);
  return d;
}
std::vector<uint8_t> V2With(size_t at, uint32_t v) {
  auto d = V2();
  Le32(d, at, v);
  return d;
}

TEST(PsfReader, BadFontsGiveOneClearLine) {
  const std::vector<BadFont> cases = {
      {"empty", [] { return std::vector<uint8_t>{}; }, "not a PSF font"},
      {"wrong magic",
       [] {
         auto d = V2();
         d[0] = 0x73;
         return d;
       },
       "not a PSF font"},
      {"text file",
       [] {
         return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'};
       },
       "not a PSF font"},
      {"PSF2 header cut", [] { return Cut(V2(), 20); }, "truncated PSF2 header"},
      {"PSF1 header cut", [] { return Cut(V1(), 3); }, "truncated PSF1 header"},
      {"PSF2 glyphs cut", [] { return Cut(V2(), 32 + 100 * 16); }, "truncated"},
      {"PSF1 glyphs cut", [] { return Cut(V1(), 4 + 255 * 16); }, "truncated"},
      {"PSF1 says 512 glyphs",
       [] {
         auto d = MakeTestFont({.version = 1, .unicode_table = false});
         d[2] = 1;
         return d;
       },
       "truncated"},
      {"PSF2 count larger than the data", [] { return V2With(16, 100000); }, "glyph count"},
      {"PSF2 count far larger than the data", [] { return V2With(16, 60000); }, "truncated"},
      {"PSF2 no glyphs", [] { return V2With(16, 0); }, "glyph count 0 is out of range"},
      {"PSF2 width absurd", [] { return V2With(28, 100000); }, "out of range"},
      {"PSF2 height zero", [] { return V2With(24, 0); }, "out of range"},
      {"PSF2 height huge", [] { return V2With(24, 0xFFFFFFFF); }, "out of range"},
      {"PSF1 height zero",
       [] {
         auto d = V1();
         d[3] = 0;
         return d;
       },
       "out of range"},
      {"PSF1 height absurd",
       [] {
         auto d = V1();
         d[3] = 200;
         return d;
       },
       "out of range"},
      {"PSF2 glyph size field wrong", [] { return V2With(20, 15); }, "does not match"},
      {"PSF2 header size beyond the file", [] { return V2With(8, 0x7FFFFFFF); }, "header size"},
      {"PSF2 header size too small", [] { return V2With(8, 4); }, "header size"},
      {"PSF2 unknown version", [] { return V2With(4, 7); }, "version 7"},
      {"PSF2 table cut",
       [] {
         auto d = V2();
         return Cut(d, d.size() - 1);
       },
       "Unicode table ends"},
      {"PSF2 table cut in a character",
       [] {
         auto d = V2();
         return Cut(d, d.size() - 3);
       },
       "bad UTF-8"},
      {"PSF1 table cut",
       [] {
         auto d = V1();
         return Cut(d, d.size() - 1);
       },
       "Unicode table ends"},
      {"PSF2 table bad UTF-8",
       [] {
         auto d = V2();
         d[32 + 256 * 16] = 0xC3;
         d[32 + 256 * 16 + 1] = 0x41;
         return d;
       },
       "bad UTF-8"},
      {"PSF2 table overlong UTF-8",
       [] {
         auto d = V2();
         d[32 + 256 * 16] = 0xC0;
         d[32 + 256 * 16 + 1] = 0x80;
         return d;
       },
       "bad UTF-8"},
      {"gzip cut",
       [] {
         auto d = MakeTestFont({.gzip = true});
         return Cut(d, d.size() / 2);
       },
       "gzip data ends early"},
      {"gzip damaged",
       [] {
         auto d = MakeTestFont({.gzip = true});
         d[d.size() - 6] ^= 0xFF;
         return d;
       },
       "damaged gzip"},
      {"gzip of a huge file", [] { return wintest::Gzip(std::vector<uint8_t>(9 << 20, 0)); },
       "too large"},
      {"gzip of garbage",
       [] {
         return wintest::Gzip({'n', 'o', 'p', 'e'});
       },
       "not a PSF font"},
  };
  for (const BadFont& c : cases) {
    Font f;
    std::string error;
    EXPECT_FALSE(Parse(c.make(), f, error)) << c.what;
    EXPECT_EQ(error.rfind("test.psf: ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    EXPECT_EQ(f.glyph_count, 0) << c.what;
  }
}

// Every cut of a font is read or refused, never read past.
TEST(PsfReader, EveryPrefixIsSafe) {
  for (auto font : {V1(), V2(), MakeTestFont({.gzip = true})}) {
    for (size_t n = 0; n < font.size(); ++n) {
      std::vector<uint8_t> prefix(font.begin(), font.begin() + static_cast<long>(n));
      Font f;
      std::string error;
      EXPECT_FALSE(Parse(prefix, f, error)) << n;
    }
  }
}

TEST(PsfReader, FilesAndTheirErrors) {
  auto dir = std::filesystem::temp_directory_path() / ("sq_psf_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string good = (dir / "good.psf.gz").string();
  {
    auto bytes = MakeTestFont({.version = 1, .gzip = true});
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  Font f;
  std::string error;
  EXPECT_TRUE(window::LoadPsf(good, f, error)) << error;
  EXPECT_EQ(f.glyph_count, 256);

  std::string missing = (dir / "missing.psf").string();
  EXPECT_FALSE(window::LoadPsf(missing, f, error));
  EXPECT_EQ(error, missing + ": No such file or directory");
  EXPECT_FALSE(window::LoadPsf(dir.string(), f, error));
  EXPECT_EQ(error, dir.string() + ": Is a directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
