// Terminals that show more than they tell: known by what they answer, by TERM and by the
// variables they set, from one table of what was measured in each.
#pragma once

#include <string>

#include "hosts/terminal/presenter.h"

namespace terminal {

struct TerminalAnswers;

// What identifies a terminal besides its answers to the colour queries.
struct TerminalTraits {
  const char* term = nullptr;             // TERM
  const char* konsole_version = nullptr;  // KONSOLE_VERSION
};

struct KnownTerminal {
  const char* name;   // as measured, with its version
  ColourDepth depth;  // the best exact mode it shows
};

// The terminal these answers and traits identify, among those measured; nullptr when
// none. Only terminals whose answers leave the choice open are listed: one that tells
// its colours or reads back a direct colour is chosen for by that.
const KnownTerminal* IdentifyTerminal(const TerminalAnswers& answers, const TerminalTraits& traits);

}  // namespace terminal
