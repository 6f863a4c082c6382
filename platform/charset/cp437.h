// The PC character set (code page 437) and Unicode, both ways. Pure functions over constant
// tables, no state: the binary and the SDL module may each link a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The glyph each of the 256 codes shows, as on the PC screen: 1-31 and 127 are the
// symbols (smileys, arrows, ...), 0 and 255 show as a space.
char32_t Cp437ToUnicode(uint8_t code);
// The code that shows this character, or -1 when the character set has none.
// Accepts the symbol forms of 1-31 and 127 as well as plain ASCII.
int UnicodeToCp437(char32_t ch);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t ch);

// The first character of UTF-8 text, decoded strictly (RFC 3629): an overlong form, a
// surrogate, a code point past U+10FFFF, or a byte UTF-8 never uses is no character.
struct Utf8Char {
  enum Status : uint8_t {
    kChar,       // ch, from `used` bytes
    kInvalid,    // `used` bytes (at least one) that make no character: skip them
    kTruncated,  // a character's start, cut short by the end of the text
  };
  Status status = kInvalid;
  char32_t ch = 0;
  size_t used = 0;
};
// size must be at least 1.
Utf8Char DecodeUtf8(const uint8_t* data, size_t size);

}  // namespace platform
