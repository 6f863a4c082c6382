// The host that shows the virtual PC in this process's terminal and reads its keyboard.
#pragma once

#include <memory>

#include "hosts/terminal/colour_choice.h"
#include "hosts/terminal/ports.h"
#include "platform/host.h"

namespace terminal {

struct TerminalSettings {
  ColourChoice colours = ColourChoice::kAuto;  // --colors
  bool verbose = false;  // --verbose: the colour mode and the answers it came from, at the end
  // Makes the sound device when the music first asks for it; null: no sound.
  std::unique_ptr<platform::AudioSink> (*make_audio)() = nullptr;
  Ports ports;  // the process's terminal and clock unless a test gives its own
  // A door's own limits: the caller is ended once no key came for idle_limit_us (the
  // terminal's answers are no keys) or time_left_us after the start; 0: no limit. The
  // end is a hang-up's, with a line for the caller: before ESC nothing is written, after
  // it the listing.
  int64_t idle_limit_us = 0;
  int64_t time_left_us = 0;
  // A board's door: the caller's terminal is asked what it is before anything else is
  // sent, and its output, keys and character set follow its answers.
  bool door = false;
  // A door's caller reads UTF-8 (--utf8); otherwise the PC's own code page, as BBS
  // terminals show it (xterm.js, which reads UTF-8 only, is told by its answers).
  bool utf8 = false;
  // The caller's screen where the line tells none (pipes): the drop file's, in cells; 0:
  // not given. The page then takes 24 rows or 25, and 80 columns.
  int given_cols = 0, given_rows = 0;
};

// Takes over the terminal of the ports, standard input and output by default (raw mode,
// alternate screen) until the host's Exit, a fatal signal or a hang-up gives it back.
// Both must be terminals, or, for a door, pipes.
// A terminal that cannot move its cursor gets one line on stderr and exit code 2, untouched.
std::unique_ptr<platform::Host> MakeTerminalHost(const TerminalSettings& settings = {});

}  // namespace terminal
