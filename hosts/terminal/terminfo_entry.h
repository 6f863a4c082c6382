// A compiled terminfo entry read in place: the header, the standard booleans, numbers and
// strings by their index, and the extended capabilities by name. Every read is checked
// against the bytes; what lies outside them reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal {

class TerminfoEntry {
 public:
  // The bytes stay the caller's and must outlive the entry.
  TerminfoEntry(const uint8_t* data, size_t size);

  // The header is one of the two known forms and the booleans lie within the bytes.
  bool found() const { return found_; }

  // The boolean at index is set.
  bool Flag(int index) const;
  // The number at index; -1 when absent, cancelled or outside the bytes.
  int Number(int index) const;
  // The string at index has a value ("cup" given); false when absent or cancelled.
  bool HasString(int index) const;
  // The string at index up to its NUL; false when absent, outside the string table or
  // not ended within it.
  bool String(int index, std::string_view& out) const;
  // An extended (user-defined) capability of this name is given: a set boolean, a number
  // or a string.
  bool HasExtended(std::string_view name) const;

 private:
  int Short(size_t at) const { return static_cast<int16_t>(data_[at] | (data_[at + 1] << 8)); }
  int Value(size_t at) const;  // a number of the entry's width
  bool Fits(size_t at, size_t n) const { return at <= size_ && size_ - at >= n; }
  int StringOffset(int index) const;

  const uint8_t* data_;
  size_t size_;
  bool found_ = false;
  size_t width_ = 2;  // bytes per number: 2, or 4 in the extended-number form
  int bools_ = 0, nums_ = 0, strs_ = 0;
  size_t bools_at_ = 0, nums_at_ = 0, offsets_at_ = 0, table_at_ = 0, table_size_ = 0;
  size_t extended_at_ = 0;  // where the extended section starts
};

}  // namespace terminal
