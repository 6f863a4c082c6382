// The line --verbose gives at the end: what the terminal answered and which colour mode
// was taken, so that a user can tell why.
#pragma once

#include <string>

#include "hosts/terminal/colour_policy.h"

namespace terminal {

// One line, ended by a newline, of printable ASCII only (a terminal's answers are shown
// with anything else as '?').
std::string ColourReport(const ColourInputs& in, const ColourDecision& decision);

}  // namespace terminal
