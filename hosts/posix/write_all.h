// Writing a whole buffer to a descriptor, also from a signal handler: the one loop every
// host writes its terminal, its standard error and its give-back words with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posix {

// What a write does when the descriptor takes nothing for now (someone made it
// non-blocking, or a terminal stopped reading).
struct WhenFull {
  bool wait = false;         // waits for room; else gives up at once
  int64_t deadline_us = -1;  // gives up at this monotonic time; -1: waits as long as it takes
  bool drop_first = false;   // a terminal: drops the output it has not taken yet, first
};

// Writes all of data to fd, again after a signal cut a write short. False when the
// descriptor failed (the terminal is gone) or was given up on. Async-signal-safe.
bool WriteAll(int fd, const char* data, size_t size, WhenFull when_full = {});

}  // namespace posix
