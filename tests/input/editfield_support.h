// What the field editor's tests share: the keys, the field's place and the modules it needs.
#pragma once

#include <cstdint>
#include <string>

#include "input/input.h"
#include "platform/pc.h"
#include "saver/saver.h"
#include "screen/screen.h"
#include "tests/support/machine_support.h"

namespace editfield_support {

using platform::Text;
using sqtest::Script;

// Extended keys as the keyboard delivers them: 0, then the scan code.
using sqtest::kDel;
using sqtest::kDown;
using sqtest::kEnd;
using sqtest::kEnter;
using sqtest::kEsc;
using sqtest::kF3;
using sqtest::kHome;
using sqtest::kIns;
using sqtest::kLeft;
using sqtest::kRight;
using sqtest::kTab;
using sqtest::kUp;
inline const std::string kF1 = sqtest::Extended(59);  // a key the editor has no use for
inline const std::string kBs = sqtest::kBackspace;

using input::kCharSetDigits;
using input::kCharSetInteger;
using input::kCharSetKinds;
using input::kCharSetLetters;
using input::kCharSetNone;
using input::kCharSetPath;
using input::kCharSetPhone;
using input::kCharSetReal;
using input::kCharSetText;
using input::kInsert;
using input::kModeLoneField;
using input::kModeTypingOnly;
using input::kOverwrite;
// The full rules come with any Mode but 0 and 1; the tests take one the program never uses.
inline constexpr uint8_t kModeOther = 2;

inline constexpr int kX = 10;
inline constexpr int kY = 5;
inline constexpr uint8_t kAttr = 0x7F;

inline void StartModules() {
  platform::ConsoleStart();
  screen::InitScreen();
  saver::InitSaver();
  input::InitInput();
  input::SetSaverEnabled(0);
}

}  // namespace editfield_support
