// What the window host may call of the machine and of the process around it. The binary
// fills it from its own machine and process services; the SDL module, which holds the
// window host, has no machine and no process state of its own and reaches the binary's
// only through this table.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace window {

struct MachinePort {
  // A decoded key into the keyboard buffer; false when the buffer is full.
  bool (*push_key)(uint8_t ch, uint8_t scan);
  // Catches the signals that end a run: at one, the machine's files are settled and the
  // process ends by that signal.
  void (*install_end_handlers)();
  // Ends the run from the host's side (the window closed): the files settled, the
  // process ended with the code. Does not come back.
  void (*end_now)(int code);
  // The run's normal end: the final screen on standard output when that is a terminal,
  // then what the machine has to say on standard error.
  void (*farewell)(const platform::Frame& final_screen);
};

}  // namespace window
