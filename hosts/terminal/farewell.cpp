#include "hosts/terminal/farewell.h"

#include <unistd.h>

#include <string>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/write_all.h"

namespace terminal {

void PrintFarewell(const platform::Frame& final_screen, ColourDepth depth, bool utf8) {
  std::string out;
  RenderFinalScreen(final_screen, depth, utf8, out);
  WriteAll(STDOUT_FILENO, out.data(), out.size(), false);
}

void PrintFarewell(const platform::Frame& final_screen) {
  if (!isatty(STDOUT_FILENO)) return;
  PrintFarewell(final_screen, DetectColourDepth(), Utf8Locale());
}

}  // namespace terminal
