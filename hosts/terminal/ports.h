// Where the terminal host reads its input, writes its screen and takes its time: the
// process's own terminal and the monotonic clock in the binary, a test's descriptors and
// virtual clock when the host runs inside a test.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdint>

#include "platform/pc.h"

namespace terminal {

// The time the terminal host reads and its waits on descriptors, which pass that time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowUs() = 0;  // monotonic
  // poll(2) with its timeout in microseconds (negative: none).
  virtual int Poll(pollfd* fds, nfds_t count, int64_t timeout_us) = 0;
  // The time of day, for a clock that keeps its own (a test's virtual one); false: the
  // host reads the real local time.
  virtual bool LocalTime(platform::TimeOfDay& /*t*/) { return false; }
};

// posix::MonotonicUs, and ppoll on the real descriptors.
Clock& RealClock();

struct Ports {
  int in = STDIN_FILENO;     // keys and the terminal's answers
  int out = STDOUT_FILENO;   // the screen
  int err = STDERR_FILENO;   // words before and after the screen
  int modes = STDIN_FILENO;  // the terminal whose modes go raw
  int size = STDOUT_FILENO;  // the terminal whose size the page fits
  Clock* clock = &RealClock();
  // The process's own terminal: the fatal signals give it back, a terminal stderr is
  // held while the screen is up, and the end of a run ends the process. Otherwise the
  // run ends through end, which must not return (a test unwinds its own thread).
  bool whole_process = true;
  void (*end)(int code) = nullptr;
};

}  // namespace terminal
