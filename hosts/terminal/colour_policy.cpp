#include "hosts/terminal/colour_policy.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "hosts/terminal/known_terminals.h"

namespace terminal {

namespace {

bool Is(const char* v, const char* want) {
  return v != nullptr && std::strcmp(v, want) == 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsLinuxConsole(const char* term) {
  return term != nullptr &&
         (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0);
}

ColourDecision DecideColours(const ColourInputs& in) {
  ColourDecision d;
  d.palette = IsLinuxConsole(in.term) ? PaletteKind::kLinux : PaletteKind::kOsc4;
  d.redraw_after_slots = StartsWith(in.answers.version, "XTerm(");
  switch (in.choice) {
    case ColourChoice::kTrueColour:
      d.depth = ColourDepth::kTrueColour;
      return d;
    case ColourChoice::kPalette:
      d.depth = ColourDepth::kPalette;
      return d;
    case ColourChoice::k256:
      d.depth = ColourDepth::k256;
      return d;
    case ColourChoice::k16:
      d.depth = ColourDepth::kAnsi16;
      return d;
    case ColourChoice::kMono:
      d.depth = ColourDepth::kMono;
      return d;
    case ColourChoice::kAuto:
      break;
  }
  if (in.no_color != nullptr && *in.no_color != '\0') {
    d.depth = ColourDepth::kMono;
    return d;
  }
  const TerminalAnswers& a = in.answers;
  // xterm repaints its whole window, cleared to its own background first, whenever a slot
  // changes, so a palette fade flickers there; its direct colour is exact: use that.
  if (d.redraw_after_slots && a.direct_colour) {
    d.depth = ColourDepth::kTrueColour;
    return d;
  }
  // All 16 slots told: the terminal keeps a palette we can set, which gives the exact
  // colours and fades that rewrite only the slots. Preferred even over direct colour.
  if (a.slots_known == 0xFFFF) {
    d.depth = ColourDepth::kPalette;
    return d;
  }
  if (d.palette == PaletteKind::kLinux) {
    d.depth = ColourDepth::kPalette;
    return d;
  }
  if (a.direct_colour || a.rgb_capability) {
    d.depth = ColourDepth::kTrueColour;
    return d;
  }
  if (const KnownTerminal* known = IdentifyTerminal(a, {in.term, in.konsole_version})) {
    d.depth = known->depth;
    d.identified = known->name;
    return d;
  }
  ColourEnvironment env{in.colorterm, in.term_program, in.tmux, in.terminfo};
  d.depth = ChooseColourDepth(env);
  // A description that names no colours at all (vt100 and kin), and no answer saying
  // otherwise: bold and reverse only.
  if (d.depth == ColourDepth::kAnsi16 && in.terminfo.found && in.terminfo.colours < 8 &&
      !(in.colorterm && *in.colorterm)) {
    d.depth = ColourDepth::kMono;
  }
  return d;
}

// What a user can do instead, after each refusal.
constexpr char kNextStep[] =
    "; run it in a terminal emulator (TERM set to its name), or use --window";

std::string RefusalBeforeStart(const char* term, const TerminfoFacts& terminfo) {
  const std::string head = "stormquill: needs a full-screen terminal, and ";
  if (term == nullptr || *term == '\0') return head + "TERM is not set" + kNextStep;
  std::string name;
  for (const char* p = term; *p && name.size() < 64; ++p) {
    auto u = static_cast<unsigned char>(*p);
    name += (u >= 0x20 && u < 0x7F) ? *p : '?';
  }
  if (Is(term, "dumb") || (terminfo.found && (!terminfo.cursor_address || terminfo.hard_copy))) {
    return head + "TERM=" + name + " cannot move the cursor" + kNextStep;
  }
  return {};
}

std::string RefusalAfterQueries(const char* term, const TerminfoFacts& terminfo,
                                const TerminalAnswers& answers) {
  if (terminfo.found || answers.fenced) return {};
  std::string name;
  for (const char* p = term ? term : ""; *p && name.size() < 64; ++p) {
    auto u = static_cast<unsigned char>(*p);
    name += (u >= 0x20 && u < 0x7F) ? *p : '?';
  }
  return "stormquill: needs a full-screen terminal, and TERM=" + name +
         " is not known here and the terminal did not answer" + kNextStep;
}

}  // namespace terminal
