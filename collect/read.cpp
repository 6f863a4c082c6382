// Reading one listing file from the disk, and showing outside text safely.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/listing_format.h"
#include "collect/collect.h"

namespace collect {
namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string NotRegular(mode_t mode) {
  std::string kind = KindOf(mode);
  return kind.rfind("not ", 0) == 0 ? kind : "not a listing (" + kind + ")";
}

}  // namespace

bool ReadListingFile(const std::string& path, ListingFile& file, std::string& fault) {
  // The kind first, by name: opening a FIFO or a device could block or act on it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    fault = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    fault = NotRegular(st.st_mode);
    return false;
  }
  // Non-blocking all the same: the name may have been swapped for a FIFO meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fault = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fault = NotRegular(st.st_mode);
    ::close(fd);
    return false;
  }
  const auto too_large = [&](uint64_t size) {
    fault = "too large for a listing (" + std::to_string(size) + " bytes, at most " +
            std::to_string(app::kMaxListingBytes) + ")";
    ::close(fd);
    return false;
  };
  if (static_cast<uint64_t>(st.st_size) > app::kMaxListingBytes) return too_large(st.st_size);

  // One byte more than a listing can hold tells a file that grew meanwhile.
  uint8_t bytes[app::kMaxListingBytes + 1];
  size_t size = 0;
  while (size < sizeof bytes) {
    ssize_t n = ::read(fd, bytes + size, sizeof bytes - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fault = std::string("cannot be read: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  if (size > app::kMaxListingBytes) return too_large(size);
  ::close(fd);

  app::ListingParse parse = app::ParseListing(bytes, size);
  if (!parse.ok) {
    fault = parse.fault;
    return false;
  }
  file.path = path;
  file.lines = parse.lines;
  file.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  return true;
}

std::string Shown(std::string_view text) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const uint8_t b = p[i];
    const int n = b < 0x80             ? 1
                  : (b & 0xE0) == 0xC0 ? 2
                  : (b & 0xF0) == 0xE0 ? 3
                  : (b & 0xF8) == 0xF0 ? 4
                                       : 0;
    char32_t c = n <= 1 ? b : b & (0x7F >> n);
    int got = 1;
    for (; n > 1 && got < n && i + got < size && (p[i + got] & 0xC0) == 0x80; ++got) {
      c = c << 6 | (p[i + got] & 0x3F);
    }
    const bool whole = n >= 1 && got == n;
    // Overlong forms, surrogates and C1 controls are no text to show either.
    const bool sound = whole && !(n == 2 && c < 0x80) && !(n == 3 && c < 0x800) &&
                       !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c <= 0xDFFF);
    if (!sound || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      out += '?';
      i += whole ? static_cast<size_t>(n) : 1;
      continue;
    }
    out.append(text.substr(i, static_cast<size_t>(n)));
    i += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace collect
