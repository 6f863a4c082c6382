#include "hosts/terminal/colour_report.h"

#include <bit>
#include <string_view>

namespace terminal {

namespace {

std::string Shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 64)) {
    auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7f ? c : '?';
  }
  return out;
}

const char* ModeName(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return "truecolor";
    case ColourDepth::kPalette:
      return "palette";
    case ColourDepth::k256:
      return "256";
    case ColourDepth::kAnsi16:
      return "16";
    case ColourDepth::kMono:
      return "mono";
  }
  return "?";
}

}  // namespace

std::string ColourReport(const ColourInputs& in, const ColourDecision& d) {
  const TerminalAnswers& a = in.answers;
  std::string line = "stormquill: colours ";
  line += ModeName(d.depth);
  if (in.choice != ColourChoice::kAuto) {
    line += " (as --colors asked)";
  } else if (d.identified != nullptr) {
    line += " (known terminal: ";
    line += d.identified;
    line += ")";
  }
  line += "; TERM=" + Shown(in.term ? in.term : "");
  if (in.terminfo.found) {
    line += ", its entry: ";
    line +=
        in.terminfo.colours >= 0 ? std::to_string(in.terminfo.colours) + " colours" : "no colours";
    if (in.terminfo.rgb) line += ", RGB";
  } else {
    line += ", no entry";
  }
  if (!a.fenced) {
    line += "; no answers";
  } else {
    line += "; answers: attributes ?" + Shown(a.primary);
    if (a.has_secondary) line += ", >" + Shown(a.secondary);
    if (!a.version.empty()) line += ", version " + Shown(a.version);
    line += ", " + std::to_string(std::popcount(a.slots_known)) + " of 16 colours told";
    if (a.direct_colour) line += ", direct colour read back";
    if (a.rgb_capability) line += ", RGB in its description";
    if (a.cursor_style >= 0) line += ", cursor shape " + std::to_string(a.cursor_style);
  }
  line += '\n';
  return line;
}

}  // namespace terminal
