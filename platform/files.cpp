// Text files. Output goes to a temporary file beside the real one, which takes the real
// name only when everything was written and synced; a failure removes it, so a listing
// is either complete or not there, and an earlier one survives a failed write. A file
// the user may not write is not replaced, and a replacement keeps the old permissions,
// owner and group.
// A promised file (the listing after ESC) is written whole by the host's end of a run
// that is cut short before the program writes it itself.
// In a shared inbox a new file never replaces one there: it takes the first free spare
// name, claimed by a rename that refuses to replace, so that callers finishing together
// never lose a file; a record of its sender goes beside it.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/charset/cp437.h"
#include "platform/file_placing.h"
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pc.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

using namespace internal;

constexpr uint8_t kClosed = 0;
constexpr uint8_t kInput = 1;
constexpr uint8_t kOutput = 2;

constexpr size_t kPromiseBytes = 4096;
constexpr size_t kRecordBytes = 2048;
// What a signal handler reads: plain data, each text complete before its flag is set.
struct State {
  int io_result = 0;
  long fail_after = -1;
  int fail_errno = 0;
  char pending[4096] = {};  // the temporary file being written, for a signal handler
  // The promised file: its name, a temporary name beside it, its bytes.
  std::atomic<bool> promised{false};
  char promise_path[4096] = {};
  char promise_temp[4096] = {};
  uint8_t promise_bytes[kPromiseBytes] = {};
  size_t promise_size = 0;
  mode_t umask_bits = 022;
  char words[1024] = {};  // the system's reason a file could not be made, for stderr
  Spares promise_spares;
  // A shared inbox: files keep their names, and the record that goes beside each.
  bool keep_existing = false;
  char record[kRecordBytes] = {};
  size_t record_size = 0;
  char record_path[4096] = {};
  char record_temp[4096] = {};
};

State s;

// Resets in place: the state is too large for a temporary on a small stack. The first
// power-on of a process finds it as it starts, new: writing it again would only make
// every page of its buffers resident, though a run may never use them.
void ResetState() {
  static bool fresh = true;
  if (!fresh) {
    s.~State();
    new (&s) State();
  }
  fresh = false;
}

// The system's reason, for the host to put on standard error once its screen is gone.
void SayWhy(const char* path, int err) {
  // A path of PATH_MAX bytes is cut, so that the reason always fits after it.
  constexpr int kPathShown = static_cast<int>(sizeof s.words) - 128;
  std::snprintf(s.words, sizeof s.words, "stormquill: %.*s: %s\n", kPathShown, path,
                std::strerror(err));
}

ssize_t WriteAll(int fd, const uint8_t* data, size_t size);

// The sender's record beside the listing just written at listing_path, whole or not at
// all; a record that cannot be written leaves the listing as it is. Only system calls.
void WriteRecordBeside(const char* listing_path) {
  if (s.record_size == 0) return;
  size_t at = 0;
  s.record_path[0] = 0;
  if (!AppendTo(s.record_path, at, listing_path) || !AppendTo(s.record_path, at, ".from")) return;
  // The temporary beside it: the listing's folder, a dot, the record's name, the process.
  char pid[24] = {};
  int digits = 0;
  for (long n = ::getpid(); n > 0 || digits == 0; n /= 10)
    pid[digits++] = static_cast<char>('0' + n % 10);
  for (int i = 0; i < digits / 2; ++i) {
    const char c = pid[i];
    pid[i] = pid[digits - 1 - i];
    pid[digits - 1 - i] = c;
  }
  size_t slash = 0;
  for (size_t i = 0; s.record_path[i] != 0; ++i) {
    if (s.record_path[i] == '/') slash = i + 1;
  }
  size_t t = 0;
  s.record_temp[0] = 0;
  for (size_t i = 0; i < slash && t + 1 < sizeof s.record_temp; ++i)
    s.record_temp[t++] = s.record_path[i];
  s.record_temp[t] = 0;
  if (!AppendTo(s.record_temp, t, ".") || !AppendTo(s.record_temp, t, s.record_path + slash) ||
      !AppendTo(s.record_temp, t, ".") || !AppendTo(s.record_temp, t, pid)) {
    return;
  }
  uint8_t bytes[kRecordBytes + 64];
  std::memcpy(bytes, s.record, s.record_size);
  const size_t size = s.record_size + PutUtcTimeLine(reinterpret_cast<char*>(bytes) + s.record_size,
                                                     sizeof bytes - s.record_size);
  ::unlink(s.record_temp);
  const int fd = ::open(s.record_temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0666 & ~s.umask_bits);
  if (fd < 0) return;
  bool ok = WriteAll(fd, bytes, size) >= 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(s.record_temp, s.record_path) != 0) ::unlink(s.record_temp);
}

// The machine's one loop that writes a whole buffer; only system calls, so that the
// signal handler's promised listing goes out through it too.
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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return -1;
    }
    if (s.fail_after >= 0) s.fail_after -= n;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Writes the promised file whole under its temporary name, then gives it its name.
// Only system calls: it runs in a signal handler.
void WritePromise() {
  Keep keep{0666 & ~s.umask_bits};
  if (!s.keep_existing && !MayReplace(s.promise_path, s.umask_bits, keep)) return;
  int fd = ::open(s.promise_temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(s.promise_temp) == 0) {
    fd = ::open(s.promise_temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd < 0) return;
  bool ok = WriteAll(fd, s.promise_bytes, s.promise_size) >= 0;
  ok = ok && TakeOver(fd, keep) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && s.keep_existing) {
    if (PlaceWithoutReplacing(s.promise_temp, s.promise_path, s.promise_spares) < 0) {
      ::unlink(s.promise_temp);
      return;
    }
    WriteRecordBeside(s.promise_path);
    return;
  }
  if (!ok || ::rename(s.promise_temp, s.promise_path) != 0) ::unlink(s.promise_temp);
}

