// The PC character set (code page 437) and Unicode, both ways. Pure functions over constant
// tables, no state: the binary and the SDL module may each link a copy.
#pragma once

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

}  // namespace platform
