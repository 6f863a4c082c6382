/*
 * Carries out the checks, ownership changes and renames that put a finished temporary file under
 * its final name, and makes the names and time line that go with them. Names are prepared ahead:
 * MakeSpares turns a PC name into host paths held in fixed buffers, and PlaceWithoutReplacing
 * later joins these with digits and tries one after another until a rename succeeds. Failures
 * travel through errno, so a step that reports one leaves it for its caller to read.
 */
#include "platform/file_placing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/charset/cp437.h"

namespace platform::internal {
namespace {

// Right for 1 to 999 only, the range kMaxSpare sets.
int Digits(int k) {
  return k < 10 ? 1 : k < 100 ? 2 : 3;
}

// Where a name's stem starts and its extension (the last dot of its last part) begins.
void SplitName(const Text& name, int& stem_at, int& ext_at) {
  stem_at = 1;
  ext_at = name.Length() + 1;
  for (int i = 1; i <= name.Length(); ++i) {
    if (name.At(i) == '/') {
      stem_at = i + 1;
      // A dot in a folder's name starts no extension, so each slash forgets it; without a later
      // dot the extension is empty.
      ext_at = name.Length() + 1;
    } else if (name.At(i) == '.') {
      ext_at = i;
    }
  }
}

// The folder and the stem cut so that a tilde and the given number of digits fit in
// eight characters, with the tilde.
Text SpareStem(const Text& name, int digits) {
  int stem_at = 0, ext_at = 0;
  SplitName(name, stem_at, ext_at);
  Text out = name.Sub(1, stem_at - 1);
  // For "Night_Ow.SMQ" and two digits, min(8, 5) keeps "Night", giving "Night~" and room for 42.
  out.Append(name.Sub(stem_at, std::min(ext_at - stem_at, 7 - digits)));
  out.Append('~');
  return out;
}

Text SpareExtension(const Text& name) {
  int stem_at = 0, ext_at = 0;
  SplitName(name, stem_at, ext_at);
  return name.Sub(ext_at, name.Length() - ext_at + 1);
}

}  // namespace

mode_t CurrentUmask() {
  // umask can be read only by setting it, so it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool MayReplace(const char* path, mode_t umask_bits, Keep& keep) {
  // These defaults stand for a missing file and for a link: umask 022 gives 0644.
  keep = Keep{0666 & ~umask_bits};
  struct stat st;
  if (::lstat(path, &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISLNK(st.st_mode)) return true;
  // A rename needs write permission on the directory alone, so a read-only file has to be refused
  // here.
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return false;
  // Set-user-ID, set-group-ID and sticky bits are not carried over.
  keep.mode = st.st_mode & 0777;
  keep.owner = st.st_uid;
  keep.group = st.st_gid;
  return true;
}

bool TakeOver(int fd, const Keep& keep) {
  struct stat now;
  if (keep.owner != static_cast<uid_t>(-1) && ::fstat(fd, &now) == 0 &&
      (now.st_uid != keep.owner || now.st_gid != keep.group)) {
    if (::geteuid() == 0) {
      if (::fchown(fd, keep.owner, keep.group) != 0) return false;
    } else if (now.st_uid == keep.owner) {
      // A refused group change is tolerated, so errno is restored.
      int err = errno;
      if (::fchown(fd, static_cast<uid_t>(-1), keep.group) != 0) errno = err;
    }
  }
  return ::fchmod(fd, keep.mode) == 0;
}

bool CreationRefused(int err) {
  return err == EPERM || err == EACCES || err == EROFS || err == EISDIR || err == EBUSY ||
         err == ENOTEMPTY || err == EEXIST || err == ENOTDIR;
}

size_t Length(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool AppendTo(char (&dest)[4096], size_t& at, const char* text) {
  for (size_t i = 0; text[i] != 0; ++i) {
    // One byte stays free for the NUL. On false, dest holds an unterminated part and must not be
    // used.
    if (at + 1 >= sizeof dest) return false;
    dest[at++] = text[i];
  }
  dest[at] = 0;
  return true;
}

bool SpareName(const Spares& spares, int k, char (&path)[4096]) {
  const int digits = Digits(k);
  char number[4] = {};
  // Filled from the right: 42 puts '2' at index 1, then '4' at index 0; the zeroed array supplies
  // the NUL.
  for (int i = digits - 1, n = k; i >= 0; --i, n /= 10) number[i] = static_cast<char>('0' + n % 10);
  size_t at = 0;
  path[0] = 0;
  return AppendTo(path, at, spares.stem[digits - 1]) && AppendTo(path, at, number) &&
         AppendTo(path, at, spares.ext);
}

bool RenameWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // Only a missing flag or system call leads to the hard link; EEXIST must reach
  // PlaceWithoutReplacing unchanged.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from, to) != 0) return false;
  ::unlink(from);
  return true;
}

int PlaceWithoutReplacing(const char* temp, char (&path)[4096], const Spares& spares) {
  char candidate[4096];
  // Works on a copy, so path keeps its name if every try fails.
  std::memcpy(candidate, path, sizeof candidate);
  for (int k = 0; k <= kMaxSpare; ++k) {
    if (k > 0 && !SpareName(spares, k, candidate)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (RenameWithoutReplacing(temp, candidate)) {
      std::memcpy(path, candidate, sizeof candidate);
      return k;
    }
    // Only a taken name is worth another try.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void SyncDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  // The slash is kept so that "/name" gives "/" and not an empty path.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

size_t PutUtcTimeLine(char* out, size_t room) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t secs = now.tv_sec;
  // Rounds down before 1970 too: -1 second is day -1, with 86399 seconds left.
  int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  int64_t rest = secs - days * 86400;
  // The civil date of a day count (days from 1970-01-01).
  days += 719468;
  // Days now count from 1 March of year 0, which puts a leap day last in its year; an era is 400
  // years. 1970-01-01 is day 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, so day 1, month
  // 1, year 1970.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const int64_t fields[6] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
  const char* const seps[6] = {"-", "-", "T", ":", ":", "Z\n"};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  char line[40] = "time=";
  size_t at = 5;
  for (int f = 0; f < 6; ++f) {
    // Writes from the last digit back, so short values get leading zeros.
    for (int i = widths[f] - 1, n = static_cast<int>(fields[f]); i >= 0; --i, n /= 10) {
      line[at + static_cast<size_t>(i)] = static_cast<char>('0' + n % 10);
    }
    at += static_cast<size_t>(widths[f]);
    for (const char* p = seps[f]; *p != 0; ++p) line[at++] = *p;
  }
  // The line is 26 bytes for a four-digit year and gets no NUL; too little room writes nothing.
  if (at > room) return 0;
  std::memcpy(out, line, at);
  return at;
}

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

// Shares SpareStem with MakeSpares, so this text matches the path SpareName builds for the same k.
Text SpareText(const Text& name, int k) {
  Text out = SpareStem(name, Digits(k));
  out.Append(Text(std::to_string(k)));
  out.Append(SpareExtension(name));
  return out;
}

// Must run before the handler needs the names, since HostName builds strings that allocate memory.
void MakeSpares(const Text& name, Spares& out) {
  for (int d = 1; d <= 3; ++d) CopyPath(out.stem[d - 1], HostName(SpareStem(name, d)));
  std::snprintf(out.ext, sizeof out.ext, "%s", HostName(SpareExtension(name)).c_str());
}

}  // namespace platform::internal
