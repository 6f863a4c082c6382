#include "hosts/terminal/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace terminal {

bool WriteAll(int fd, const char* data, size_t size, bool wait_when_full) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && wait_when_full) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace terminal
