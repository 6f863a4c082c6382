#include "hosts/terminal/terminfo_entry.h"

#include <cstring>

namespace terminal {

namespace {

size_t Even(size_t at) {
  return at + at % 2;
}

}  // namespace

TerminfoEntry::TerminfoEntry(const uint8_t* data, size_t size) : data_(data), size_(size) {
  if (size < 12) return;
  int magic = Short(0);
  if (magic == 0432) {
    width_ = 2;
  } else if (magic == 01036) {
    width_ = 4;
  } else {
    return;
  }
  int names = Short(2), bools = Short(4), nums = Short(6), strs = Short(8), table = Short(10);
  if (names < 0 || bools < 0 || nums < 0 || strs < 0 || table < 0) return;
  bools_at_ = 12 + static_cast<size_t>(names);
  if (!Fits(bools_at_, static_cast<size_t>(bools))) return;
  found_ = true;
  bools_ = bools;
  nums_ = nums;
  strs_ = strs;
  nums_at_ = Even(bools_at_ + static_cast<size_t>(bools));
  offsets_at_ = nums_at_ + static_cast<size_t>(nums) * width_;
  table_at_ = offsets_at_ + static_cast<size_t>(strs) * 2;
  table_size_ = static_cast<size_t>(table);
  extended_at_ = Even(table_at_ + table_size_);
}

int TerminfoEntry::Value(size_t at) const {
  if (width_ == 2) return Short(at);
  return static_cast<int32_t>(static_cast<uint32_t>(data_[at]) | (uint32_t{data_[at + 1]} << 8) |
                              (uint32_t{data_[at + 2]} << 16) | (uint32_t{data_[at + 3]} << 24));
}

bool TerminfoEntry::Flag(int index) const {
  return index >= 0 && index < bools_ && data_[bools_at_ + static_cast<size_t>(index)] == 1;
}

int TerminfoEntry::Number(int index) const {
  if (index < 0 || index >= nums_ || !Fits(nums_at_, static_cast<size_t>(nums_) * width_)) {
    return -1;
  }
  int v = Value(nums_at_ + static_cast<size_t>(index) * width_);
  return v >= 0 ? v : -1;
}

int TerminfoEntry::StringOffset(int index) const {
  if (index < 0 || index >= strs_ || !Fits(nums_at_, static_cast<size_t>(nums_) * width_)) {
    return -1;
  }
  size_t at = offsets_at_ + 2 * static_cast<size_t>(index);
  return Fits(at, 2) ? Short(at) : -1;
}

bool TerminfoEntry::HasString(int index) const {
  return StringOffset(index) >= 0;
}

bool TerminfoEntry::String(int index, std::string_view& out) const {
  if (!Fits(table_at_, table_size_)) return false;
  int off = StringOffset(index);
  if (off < 0 || static_cast<size_t>(off) >= table_size_) return false;
  const char* text = reinterpret_cast<const char*>(data_ + table_at_) + off;
  size_t max = table_size_ - static_cast<size_t>(off);
  const void* nul = std::memchr(text, 0, max);
  if (nul == nullptr) return false;
  out = std::string_view(text, static_cast<size_t>(static_cast<const char*>(nul) - text));
  return true;
}

bool TerminfoEntry::HasExtended(std::string_view name) const {
  if (!found_) return false;
  size_t pos = extended_at_;
  if (!Fits(pos, 10)) return false;
  int xbools = Short(pos), xnums = Short(pos + 2), xstrs = Short(pos + 4), xtable = Short(pos + 8);
  if (xbools < 0 || xnums < 0 || xstrs < 0 || xtable < 0) return false;
  size_t bool_at = pos + 10;
  size_t num_at = Even(bool_at + static_cast<size_t>(xbools));
  size_t str_off_at = num_at + static_cast<size_t>(xnums) * width_;
  size_t name_off_at = str_off_at + static_cast<size_t>(xstrs) * 2;
  size_t name_count = static_cast<size_t>(xbools + xnums + xstrs);
  size_t table_at = name_off_at + name_count * 2;
  // Everything read below lies before the end of the table.
  if (!Fits(table_at, static_cast<size_t>(xtable))) return false;
  const char* text = reinterpret_cast<const char*>(data_ + table_at);
  size_t text_size = static_cast<size_t>(xtable);
  auto string_end = [&](int off) -> size_t {
    if (off < 0 || static_cast<size_t>(off) >= text_size) return 0;
    const void* nul = std::memchr(text + off, 0, text_size - static_cast<size_t>(off));
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) + 1 : 0;
  };
  // The names follow the string values in the table.
  size_t names_at = 0;
  for (int i = 0; i < xstrs; ++i) {
    size_t end = string_end(Short(str_off_at + 2 * static_cast<size_t>(i)));
    if (end > names_at) names_at = end;
  }
  for (size_t i = 0; i < name_count; ++i) {
    int off = Short(name_off_at + 2 * i);
    if (off < 0 || names_at + static_cast<size_t>(off) >= text_size) continue;
    size_t at = names_at + static_cast<size_t>(off);
    size_t max = text_size - at;
    size_t len = strnlen(text + at, max);
    if (len == max || std::string_view(text + at, len) != name) continue;
    bool present;
    if (i < static_cast<size_t>(xbools)) {
      present = data_[bool_at + i] == 1;
    } else if (i < static_cast<size_t>(xbools + xnums)) {
      present = Value(num_at + (i - static_cast<size_t>(xbools)) * width_) >= 0;
    } else {
      present = Short(str_off_at + 2 * (i - static_cast<size_t>(xbools + xnums))) >= 0;
    }
    if (present) return true;
  }
  return false;
}

}  // namespace terminal
