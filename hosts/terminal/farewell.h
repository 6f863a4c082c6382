// The last look at the program: when it ends, the console screen it leaves behind is
// printed as ordinary coloured lines, so the shell keeps it as it would after a DOS run.
#pragma once

#include "hosts/terminal/presenter.h"
#include "platform/host.h"

namespace terminal {

// Writes the final screen to standard output in the given depth and character set.
void PrintFarewell(const platform::Frame& final_screen, ColourDepth depth, bool utf8);
void PrintFarewell(const platform::Frame& final_screen, const PresenterOptions& options);
// The same for a host that does not run in the terminal itself (a window): only when
// standard output is a terminal, in the depth and character set detected for it.
void PrintFarewell(const platform::Frame& final_screen);

}  // namespace terminal
