// Reading one listing file from the disk, and showing outside text safely.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/listing_format.h"
#include "collect/collect.h"
#include "platform/charset/cp437.h"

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

bool ControlCharacter(char32_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
}

std::string Shown(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(bytes + i, text.size() - i);
    const size_t used = c.used > 0 ? c.used : 1;
    if (c.status == platform::Utf8Char::kChar && !ControlCharacter(c.ch)) {
      out.append(text.substr(i, used));
    } else {
      out += '?';
    }
    i += used;
  }
  return out;
}

}  // namespace collect
