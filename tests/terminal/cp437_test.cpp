/*
 * Checks the character conversions: code page 437 to Unicode and back, code points to UTF-8, and
 * UTF-8 to code points. A round trip over the codes comes first, then single glyphs are pinned, so
 * that a mistake made alike in both directions still shows. The encoder puts U+FFFD in place of
 * what cannot be encoded, while the decoder reports a status and a byte count and leaves the next
 * step to its caller.
 */
#include "platform/charset/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, EveryCodeHasItsGlyphAndBack) {
  // Codes 0 and 255 stay out of the round trip because both give a plain space, which goes back to
  // 32. The no-break space still maps to 255, in that direction only.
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
  // Control characters are not the glyphs that share their numbers: code 7 gives a bullet, but
  // U+0007 has no code. NUL is refused too, although code 0 gives a space.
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
  // The last two, a surrogate and a value past U+10FFFF, are cast from numbers because no
  // character literal may name them.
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

namespace {

// The one UTF-8 decoder, strict: what it takes and what it refuses, and how many bytes a
// refusal skips (the longest start of a character that went wrong, at least one byte).
TEST(Utf8, DecodesStrictly) {
  using platform::Utf8Char;
  struct Case {
    const char* name;
    std::string bytes;
    Utf8Char::Status status;
    char32_t ch;
    size_t used;
  };
  // A valid character leaves what follows alone: the z after C3 A9 is not counted in used. E2 96
  // is a proper start, so z breaks it after 2 bytes, whereas 80 can never follow E0 and only 1 is
  // skipped. Truncated input uses 0, so the caller can keep the bytes and try again with more.
  const Case cases[] = {
      {"ASCII", "a", Utf8Char::kChar, U'a', 1},
      {"two bytes", "\xc3\xa9z", Utf8Char::kChar, U'\u00e9', 2},
      {"three bytes", "\xe2\x96\x91", Utf8Char::kChar, U'\u2591', 3},
      {"four bytes", "\xf0\x9f\x98\x80", Utf8Char::kChar, U'\U0001F600', 4},
      {"the last code point", "\xf4\x8f\xbf\xbf", Utf8Char::kChar, U'\U0010FFFF', 4},
      {"a C1 control", "\xc2\x9b", Utf8Char::kChar, U'\u009b', 2},
      {"overlong, two bytes", "\xc0\xaf", Utf8Char::kInvalid, 0, 1},
      {"overlong, two bytes (C1)", "\xc1\xbf", Utf8Char::kInvalid, 0, 1},
      {"overlong, three bytes", "\xe0\x80\xaf", Utf8Char::kInvalid, 0, 1},
      {"overlong, four bytes", "\xf0\x80\x80\xaf", Utf8Char::kInvalid, 0, 1},
      {"a high surrogate", "\xed\xa0\x80", Utf8Char::kInvalid, 0, 1},
      {"a low surrogate", "\xed\xbf\xbf", Utf8Char::kInvalid, 0, 1},
      {"past U+10FFFF", "\xf4\x90\x80\x80", Utf8Char::kInvalid, 0, 1},
      {"a lead UTF-8 never uses", "\xf5\x80\x80\x80", Utf8Char::kInvalid, 0, 1},
      {"a stray continuation byte", "\x80", Utf8Char::kInvalid, 0, 1},
      {"cut short by another character", "\xe2\x96z", Utf8Char::kInvalid, 0, 2},
      {"truncated after one byte", "\xe2", Utf8Char::kTruncated, 0, 0},
      {"truncated after three bytes", "\xf0\x9f\x98", Utf8Char::kTruncated, 0, 0},
  };
  for (const Case& c : cases) {
    Utf8Char got =
        platform::DecodeUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.used, c.used) << c.name;
    if (c.status == Utf8Char::kChar) {
      EXPECT_EQ(got.ch, c.ch) << c.name;
    }
  }
}

}  // namespace
