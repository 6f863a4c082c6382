// The terminals a board's callers use, as a door tells them apart by their answers: the
// board's TERM names its own setting, not the caller's terminal.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/terminal/colour_choice.h"
#include "hosts/terminal/output_options.h"
#include "hosts/terminal/terminal_answers.h"

namespace terminal {

enum class CallerTerminal : uint8_t {
  kSilent,    // nothing answered: an ANSI-BBS terminal, sent nothing it may show as text
  kSyncTerm,  // answers its device attributes as CTerm
  kIcyTerm,
  kFTelnet,
  kXtermJs,
  kOther,  // answered, as none of these
};

// A door waits this long for the first answers: a caller's link may cross the world and a
// modem or two, and every ANSI-BBS terminal that answers at all has by then.
constexpr int64_t kCallerWaitUs = 1'000'000;

// The first queries of a door, which every ANSI-BBS terminal takes without showing
// anything: the cursor to the far corner and its position asked (the screen's size where
// neither the pty nor the drop file tells it), then the device attributes, the fence.
std::string CallerQueries();
// The terminal the answers to those identify.
CallerTerminal IdentifyCaller(const TerminalAnswers& answers);
// What a terminal the first answers named is asked next, the device attributes again last
// as the fence; empty when nothing more is asked. One that answered as none of the BBS
// terminals is also asked where one character in UTF-8 leaves the cursor: a terminal that
// reads UTF-8 moves one cell, one that shows the PC's bytes two.
std::string CallerFollowUp(CallerTerminal caller, const TerminalAnswers& answers);
// The name --verbose gives it.
const char* CallerName(CallerTerminal caller);

// How a door shows its page to this caller.
struct CallerOutput {
  ColourDepth depth = ColourDepth::kAnsi16;
  // The palette fades are a cut to black and back: the terminal shows neither slots nor
  // direct colour, and 16 colours would step through wrong ones.
  bool cut_fades = true;
  Charset charset = Charset::kCp437;
  bool bright_backgrounds = false;  // CTerm: SGR 100-107 need its mode 33 set
  // An ANSI-BBS terminal's bright colours: bold and blink, as ANSI.SYS had them.
  BrightCodes bright = BrightCodes::kCodes;
  bool sgr_apart = false;  // fTelnet: a direct colour only as a sequence's last parameters
  const char* why = "";    // for --verbose
};
// choice: --colors; utf8: --utf8 was given.
CallerOutput OutputFor(CallerTerminal caller, const TerminalAnswers& answers, ColourChoice choice,
                       bool utf8);

}  // namespace terminal
