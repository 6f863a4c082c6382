// What the terminal can show: its colour depth, from the environment and its terminfo entry,
// and whether it takes UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/output_options.h"

namespace terminal {

struct TerminfoFacts {
  int colours = -1;             // the "colors" number; -1 when absent
  bool rgb = false;             // the entry says direct colour ("RGB" or "Tc")
  bool found = false;           // an entry was read
  bool cursor_address = false;  // it can move the cursor anywhere ("cup")
  bool hard_copy = false;       // a printing terminal ("hc")
  bool erase_in_pen = false;    // erasing fills with the pen's background ("bce")
  // It names a capability written as a control string (XT, Ss, Ms, Cs, Tc, RGB; initc
  // or oc by OSC): the terminal parses such strings.
  bool parses_strings = false;
};

// Reads a compiled terminfo entry; a malformed one gives the defaults.
TerminfoFacts ParseTerminfo(const uint8_t* data, size_t size);
// Reads the compiled entry of a terminal name from the usual places; false when none.
bool FindTerminfo(const char* term, std::vector<uint8_t>& bytes);
// Finds and reads the entry of a terminal name in the usual places; defaults when none.
TerminfoFacts ReadTerminfo(const char* term);

struct ColourEnvironment {
  const char* colorterm = nullptr;     // COLORTERM
  const char* term_program = nullptr;  // TERM_PROGRAM
  const char* tmux = nullptr;          // TMUX
  TerminfoFacts terminfo;
};

ColourDepth ChooseColourDepth(const ColourEnvironment& env);

// The colour depth of the terminal this process runs in, from its environment.
ColourDepth DetectColourDepth();
// The size in cells of the terminal on fd; false when it does not say.
bool TerminalSize(int fd, int& cols, int& rows);
// The character set of the locale the environment names for LC_CTYPE is UTF-8 (the
// process's own LC_CTYPE is left as it is).
bool Utf8Locale();
// That locale's character set as the presenter writes it.
Charset LocaleCharset();
// That locale's character set's name (as nl_langinfo(CODESET) says it); empty when unknown.
std::string LocaleCodeset();

}  // namespace terminal
