// A text as the program keeps it: a length byte and up to 255 CP437 characters,
// copied by value and never allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

struct Text {
  static constexpr int kCapacity = 255;

  uint8_t len = 0;
  uint8_t ch[kCapacity] = {};

  constexpr Text() = default;
  // From a literal or other byte string; anything past 255 characters is cut off.
  constexpr Text(std::string_view s) {  // NOLINT(google-explicit-constructor)
    size_t n = s.size() < kCapacity ? s.size() : kCapacity;
    for (size_t i = 0; i < n; ++i) ch[i] = static_cast<uint8_t>(s[i]);
    len = static_cast<uint8_t>(n);
  }
  constexpr Text(const char* s) : Text(std::string_view(s)) {}  // NOLINT

  constexpr int Length() const { return len; }
  constexpr bool Empty() const { return len == 0; }
  // 1-based, as the program's algorithms count positions.
  constexpr uint8_t At(int pos) const { return ch[pos - 1]; }
  constexpr void Set(int pos, uint8_t c) { ch[pos - 1] = c; }

  // Appends one character; a full text takes no more.
  constexpr Text& Append(uint8_t c) {
    if (len < kCapacity) ch[len++] = c;
    return *this;
  }
  constexpr Text& Append(const Text& t) {
    for (int i = 0; i < t.len; ++i) Append(t.ch[i]);
    return *this;
  }
  // Characters from..from+count-1 (1-based); clipped to the text.
  constexpr Text Sub(int from, int count) const {
    Text r;
    for (int i = from; i < from + count && i <= len; ++i) {
      if (i >= 1) r.Append(ch[i - 1]);
    }
    return r;
  }

  std::string_view View() const { return {reinterpret_cast<const char*>(ch), len}; }

  friend constexpr bool operator==(const Text& a, const Text& b) {
    if (a.len != b.len) return false;
    for (int i = 0; i < a.len; ++i) {
      if (a.ch[i] != b.ch[i]) return false;
    }
    return true;
  }
};

inline Text operator+(Text a, const Text& b) {
  return a.Append(b);
}

}  // namespace platform
