#include "hosts/posix/write_all.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "hosts/posix/clock.h"

namespace posix {

bool WriteAll(int fd, const char* data, size_t size, WhenFull when_full) {
  bool dropped = false;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (when_full.drop_first && !dropped) {
      tcflush(fd, TCOFLUSH);
      dropped = true;
      continue;
    }
    if (!when_full.wait) return false;
    int wait_ms = 100;
    if (when_full.deadline_us >= 0) {
      int64_t left = when_full.deadline_us - MonotonicUs();
      if (left <= 0) return false;
      wait_ms = static_cast<int>((left + 999) / 1000);
    }
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, wait_ms);
  }
  return true;
}

}  // namespace posix
