// The single-line field editor and the key reader with its idle work.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace input {

using platform::Text;

// Edit exit codes left in Mode.
constexpr uint8_t kExitEnter = 3;
constexpr uint8_t kExitEsc = 4;
constexpr uint8_t kExitUp = 5;
constexpr uint8_t kExitDown = 6;  // Down or Tab

constexpr uint8_t kPadChar = 176;

// Start-up step: idle defaults and the break check turned off.
void InitInput();

void EditField(uint8_t x, uint8_t y, uint8_t width, uint8_t max_len, Text& text, uint8_t char_set,
               uint8_t& mode, uint8_t& insert_mode, uint8_t attr);
bool WaitKey(uint8_t& key);

// The allowed set of a character-set kind (0..7); empty above 7.
Text CharSetText(uint8_t kind);

// Module variables. The program only reads them after start-up; tests set them.
uint8_t LastKey();
int16_t SaverDelay();
uint8_t SaverEnabled();
void SetLastKey(uint8_t key);  // the editor keeps the key it read here
void SetSaverDelay(int16_t seconds);
void SetSaverEnabled(uint8_t value);
void SetIdleHook(void (*hook)());  // nullptr puts back the hook that does nothing

}  // namespace input
