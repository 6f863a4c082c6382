// Reading and writing the twelve lines of a listing.
#include "app/listing_format.h"

#include <cstring>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/pc.h"

namespace app {
namespace {

using platform::Text;

struct Span {
  size_t from, to;  // [from, to)
};

// The lines between the separators; a separator at the very end closes the last line
// instead of starting an empty one.
std::vector<Span> SplitAt(const uint8_t* data, size_t size, bool crlf) {
  std::vector<Span> lines;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    if (crlf && (i == start || data[i - 1] != '\r')) continue;
    size_t end = i;
    if (end > start && data[end - 1] == '\r') --end;
    lines.push_back({start, end});
    start = i + 1;
  }
  if (start < size) lines.push_back({start, size});
  return lines;
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

ListingParse ParseListing(const uint8_t* data, size_t size) {
  ListingParse r;
  if (size > kMaxListingBytes) {
    r.fault = "too large for a listing (" + Count(size, "byte", "bytes") + ", at most " +
              std::to_string(kMaxListingBytes) + ")";
    return r;
  }
  if (const void* zero = std::memchr(data, 0, size)) {
    r.fault = "binary data (a zero byte at offset " +
              std::to_string(static_cast<const uint8_t*>(zero) - data) + ")";
    return r;
  }
  // CR LF first, so that a lone LF the form let into a line stays in it.
  std::vector<Span> lines = SplitAt(data, size, true);
  if (lines.size() != kListingLines) lines = SplitAt(data, size, false);
  if (lines.size() != kListingLines) {
    r.fault = "not a listing (" + Count(lines.size(), "line", "lines") + ", not " +
              std::to_string(kListingLines) + ")";
    return r;
  }
  for (int k = 0; k < kListingLines; ++k) {
    const size_t length = lines[k].to - lines[k].from;
    if (length > kMaxLineBytes) {
      r.fault = "not a listing (line " + std::to_string(k + 1) + " is " + std::to_string(length) +
                " bytes long, at most " + std::to_string(kMaxLineBytes) + ")";
      return r;
    }
    r.lines[k] =
        Text(std::string_view(reinterpret_cast<const char*>(data + lines[k].from), length));
  }
  r.ok = true;
  return r;
}

size_t PutListingBytes(const Text* const (&lines)[kListingLines], uint8_t* out) {
  size_t size = 0;
  for (const Text* line : lines) {
    std::memcpy(out + size, line->ch, static_cast<size_t>(line->Length()));
    size += static_cast<size_t>(line->Length());
    out[size++] = 13;
    out[size++] = 10;
  }
  return size;
}

std::string ListingBytes(const ListingTexts& lines) {
  const Text* pointers[kListingLines];
  for (int k = 0; k < kListingLines; ++k) pointers[k] = &lines[static_cast<size_t>(k)];
  uint8_t bytes[kMaxListingBytes];
  return {reinterpret_cast<const char*>(bytes), PutListingBytes(pointers, bytes)};
}

Text TypedInto(const Text& text, const ListingField& field) {
  const Text set = input::CharSetText(field.char_set);
  Text out;
  for (int i = 1; i <= text.Length() && out.Length() < field.max_len; ++i) {
    if (input::FieldTakes(text.At(i), set)) out.Append(text.At(i));
  }
  return out;
}

}  // namespace app