void Unpromise() {
  s.promised = false;
}

void DropOutput(TextFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  // Removed before it is forgotten: an end in between still finds it to remove.
  ::unlink(file.temp_path);
  s.pending[0] = 0;
  Unpromise();
  file.fd = -1;
  file.mode = kClosed;
  file.temp_path[0] = 0;
}

[[noreturn]] void FailOutput(TextFile& file) {
  DropOutput(file);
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

// Notes the temporary file's name for a signal handler: the first byte last, so that the
// handler sees the whole name or none.
void NotePending(const char (&path)[4096]) {
  s.pending[0] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(s.pending + 1, path + 1, sizeof s.pending - 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s.pending[0] = path[0];
}

// Creates a new temporary file named prefix and six random characters, noted as pending
// before it exists: an end that comes while it is made still finds it to remove.
int CreateTemporary(const std::string& prefix, char (&path)[4096]) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
           static_cast<uint64_t>(::getpid()) << 40;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      bits = bits * 6364136223846793005u + 1442695040888963407u;  // a step of an LCG
      name += kChars[(bits >> 33) % (sizeof kChars - 1)];
    }
    CopyPath(path, name);
    if (Length(path) != name.size()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    NotePending(path);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
    s.pending[0] = 0;
  }
  errno = EEXIST;
  return -1;
}

// The written output could not take its name: it goes, and the error is told. A rename the
// directory refuses is a file that cannot be created; any other failure is a failed write.
void NotPlaced(TextFile& file, int err) {
  if (!CreationRefused(err)) FailOutput(file);
  DropOutput(file);
  s.io_result = DosError(err);
  SayWhy(file.final_path, err);
}

// A shared inbox's close: the file takes its own name or the first free spare one, never
// replacing a file, and its sender's record goes beside it.
void PlaceInInbox(TextFile& file) {
  Spares spares;
  MakeSpares(file.name, spares);
  const int taken = PlaceWithoutReplacing(file.temp_path, file.final_path, spares);
  if (taken < 0) {
    NotPlaced(file, errno);
    return;
  }
  s.pending[0] = 0;
  Unpromise();
  if (taken > 0) file.name = SpareText(file.name, taken);
  s.umask_bits = CurrentUmask();
  WriteRecordBeside(file.final_path);
  SyncDirectory(file.final_path);
  file.temp_path[0] = 0;
  file.mode = kClosed;
}

}  // namespace

namespace internal {

void FilesReset(bool keep_existing, const std::string& sender_record) {
  ResetState();
  s.keep_existing = keep_existing;
  s.record_size = std::min(sender_record.size(), kRecordBytes);
  std::memcpy(s.record, sender_record.data(), s.record_size);
}

}  // namespace internal

const char* PendingOutputFile() {
  return s.pending[0] ? s.pending : nullptr;
}

const char* WordsForStderr() {
  return s.words;
}

void SettleFilesAtEnd() {
  if (s.pending[0] != 0) ::unlink(s.pending);
  if (s.promised) WritePromise();
}

bool PromiseFile(const Text& name, const uint8_t* bytes, size_t size) {
  Unpromise();
  std::string path = HostName(name);
  if (path.empty() || size > kPromiseBytes) return false;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  CopyPath(s.promise_path, path);
  CopyPath(s.promise_temp, dir + "." + base + ".end" + std::to_string(::getpid()));
  std::memcpy(s.promise_bytes, bytes, size);
  s.promise_size = size;
  s.umask_bits = CurrentUmask();
  MakeSpares(name, s.promise_spares);
  s.promised = Length(s.promise_path) == path.size();
  return s.promised;
}

bool SharedInbox() {
  return s.keep_existing;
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
  if (file.final_path[0] == 0) {
    s.io_result = 2;
    return;
  }
  Keep keep{0666 & ~CurrentUmask()};
  if (!s.keep_existing && !MayReplace(file.final_path, CurrentUmask(), keep)) {
    int err = errno;
    s.io_result = DosError(err);
    Unpromise();
    SayWhy(file.final_path, err);
    return;
  }
  std::string final_path = file.final_path;
  size_t slash = final_path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  int fd = CreateTemporary(dir + "." + base + ".", file.temp_path);
  if (fd < 0) {
    int err = errno;
    s.pending[0] = 0;
    s.io_result = DosError(err);
    file.temp_path[0] = 0;
    Unpromise();
    SayWhy(file.final_path, err);
    return;
  }
  if (!TakeOver(fd, keep)) {
    int err = errno;
    file.fd = fd;
    DropOutput(file);
    s.io_result = DosError(err);
    SayWhy(file.final_path, err);
    return;
  }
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
  if (s.keep_existing) {
    PlaceInInbox(file);
    return;
  }
  if (::rename(file.temp_path, file.final_path) != 0) {
    NotPlaced(file, errno);
    return;
  }
  s.pending[0] = 0;
  Unpromise();
  SyncDirectory(file.final_path);
  file.temp_path[0] = 0;
  file.mode = kClosed;
}

}  // namespace platform
