// The host that shows the virtual PC in an SDL window, drawing the text mode itself.
#pragma once

#include <memory>
#include <string>

#include "hosts/window/machine_port.h"
#include "platform/host.h"

namespace window {

struct WindowOptions {
  std::string font_path;  // empty: the default console font
};

// The console font used when none is given.
const char* DefaultFontPath();

// Opens the window. When the run ends, the final console screen is printed on standard output
// if that is a terminal, as the terminal host leaves it, and stays in the window until a key or
// the window's closing. On failure (no display or a silent one, no font, SDL cannot make a
// window) returns null and sets error to one line for the user.
// The host reaches the machine only through the port, which must outlive it.
std::unique_ptr<platform::Host> MakeWindowHost(const WindowOptions& options,
                                               const MachinePort& machine, std::string& error);

}  // namespace window
