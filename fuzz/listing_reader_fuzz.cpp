// The listing reader on arbitrary bytes: it reads twelve lines or refuses with one line,
// what it reads is written back to bytes that read the same, fitted answers stay within
// their fields, and the list's three forms come out whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/listing_format.h"
#include "collect/collect.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "listing reader: %s\n", what);
  std::abort();
}

// Valid UTF-8 whose only control characters are line ends.
bool CleanUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      if ((b < 0x20 && b != '\n' && b != '\r') || b == 0x7F) return false;
      ++i;
      continue;
    }
    const int n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t c = b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  app::ListingParse r = app::ParseListing(data, size);
  if (!r.ok) {
    if (r.fault.empty() || r.fault.find('\n') != std::string::npos) Fail("a fault not one line");
    return 0;
  }
  const std::string bytes = app::ListingBytes(r.lines);
  app::ListingParse again =
      app::ParseListing(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!again.ok) Fail("a listing written back does not read");
  for (int k = 0; k < app::kListingLines; ++k) {
    if (!(again.lines[k] == r.lines[k])) Fail("a line changed by writing and reading back");
    const platform::Text typed = app::TypedInto(r.lines[k], app::kListingFields[k]);
    if (typed.Length() > app::kListingFields[k].max_len) Fail("an answer longer than its field");
    if (!(app::TypedInto(typed, app::kListingFields[k]) == typed)) Fail("fitting twice changes");
  }
  collect::ListingFile f;
  f.path = "fuzz.SMQ";
  f.lines = r.lines;
  const std::vector<collect::ListingFile> entries = {f};
  const std::string csv = collect::FormatCsv(entries);
  const std::string json = collect::FormatJson(entries);
  const std::string text = collect::FormatText(entries, collect::Utf8Map(), "\n");
  if (!CleanUtf8(json) || json.find('\r') != std::string::npos) Fail("json not clean UTF-8");
  if (!CleanUtf8(csv) || !CleanUtf8(text)) Fail("csv or text not clean UTF-8");
  const std::string cp437 = collect::FormatText(entries, collect::Cp437Map(), "\r\n");
  for (size_t i = 0; i < cp437.size(); ++i) {
    const auto c = static_cast<unsigned char>(cp437[i]);
    const bool line_end = (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') ||
                          (c == '\n' && i > 0 && cp437[i - 1] == '\r');
    if (c < 0x20 && !line_end) Fail("a control character in the PC's text");
  }
  return 0;
}
