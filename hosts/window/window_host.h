// The host that shows the virtual PC in an SDL window, drawing the text mode itself.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace window {

struct WindowOptions {
  std::string font_path;  // empty: the default console font
  // Called after the window has closed at the end of a run, with the final console
  // screen (main prints it on a terminal). May be null.
  void (*farewell)(const platform::Frame& final_screen) = nullptr;
  // Makes the audio device on first use. May be null: no sound.
  std::unique_ptr<platform::AudioSink> (*make_audio)() = nullptr;
};

// The console font used when none is given.
const char* DefaultFontPath();

// Opens the window. On failure (no display, no font, SDL cannot make a window) returns
// null and sets error to one line for the user.
std::unique_ptr<platform::Host> MakeWindowHost(const WindowOptions& options, std::string& error);

}  // namespace window
