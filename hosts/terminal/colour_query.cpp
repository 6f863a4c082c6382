#include "hosts/terminal/colour_query.h"

namespace terminal {

std::string QueryBurst(bool ask_colours) {
  if (!ask_colours) return "\x1b[c";
  std::string q;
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
  q += "\x1b[c";    // the fence (DA1)
  return q;
}

}  // namespace terminal
