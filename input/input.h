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

// Character-set kinds, EditField's CharSet: which typed characters a field takes, once
// a-z are upper-cased.
constexpr uint8_t kCharSetNone = 0;     // none: every typed character is refused
constexpr uint8_t kCharSetText = 1;     // letters, digits, punctuation, space, 127-255, 1-31
constexpr uint8_t kCharSetLetters = 2;  // A-Z
constexpr uint8_t kCharSetDigits = 3;   // 0-9
constexpr uint8_t kCharSetReal = 4;     // 0-9 + - E .
constexpr uint8_t kCharSetPath = 5;     // letters, digits and punctuation of a path, no space
constexpr uint8_t kCharSetPhone = 6;    // 0-9 - , ( )
constexpr uint8_t kCharSetInteger = 7;  // 0-9 + -
constexpr uint8_t kCharSetKinds = 8;    // kinds from here on have no set

// Edit modes, EditField's Mode on entry: which keys the edit obeys.
constexpr uint8_t kModeLoneField = 0;   // Up and Down do nothing; Enter and ESC leave Mode at 0
constexpr uint8_t kModeTypingOnly = 1;  // no Left, Right, Home, End, Ins, Del or Backspace
// Every key: any value but 0 and 1; a form starts with this one, which Enter leaves too.
constexpr uint8_t kModeFull = kExitEnter;

// EditField's InsertMode: typing overwrites, or inserts (any value but 0).
constexpr uint8_t kOverwrite = 0;
constexpr uint8_t kInsert = 1;

// Start-up step: idle defaults and the break check turned off.
void InitInput();

void EditField(uint8_t x, uint8_t y, uint8_t width, uint8_t max_len, Text& text, uint8_t char_set,
               uint8_t& mode, uint8_t& insert_mode, uint8_t attr);
bool WaitKey(uint8_t& key);

// The allowed set of a character-set kind; empty from kCharSetKinds on.
Text CharSetText(uint8_t kind);
// A character typed into a field of this set becomes part of it: the editor's rule, also
// for text that comes from elsewhere. The keys that edit or end a field never do.
bool FieldTakes(uint8_t c, const Text& set);

// Module variables. The program only reads them after start-up; tests set them.
uint8_t LastKey();
int16_t SaverDelay();
uint8_t SaverEnabled();
void SetLastKey(uint8_t key);  // the editor keeps the key it read here
void SetSaverDelay(int16_t seconds);
void SetSaverEnabled(uint8_t value);
void SetIdleHook(void (*hook)());  // nullptr puts back the hook that does nothing
// Runs, while a key is awaited, each time the host's notice (platform::Notice) changes,
// to show it or what it covered; nullptr: nothing shows it.
void SetNoticeHook(void (*hook)());

}  // namespace input
