// Reading one listing file from the disk, and showing outside text safely.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/listing_format.h"
#include "collect/collect.h"
#include "hosts/posix/read_file.h"
#include "platform/charset/cp437.h"

namespace collect {

// On false, file is left as the caller passed it, since both the read and the parse come before
// the first assignment. The sender and sent fields are not set here, so a reused file keeps its
// earlier ones until the caller replaces them.
bool ReadListingFile(const std::string& path, ListingFile& file, std::string& fault) {
  std::vector<uint8_t> bytes;
  struct stat st {};
  if (!posix::ReadRegularFileOrFault(path, app::kMaxListingBytes, "a listing", bytes, fault, &st)) {
    return false;
  }

  app::ListingParse parse = app::ParseListing(bytes.data(), bytes.size());
  if (!parse.ok) {
    fault = parse.fault;
    return false;
  }
  file.path = path;
  file.lines = parse.lines;
  // The cast comes first so that the product is 64 bits wide: 2 s and 5 ns give 2000000005.
  file.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  file.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  file.size = static_cast<uint64_t>(st.st_size);
  file.device = st.st_dev;
  file.inode = st.st_ino;
  return true;
}

// 0x1F, 0x7F and 0x9F count, 0x20 and 0xA0 do not.
bool ControlCharacter(char32_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
}

std::string Shown(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(bytes + i, text.size() - i);
    // At least one byte is passed over each time, or the loop would never end.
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
