#include "hosts/terminal/passthrough.h"

#include <cstring>

namespace terminal {

namespace {

// A device-control string screen passes on as it is; it must not hold ESC \ itself.
// (Appended piece by piece: GCC 12 warns wrongly on a chain of + here.)
std::string Wrap(const std::string& seq) {
  std::string out;
  out.reserve(seq.size() + 4);
  out.append("\x1bP");
  out.append(seq);
  out.append("\x1b\\");
  return out;
}

}  // namespace

bool InsideScreen(const char* term, const char* sty) {
  return term != nullptr && std::strncmp(term, "screen", 6) == 0 && sty != nullptr && *sty;
}

std::string ScreenQueryBurst() {
  std::string colours = "\x1b]4";
  for (int i = 0; i < 16; ++i) {
    colours += ';';
    colours += std::to_string(i);
    colours += ";?";
  }
  colours += '\a';
  std::string burst = Wrap(colours);
  burst += Wrap("\x1b[>0q");
  burst += Wrap("\x1b[c");
  return burst;
}

std::string ThroughScreen(const std::string& bytes) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t start = bytes.find("\x1b]", pos);
    size_t end = start == std::string::npos ? start : bytes.find('\a', start);
    if (end == std::string::npos) break;
    out.append(bytes, pos, start - pos);
    out += Wrap(bytes.substr(start, end + 1 - start));
    pos = end + 1;
  }
  out.append(bytes, pos, std::string::npos);
  return out;
}

}  // namespace terminal
