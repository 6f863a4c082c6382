// Board names compared as a person reads them: case and accents folded, accented
// letters sorted beside their base letter.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/listing_format.h"
#include "collect/collect.h"
#include "platform/charset/cp437.h"

namespace collect {
namespace {

// A PC letter with an accent: its code, its base letter, and its capital (itself
// when the code page has none).
struct Accented {
  uint8_t code;
  char base;
  uint8_t capital;
};

// Within a base letter in the order acute, grave, circumflex, diaeresis, ring,
// ligature, cedilla, tilde; a capital just before its small letter.
constexpr Accented kAccented[] = {
    {0xA0, 'A', 0xA0}, {0x85, 'A', 0x85}, {0x83, 'A', 0x83}, {0x8E, 'A', 0x8E},  // á à â Ä
    {0x84, 'A', 0x8E}, {0x8F, 'A', 0x8F}, {0x86, 'A', 0x8F}, {0x92, 'A', 0x92},  // ä Å å Æ
    {0x91, 'A', 0x92},                                                           // æ
    {0x80, 'C', 0x80}, {0x87, 'C', 0x80},                                        // Ç ç
    {0x90, 'E', 0x90}, {0x82, 'E', 0x90}, {0x8A, 'E', 0x8A}, {0x88, 'E', 0x88},  // É é è ê
    {0x89, 'E', 0x89},                                                           // ë
    {0xA1, 'I', 0xA1}, {0x8D, 'I', 0x8D}, {0x8C, 'I', 0x8C}, {0x8B, 'I', 0x8B},  // í ì î ï
    {0xA5, 'N', 0xA5}, {0xA4, 'N', 0xA5},                                        // Ñ ñ
    {0xA2, 'O', 0xA2}, {0x95, 'O', 0x95}, {0x93, 'O', 0x93}, {0x99, 'O', 0x99},  // ó ò ô Ö
    {0x94, 'O', 0x99},                                                           // ö
    {0xE1, 'S', 0xE1},                                                           // ß
    {0xA3, 'U', 0xA3}, {0x97, 'U', 0x97}, {0x96, 'U', 0x96}, {0x9A, 'U', 0x9A},  // ú ù û Ü
    {0x81, 'U', 0x9A},                                                           // ü
    {0x98, 'Y', 0x98},                                                           // ÿ
};

constexpr uint8_t kAE = 0x92, kSharpS = 0xE1;

struct Tables {
  std::array<uint8_t, 256> fold{};     // to the key: capitals
  std::array<uint8_t, 256> base{};     // the letter with its accent set aside
  std::array<uint16_t, 256> weight{};  // of names alike but for accents: unique per code
};

constexpr Tables MakeTables() {
  Tables t;
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<uint8_t>(c);
    const bool small = c >= 'a' && c <= 'z';
    t.fold[c] = small ? static_cast<uint8_t>(c - 32) : u;
    t.base[c] = t.fold[c];
    // A small letter never reaches a key; its weight only keeps the weights apart.
    t.weight[c] = static_cast<uint16_t>(t.base[c] * 16 + (small ? 15 : 0));
  }
  int rank = 0;
  char letter = 0;
  for (const Accented& a : kAccented) {
    rank = a.base == letter ? rank + 1 : 1;
    letter = a.base;
    t.fold[a.code] = a.capital;
    t.base[a.code] = static_cast<uint8_t>(a.base);
    t.weight[a.code] = static_cast<uint16_t>(a.base * 16 + rank);
  }
  return t;
}

constexpr Tables kTables = MakeTables();

// The letters of a key with accents set aside, one at a time; Æ and ß give two.
struct BaseLetters {
  std::string_view key;
  size_t at = 0;
  int pending = -1;
};

// The next letter, -1 at the end.
int NextBase(BaseLetters& letters) {
  if (letters.pending >= 0) return std::exchange(letters.pending, -1);
  if (letters.at == letters.key.size()) return -1;
  const auto c = static_cast<uint8_t>(letters.key[letters.at++]);
  if (c == kAE) letters.pending = 'E';
  if (c == kSharpS) letters.pending = 'S';
  return kTables.base[c];
}

}  // namespace

std::string BoardKey(const platform::Text& board) {
  std::string key(board.View());
  for (char& c : key) c = static_cast<char>(kTables.fold[static_cast<uint8_t>(c)]);
  return key;
}

bool BoardBefore(std::string_view a, std::string_view b) {
  BaseLetters x{a}, y{b};
  for (;;) {
    const int p = NextBase(x), q = NextBase(y);
    if (p != q) return p < q;
    if (p < 0) break;
  }
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const uint16_t p = kTables.weight[static_cast<uint8_t>(a[i])];
    const uint16_t q = kTables.weight[static_cast<uint8_t>(b[i])];
    if (p != q) return p < q;
  }
  return a.size() < b.size();
}

bool LooksLikeUtf8(const app::ListingTexts& lines) {
  bool multibyte = false;
  for (const platform::Text& line : lines) {
    for (int i = 0; i < line.Length();) {
      if (line.ch[i] < 0x80) {
        ++i;
        continue;
      }
      const platform::Utf8Char c =
          platform::DecodeUtf8(line.ch + i, static_cast<size_t>(line.Length() - i));
      if (c.status != platform::Utf8Char::kChar) return false;
      multibyte = true;
      i += static_cast<int>(c.used);
    }
  }
  return multibyte;
}

}  // namespace collect
