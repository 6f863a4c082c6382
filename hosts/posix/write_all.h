// Writing a whole buffer to the terminal, also from a signal handler.
#pragma once

#include <cstddef>

namespace terminal {

// Writes all of data to fd, again after a signal cut a write short. A terminal someone
// made non-blocking is waited for when wait_when_full, else given up on. False when
// the descriptor failed (the terminal is gone) or was given up on.
bool WriteAll(int fd, const char* data, size_t size, bool wait_when_full);

}  // namespace terminal
