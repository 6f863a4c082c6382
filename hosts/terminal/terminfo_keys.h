// The keys of the terminal's own terminfo entry and the keypad mode the entry describes
// them in, for the input reader to read beside its built-in forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/input_reader.h"

namespace terminal {

struct TerminalKeys {
  std::vector<KeySequence> sequences;  // the entry's keys that start with ESC; kdch1 as DEL
  std::string keypad_on;               // "smkx": the mode the key strings are sent in
  std::string keypad_off;              // "rmkx": back to the terminal's usual mode
};

// Reads the key strings of a compiled terminfo entry; a malformed one gives none.
TerminalKeys ParseTerminfoKeys(const uint8_t* data, size_t size);
// The keys of the entry of a terminal name, from the usual places; none when not found.
TerminalKeys ReadTerminalKeys(const char* term);

}  // namespace terminal
