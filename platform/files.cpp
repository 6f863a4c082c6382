// Text files. Output goes to a temporary file beside the real one, which takes the real
// name only when everything was written and synced; a failure removes it, so a listing
// is either complete or not there, and an earlier one survives a failed write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/charset/cp437.h"
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace platform {
namespace {

constexpr uint8_t kClosed = 0;
constexpr uint8_t kInput = 1;
constexpr uint8_t kOutput = 2;

struct State {
  int io_result = 0;
  long fail_after = -1;
  int fail_errno = 0;
  char pending[4096] = {};  // the temporary file being written, for a signal handler
};

State s;

// DOS error codes for what the open calls report.
int DosError(int err) {
  switch (err) {
    case ENOENT:
      return 2;  // file not found
    case ENOTDIR:
      return 3;  // path not found
    case EMFILE:
      return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;  // access denied
    default:
      return 5;
  }
}

std::string HostName(const Text& name) {
  std::string out;
  for (int i = 1; i <= name.Length(); ++i) {
    uint8_t c = name.At(i);
    // A NUL can reach no file system; 255 keeps its own character rather than a space.
    char32_t u = c == 0 ? U'\u2400' : c == 255 ? U'\u00A0' : Cp437ToUnicode(c);
    AppendUtf8(out, u);
  }
  return out;
}

void CopyPath(char (&dest)[4096], const std::string& path) {
  std::snprintf(dest, sizeof dest, "%s", path.c_str());
}

ssize_t WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t chunk = size - done;
    if (s.fail_after >= 0) {
      if (s.fail_after == 0) {
        errno = s.fail_errno;
        return -1;
      }
      chunk = std::min<size_t>(chunk, static_cast<size_t>(s.fail_after));
    }
    ssize_t n = ::write(fd, data + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (s.fail_after >= 0) s.fail_after -= n;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

[[noreturn]] void FailOutput(TextFile& file) {
  ::close(file.fd);
  s.pending[0] = 0;
  ::unlink(file.temp_path);
  file.fd = -1;
  file.mode = kClosed;
  file.temp_path[0] = 0;
  RunError(101);
}

void Flush(TextFile& file) {
  if (file.buffered == 0) return;
  if (WriteAll(file.fd, file.buffer, static_cast<size_t>(file.buffered)) < 0) FailOutput(file);
  file.buffered = 0;
}

void Put(TextFile& file, uint8_t c) {
  if (file.mode != kOutput) RunError(file.mode == kClosed ? 103 : 105);
  if (file.buffered == static_cast<int>(sizeof file.buffer)) Flush(file);
  file.buffer[file.buffered++] = c;
}

void SyncDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace internal {

void FilesReset() {
  s = State{};
}

}  // namespace internal

const char* PendingOutputFile() {
  return s.pending[0] ? s.pending : nullptr;
}

void InjectWriteFailure(long after_bytes, int errno_value) {
  s.fail_after = after_bytes;
  s.fail_errno = errno_value;
}

void AssignFile(TextFile& file, const Text& name) {
  file = TextFile{};
  file.name = name;
  CopyPath(file.final_path, HostName(name));
}

void ResetFile(TextFile& file) {
  int fd = ::open(file.final_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    s.io_result = DosError(errno);
    return;
  }
  file.fd = fd;
  file.mode = kInput;
  s.io_result = 0;
}

void RewriteFile(TextFile& file) {
  struct stat st;
  if (file.final_path[0] == 0) {
    s.io_result = 2;
    return;
  }
  if (::lstat(file.final_path, &st) == 0 &&
      S_ISDIR(st.st_mode)) {  // a link is replaced, not followed
    s.io_result = 5;
    return;
  }
  std::string final_path = file.final_path;
  size_t slash = final_path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  CopyPath(file.temp_path, temp);
  int fd = ::mkstemp(file.temp_path);
  if (fd < 0) {
    s.io_result = DosError(errno);
    file.temp_path[0] = 0;
    return;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  CopyPath(s.pending, file.temp_path);
  file.fd = fd;
  file.mode = kOutput;
  file.buffered = 0;
  s.io_result = 0;
}

int IoResult() {
  int r = s.io_result;
  s.io_result = 0;
  return r;
}

void WriteFile(TextFile& file, const Text& text) {
  for (int i = 1; i <= text.Length(); ++i) Put(file, text.At(i));
}

void WriteFileLineEnd(TextFile& file) {
  Put(file, 13);
  Put(file, 10);
}

void CloseFile(TextFile& file) {
  if (file.mode == kClosed) RunError(103);
  if (file.mode == kInput) {
    ::close(file.fd);
    file.fd = -1;
    file.mode = kClosed;
    return;
  }
  Flush(file);
  if (::fsync(file.fd) != 0) FailOutput(file);
  if (::close(file.fd) != 0) {
    file.fd = -1;
    FailOutput(file);
  }
  file.fd = -1;
  if (::rename(file.temp_path, file.final_path) != 0) FailOutput(file);
  s.pending[0] = 0;
  SyncDirectory(file.final_path);
  file.temp_path[0] = 0;
  file.mode = kClosed;
}

}  // namespace platform
