#include "hosts/posix/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace posix {
namespace {

FileRead NotRegular(const struct stat& st, std::string& why, struct stat* info) {
  why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  if (info != nullptr) *info = st;
  return FileRead::kNotRegular;
}

}  // namespace

const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out,
                         std::string& why, struct stat* info) {
  out.clear();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) return NotRegular(st, why, info);
  // Non-blocking all the same: a FIFO put in the name's place meanwhile must not hold us.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return FileRead::kFailed;
  }
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    close(fd);
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return NotRegular(st, why, info);
  }
  if (info != nullptr) *info = st;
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

bool ReadRegularFileOrFault(const std::string& path, size_t max_bytes, const std::string& what,
                            std::vector<uint8_t>& out, std::string& fault, struct stat* info) {
  std::string why;
  struct stat st {};
  const FileRead read = ReadRegularFile(path, max_bytes, out, why, &st);
  if (info != nullptr) *info = st;
  switch (read) {
    case FileRead::kRead:
      return true;
    case FileRead::kFailed:
      fault = "cannot be read: " + why;
      return false;
    case FileRead::kNotRegular:
      fault = "not " + what + " (" + FileKind(st.st_mode) + ")";
      return false;
    case FileRead::kTooLarge:
      fault = "too large for " + what + " (" + std::to_string(st.st_size) + " bytes, at most " +
              std::to_string(max_bytes) + ")";
      return false;
  }
  return false;
}

}  // namespace posix
