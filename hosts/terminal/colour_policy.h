// Choosing the colour mode from the terminal's answers, its description and the
// environment, and refusing a terminal that cannot show a page. Pure: the host asks,
// reads, and follows the decision.
#pragma once

#include <string>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/colour_choice.h"
#include "hosts/terminal/output_options.h"
#include "hosts/terminal/terminal_answers.h"

namespace terminal {

struct ColourInputs {
  const char* term = nullptr;       // TERM
  const char* colorterm = nullptr;  // COLORTERM
  const char* no_color = nullptr;   // NO_COLOR
  const char* term_program = nullptr;
  const char* tmux = nullptr;
  const char* konsole_version = nullptr;
  TerminfoFacts terminfo;
  TerminalAnswers answers;  // what came before the fence (nothing when it never came)
  ColourChoice choice = ColourChoice::kAuto;
};

struct ColourDecision {
  ColourDepth depth = ColourDepth::kAnsi16;
  PaletteKind palette = PaletteKind::kOsc4;  // how slots are set in palette mode
  // xterm shows a changed slot only where it draws next: a fade redraws the cells.
  bool redraw_after_slots = false;
  const char* identified = nullptr;  // the measured terminal the choice was made for
};

ColourDecision DecideColours(const ColourInputs& in);

// Before the terminal is touched: why this terminal cannot show a full screen (the line
// for standard error), or an empty text when it may.
std::string RefusalBeforeStart(const char* term, const TerminfoFacts& terminfo);
// After the queries: a terminal without a description that did not answer either.
std::string RefusalAfterQueries(const char* term, const TerminfoFacts& terminfo,
                                const TerminalAnswers& answers);

bool IsLinuxConsole(const char* term);

}  // namespace terminal
