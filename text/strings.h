// Small routines over the program's texts: the time of day as text, a text's tail, a
// number read from a text, a run of one character. The windows and the saver share them.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace text {

using platform::Text;

Text TimeText(uint8_t with_hours, uint8_t with_minutes, uint8_t with_seconds,
              uint8_t with_hundredths);
Text ClockText();
Text RightChars(uint8_t n, const Text& s);
int16_t TextToInt(const Text& s);
Text RepeatChar(uint8_t n, uint8_t ch);

}  // namespace text
