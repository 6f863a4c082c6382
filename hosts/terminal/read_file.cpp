#include "hosts/terminal/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace terminal {

FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out,
                         std::string& why) {
  out.clear();
  // Non-blocking: opening a FIFO would otherwise wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return FileRead::kFailed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    close(fd);
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    close(fd);
    return FileRead::kNotRegular;
  }
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    return FileRead::kTooLarge;
  }
  // Small: the program must start on a small stack (ulimit -s).
  uint8_t chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      close(fd);
      return FileRead::kFailed;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {  // it grew while read
      close(fd);
      out.clear();
      return FileRead::kTooLarge;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  close(fd);
  return FileRead::kRead;
}

}  // namespace terminal
