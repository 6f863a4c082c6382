// The idle screen saver with its wandering clock, and the small text helpers.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace saver {

using platform::Text;

// ---- Time text and string helpers ----

Text TimeText(uint8_t with_hours, uint8_t with_minutes, uint8_t with_seconds,
              uint8_t with_hundredths);
Text ClockText();
Text RightChars(uint8_t n, const Text& s);
int16_t TextToInt(const Text& s);
Text RepeatChar(uint8_t n, uint8_t ch);

// ---- Screen saver ----

void InitSaver();
void SaverStart();
void SaverTick(int16_t delay);

// Module state, read by tests.
int16_t LastSecond();
int16_t IdleSeconds();
int16_t ClockX();
int16_t ClockY();

}  // namespace saver
