// The listing file's format, shared by the form, the program's writer and the readers
// of listings: the twelve fields, their lengths and character sets, and the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/input.h"
#include "platform/text.h"

namespace app {

constexpr int kListingLines = 12;

// A listing's line holds a field's text: at most 255 characters, then CR LF.
constexpr size_t kMaxLineBytes = platform::Text::kCapacity;
constexpr size_t kMaxListingBytes = kListingLines * (kMaxLineBytes + 2);

struct ListingField {
  const char* key;    // its name in a list: csv header, json member
  const char* label;  // its name for a person
  uint8_t max_len;    // the most characters the form's field takes
  uint8_t char_set;   // the field editor's character-set kind
};

// In the order of the form and of the lines of the file.
inline constexpr ListingField kListingFields[kListingLines] = {
    {"board", "board name", 25, input::kCharSetText},
    {"sysop", "sysop's name", 25, input::kCharSetText},
    {"number1", "number 1", 11, input::kCharSetText},
    {"speed1", "speed 1", 4, input::kCharSetText},
    {"number2", "number 2", 11, input::kCharSetText},
    {"speed2", "speed 2", 4, input::kCharSetText},
    {"number3", "number 3", 11, input::kCharSetText},
    {"speed3", "speed 3", 4, input::kCharSetText},
    {"info1", "information 1", 35, input::kCharSetText},
    {"info2", "information 2", 35, input::kCharSetText},
    {"info3", "information 3", 35, input::kCharSetText},
    {"online", "on-line times", 30, input::kCharSetText},
};

// Where each field's text stands among the twelve lines.
enum ListingLine {
  kBoardLine = 0,
  kSysopLine = 1,
  kFirstNumberLine = 2,  // number, speed, number, speed, number, speed
  kFirstInfoLine = 8,    // three lines
  kOnlineLine = 11,
};

using ListingTexts = std::array<platform::Text, kListingLines>;

struct ListingParse {
  bool ok = false;
  std::string fault;  // why the bytes are not a listing, for a person
  ListingTexts lines;
};

// Reads a listing from its bytes: twelve lines of at most 255 bytes, no zero byte,
// ended by CR LF or LF, the last line end optional. A listing the writer made (CR LF
// after every line) reads back exactly, a lone CR or LF inside a line included.
ListingParse ParseListing(const uint8_t* data, size_t size);

// The bytes the program writes for these lines, put into out (room for
// kMaxListingBytes); returns how many. Allocates nothing.
size_t PutListingBytes(const platform::Text* const (&lines)[kListingLines], uint8_t* out);
// The same bytes as a string.
std::string ListingBytes(const ListingTexts& lines);

// A text as typing it into the field would leave it: characters the field does not
// take (and the keys that edit instead of typing) left out, the rest up to its length.
platform::Text TypedInto(const platform::Text& text, const ListingField& field);

}  // namespace app
