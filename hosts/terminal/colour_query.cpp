#include "hosts/terminal/colour_query.h"

#include <string_view>

#include "hosts/terminal/colour_policy.h"

namespace terminal {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string QueryBurst(bool ask_colours, bool strings) {
  constexpr char kFence[] = "\x1b[c";
  if (!strings) return kFence;
  // The cursor's shape, given back at the end (DECRQSS).
  constexpr char kCursorShape[] = "\x1bP$q q\x1b\\";
  if (!ask_colours) return std::string(kCursorShape) + kFence;
  std::string q = kCursorShape;
  // Direct colour: set a background, read it back (DECRQSS), reset.
  q += "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
  // The terminal's own description: RGB and Tc, hex-encoded names (XTGETTCAP).
  q += "\x1bP+q524742;5463\x1b\\";
  // The 16 slots' colours (OSC 4), ended by BEL as some terminals answer in kind.
  q += "\x1b]4";
  for (int i = 0; i < 16; ++i) {
    q += ';';
    q += std::to_string(i);
    q += ";?";
  }
  q += '\a';
  q += "\x1b[>0q";  // name and version (XTVERSION)
  q += "\x1b[>c";   // the model and its version (DA2)
  q += kFence;      // the fence (DA1)
  return q;
}

bool ParsesStrings(const char* term, const TerminfoFacts& terminfo) {
  std::string_view name = term ? term : "";
  if (IsLinuxConsole(term)) return false;
  // vt52, vt100, vt102, vt220 and their variants.
  if (name.size() >= 3 && name.substr(0, 2) == "vt" && name[2] >= '0' && name[2] <= '9') {
    return false;
  }
  if (!terminfo.found) return true;
  // Multiplexers parse every string and pass on or drop what they do not take.
  if (StartsWith(name, "screen") || StartsWith(name, "tmux")) return true;
  return terminfo.parses_strings;
}

}  // namespace terminal
