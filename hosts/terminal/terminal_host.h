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
};

// Takes over the terminal of the ports, standard input and output by default (raw mode,
// alternate screen) until the host's Exit, a fatal signal or a hang-up gives it back.
// Both must be terminals.
// A terminal that cannot move its cursor gets one line on stderr and exit code 2, untouched.
std::unique_ptr<platform::Host> MakeTerminalHost(const TerminalSettings& settings = {});

}  // namespace terminal
