#include "hosts/terminal/farewell.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "hosts/terminal/capabilities.h"

namespace terminal {

void PrintFarewell(const platform::Frame& final_screen, ColourDepth depth, bool utf8) {
  PresenterOptions options;
  options.depth = depth;
  options.charset = utf8 ? Charset::kUtf8 : Charset::kOther;
  PrintFarewell(final_screen, options);
}

void PrintFarewell(const platform::Frame& final_screen, const PresenterOptions& options) {
  std::string out;
  RenderFinalScreen(final_screen, options, out);
  const char* data = out.data();
  size_t size = out.size();
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void PrintFarewell(const platform::Frame& final_screen) {
  if (!isatty(STDOUT_FILENO)) return;
  PrintFarewell(final_screen, DetectColourDepth(), Utf8Locale());
}

}  // namespace terminal
