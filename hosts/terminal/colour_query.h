// Asking the terminal what it can show, and choosing the colour mode from its answers and
// the environment. Pure: the host writes the burst, feeds what it reads, and decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/output_options.h"
#include "hosts/terminal/terminal_answers.h"
#include "platform/host.h"

namespace terminal {

// How long to wait for the fence's answer before deciding without it (slow links).
constexpr int64_t kQueryWaitUs = 150'000;

// The queries in one burst, Primary Device Attributes last: a query not answered before
// it is not supported. Without ask_colours only the fence: when the colours are settled
// already, and on the Linux console, which prints what it cannot parse.
std::string QueryBurst(bool ask_colours);

// The --colors setting.
enum class ColourChoice : uint8_t { kAuto, kTrueColour, kPalette, k256, k16, kMono };
// "auto", "truecolor", "palette", "256", "16" or "mono"; false for anything else.
bool ParseColourChoice(std::string_view text, ColourChoice& choice);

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
