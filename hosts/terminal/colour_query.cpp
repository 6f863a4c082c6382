#include "hosts/terminal/colour_query.h"

#include "hosts/terminal/known_terminals.h"

#include <algorithm>
#include <cstring>

namespace terminal {

namespace {

bool Is(const char* v, const char* want) {
  return v != nullptr && std::strcmp(v, want) == 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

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

bool ParseColourChoice(std::string_view text, ColourChoice& choice) {
  static constexpr struct {
    const char* name;
    ColourChoice choice;
  } kNames[] = {
      {"auto", ColourChoice::kAuto},       {"truecolor", ColourChoice::kTrueColour},
      {"palette", ColourChoice::kPalette}, {"256", ColourChoice::k256},
      {"16", ColourChoice::k16},           {"mono", ColourChoice::kMono},
  };
  for (const auto& n : kNames) {
    if (text == n.name) {
      choice = n.choice;
      return true;
    }
  }
  return false;
}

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
      d.depth = ColourDepth::kSlots;
      return d;
    case ColourChoice::k256:
      d.depth = ColourDepth::kPalette256;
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
    d.depth = ColourDepth::kSlots;
    return d;
  }
  if (d.palette == PaletteKind::kLinux) {
    d.depth = ColourDepth::kSlots;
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
