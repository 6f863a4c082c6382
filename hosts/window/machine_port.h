// What the window host may call of the machine and of the process around it. The binary
// fills it from its own machine; the SDL module, which holds the window host, has no
// machine of its own and reaches the binary's only through this table.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace window {

struct MachinePort {
  // A decoded key into the keyboard buffer; false when the buffer is full.
  bool (*push_key)(uint8_t ch, uint8_t scan);
  // The temporary file an unfinished listing is being written to, or nullptr; read by a
  // signal handler, so it only reads a pointer.
  const char* (*pending_output_file)();
  // Prints the final screen on standard output when that is a terminal.
  void (*print_farewell)(const platform::Frame& final_screen);
};

}  // namespace window
