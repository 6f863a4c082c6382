// What the terminal can show: its colour depth, from the environment and its terminfo entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/presenter.h"

namespace terminal {

struct TerminfoFacts {
  int colours = -1;             // the "colors" number; -1 when absent
  bool rgb = false;             // the entry says direct colour ("RGB" or "Tc")
  bool found = false;           // an entry was read
  bool cursor_address = false;  // it can move the cursor anywhere ("cup")
  bool hard_copy = false;       // a printing terminal ("hc")
};

// Reads a compiled terminfo entry; a malformed one gives the defaults.
TerminfoFacts ParseTerminfo(const uint8_t* data, size_t size);
// Finds and reads the entry of a terminal name in the usual places; defaults when none.
TerminfoFacts ReadTerminfo(const char* term);

struct ColourEnvironment {
  const char* colorterm = nullptr;     // COLORTERM
  const char* term_program = nullptr;  // TERM_PROGRAM
  const char* tmux = nullptr;          // TMUX
  TerminfoFacts terminfo;
};

ColourDepth ChooseColourDepth(const ColourEnvironment& env);

}  // namespace terminal
