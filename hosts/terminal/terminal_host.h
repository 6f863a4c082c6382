// The host that shows the virtual PC in this process's terminal and reads its keyboard.
#pragma once

#include <memory>

#include "platform/host.h"

namespace terminal {

// Takes over the terminal on standard input and output (raw mode, alternate screen) until
// the host's Exit, a fatal signal or a hang-up gives it back. Both must be terminals.
std::unique_ptr<platform::Host> MakeTerminalHost();

}  // namespace terminal
