#include "hosts/terminal/farewell.h"

#include <unistd.h>

#include <string>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/write_all.h"

namespace terminal {

void PrintFarewell(const platform::Frame& final_screen, ColourDepth depth, bool utf8) {
  PresenterOptions options;
  options.depth = depth;
  options.charset = utf8 ? Charset::kUtf8 : Charset::kOther;
  PrintFarewell(final_screen, options);
}

void PrintFarewell(const platform::Frame& final_screen, const PresenterOptions& options) {
  // From column 1 of a clean line: where the terminal kept no alternate screen (GNU
  // screen's default, mosh) the cursor is still somewhere on the last page; elsewhere it
  // is back at the start of the line below the command, and this changes nothing.
  std::string out = "\r\x1b[J";
  RenderFinalScreen(final_screen, options, out);
  WriteAll(STDOUT_FILENO, out.data(), out.size(), false);
}

void PrintFarewell(const platform::Frame& final_screen) {
  if (!isatty(STDOUT_FILENO)) return;
  PrintFarewell(final_screen, DetectColourDepth(), Utf8Locale());
}

}  // namespace terminal
