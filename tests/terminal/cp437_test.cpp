#include "platform/charset/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, EveryCodeHasItsGlyphAndBack) {
  for (int code = 1; code < 255; ++code) {
    char32_t ch = platform::Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_EQ(platform::UnicodeToCp437(ch), code) << "code " << code;
  }
  EXPECT_EQ(platform::Cp437ToUnicode(0), U' ');
  EXPECT_EQ(platform::Cp437ToUnicode(255), U' ');
  EXPECT_EQ(platform::UnicodeToCp437(U'\u00A0'), 255);
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {1, "☺"},   {7, "•"},   {8, "◘"},   {10, "◙"},  {13, "♪"},  {19, "‼"},  {24, "↑"},
      {28, "∟"},  {31, "▼"},  {'A', "A"}, {127, "⌂"}, {128, "Ç"}, {130, "é"}, {156, "£"},
      {176, "░"}, {179, "│"}, {201, "╔"}, {219, "█"}, {224, "α"}, {225, "ß"}, {227, "π"},
      {236, "∞"}, {249, "∙"}, {250, "·"}, {254, "■"},
  };
  for (const Case& c : cases) {
    std::string s;
    platform::AppendUtf8(s, platform::Cp437ToUnicode(c.code));
    EXPECT_EQ(s, c.utf8) << "code " << int(c.code);
  }
}

TEST(Cp437, CharactersWithoutACode) {
  for (char32_t ch : {U'\0', U'\x07', U'\x1b', U'\x7f', U'\u20AC', U'\u00C0', U'\U0001F600'}) {
    EXPECT_EQ(platform::UnicodeToCp437(ch), -1) << static_cast<uint32_t>(ch);
  }
  EXPECT_EQ(platform::UnicodeToCp437(U'\u03B2'), 225) << "beta types as the sharp s";
}

TEST(Cp437, Utf8OfEveryLength) {
  struct Case {
    char32_t ch;
    const char* utf8;
  };
  const Case cases[] = {{U'A', "A"},
                        {U'\u00E9', "\xC3\xA9"},
                        {U'\u2591', "\xE2\x96\x91"},
                        {U'\U0001F600', "\xF0\x9F\x98\x80"},
                        {static_cast<char32_t>(0xD800), "\xEF\xBF\xBD"},
                        {static_cast<char32_t>(0x110000), "\xEF\xBF\xBD"}};
  for (const Case& c : cases) {
    std::string s;
    platform::AppendUtf8(s, c.ch);
    EXPECT_EQ(s, c.utf8);
  }
}

}  // namespace
