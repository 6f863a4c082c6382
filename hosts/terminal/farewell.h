// The last look at the program: when it ends, the console screen it leaves behind is
// printed as ordinary coloured lines, so the shell keeps it as it would after a DOS run.
#pragma once

#include <string>

#include "hosts/posix/write_all.h"
#include "hosts/terminal/output_options.h"
#include "platform/host.h"

namespace terminal {

// The final console screen as ordinary coloured lines for the normal screen: rows up to
// the last non-blank one or the cursor's, trailing blanks trimmed, black backgrounds and
// light-grey text in the terminal's own colours, the colours reset at the end. In palette
// mode the slots are the terminal's own again by then: nearest colours are used.
void RenderFinalScreen(const platform::Frame& frame, ColourDepth depth, bool utf8,
                       std::string& out);
void RenderFinalScreen(const platform::Frame& frame, const PresenterOptions& options,
                       std::string& out);

// Writes the final screen to standard output in the given depth and character set.
void PrintFarewell(const platform::Frame& final_screen, ColourDepth depth, bool utf8);
// The same to the terminal at fd, waiting for it as when_full says.
void PrintFarewell(int fd, const platform::Frame& final_screen, const PresenterOptions& options,
                   posix::WhenFull when_full = {});
// The same for a host that does not run in the terminal itself (a window): only when
// standard output is a terminal, in the depth and character set detected for it.
void PrintFarewell(const platform::Frame& final_screen);

}  // namespace terminal
