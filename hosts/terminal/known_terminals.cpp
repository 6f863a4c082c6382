#include "hosts/terminal/known_terminals.h"

#include <cstring>
#include <string_view>

#include "hosts/terminal/colour_policy.h"

namespace terminal {

namespace {

// One measured terminal: what it answered, and what it showed. A field left empty is not
// looked at; "-" stands for no answer at all. Measured under Xvfb with Debian 12's
// packages, 2026-12-24: each draws the VGA's colours exactly in direct colour (screenshots
// counted pixel by pixel) but answers neither the direct-colour read-back nor the
// description query, nor tells all 16 of its colours (or it ignores their setting).
struct Row {
  KnownTerminal terminal;
  const char* term_prefix;  // TERM starts with this
  const char* secondary;    // the secondary device attributes' parameters (ESC [ > ... c)
  const char* primary;      // the primary device attributes' parameters (ESC [ ? ... c)
  const char* version;      // the version answer (XTVERSION) starts with this
  bool konsole_version;     // KONSOLE_VERSION is set (only where the terminal runs locally)
};

constexpr Row kRows[] = {
    {{"st 0.9", ColourDepth::kTrueColour}, "st", "-", "6", "", false},
    {{"PuTTY pterm 0.78", ColourDepth::kTrueColour}, "", "0;136;0", "6", "", false},
    {{"zutty 0.14", ColourDepth::kTrueColour}, "", "64;0;0", "64;1;9;15;21;22", "", false},
    {{"alacritty 0.11", ColourDepth::kTrueColour}, "", "0;1700;1", "6", "", false},
    {{"konsole 22.12", ColourDepth::kTrueColour}, "", "1;115;0", "62;1;4", "Konsole 22.12", false},
    {{"konsole 22.12", ColourDepth::kTrueColour}, "", "", "", "", true},
    {{"cool-retro-term 1.2", ColourDepth::kTrueColour}, "", "0;115;0", "1;2", "-", false},
    // mosh answers for itself and draws direct colour through to the outer terminal.
    {{"mosh 1.4", ColourDepth::kTrueColour}, "", "1;10;0", "62", "-", false},
};

bool Matches(std::string_view want, std::string_view got, bool answered) {
  if (want.empty()) return true;
  if (want == "-") return !answered;
  return answered && got == want;
}

}  // namespace

const KnownTerminal* IdentifyTerminal(const TerminalAnswers& answers,
                                      const TerminalTraits& traits) {
  std::string_view term = traits.term ? traits.term : "";
  bool konsole = traits.konsole_version && *traits.konsole_version;
  for (const Row& r : kRows) {
    if (r.konsole_version && !konsole) continue;
    if (*r.term_prefix && term.substr(0, std::strlen(r.term_prefix)) != r.term_prefix) {
      continue;
    }
    if (!answers.fenced && !r.konsole_version) continue;  // identified by answers only
    if (!Matches(r.secondary, answers.secondary, answers.has_secondary)) continue;
    if (!Matches(r.primary, answers.primary, answers.fenced)) continue;
    std::string_view version = r.version;
    if (version == "-") {
      if (!answers.version.empty()) continue;
    } else if (!version.empty() && answers.version.substr(0, version.size()) != version) {
      continue;
    }
    return &r.terminal;
  }
  return nullptr;
}

}  // namespace terminal
