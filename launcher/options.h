// The command line: what it asks for, read by the table of options, and which options go
// together.
#pragma once

#include <string>

#include "collect/collect.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/window/window_host.h"
#include "platform/pc.h"

namespace launcher {

// What the command line asked for. A new option adds a field here and a row to kOptions.
struct Options {
  platform::MachineConfig machine;
  terminal::TerminalSettings terminal;
  bool window = false;
  window::WindowOptions window_options;
  bool font_given = false;
  std::string screen_option;  // the last option given that is for the form's screen
  std::string edit_path;
  bool edit = false;
  bool list = false;
  bool format_given = false;
  collect::ListRequest list_request;  // its paths: the arguments that are no options
  std::string door_path;              // the drop file; empty: not a door
  std::string inbox;                  // empty: the current directory
  int idle_minutes = 10;              // a door's own idle limit
  bool idle_given = false;
};

enum class Outcome { kRun, kDone, kBadUsage };

// Reads the command line into options; --help and --version print their text and are done,
// a bad option or value is said on stderr.
Outcome Parse(int argc, char** argv, Options& options);
// The options that go together; false, after saying why, when these do not.
bool Consistent(const Options& options);

}  // namespace launcher
