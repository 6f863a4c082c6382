// GNU screen passes neither palette changes nor the queries about them on to the terminal
// it runs in, but it passes on what a device-control string holds: the palette's queries
// and changes go through that way, answered by the outer terminal.
#pragma once

#include <string>

namespace terminal {

// The program runs in GNU screen: TERM names it and screen's session variable is set.
bool InsideScreen(const char* term, const char* sty);

// The queries for the outer terminal through screen: its 16 colours, its version, and
// its primary device attributes last as the fence (screen's own answers are not asked).
std::string ScreenQueryBurst();

// The same bytes with every operating-system command (ESC ] ... BEL) wrapped in a
// device-control string for screen to pass on.
std::string ThroughScreen(const std::string& bytes);

}  // namespace terminal
