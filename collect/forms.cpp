// The list's three forms, one entry at a time: text for reading (in the locale's
// characters or the PC's own), CSV and JSON in UTF-8.
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "app/listing_format.h"
#include "collect/collect.h"
#include "platform/charset/cp437.h"

namespace collect {
namespace {

using platform::Text;

// What a PC character shows; 255 is a no-break space, as in the standard mapping.
char32_t Glyph(uint8_t code) {
  return code == 255 ? U'\u00A0' : platform::Cp437ToUnicode(code);
}

// Text counts its characters from 1, so the loop runs up to and including Length.
std::string Utf8Of(const Text& text) {
  std::string out;
  for (int i = 1; i <= text.Length(); ++i) platform::AppendUtf8(out, Glyph(text.At(i)));
  return out;
}

// UTF-8 text (a sender's record) through the map: each character as its PC character
// would go out, '?' where the code page has none.
std::string MappedUtf8(const std::string& utf8, const CharMap& map) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(bytes + i, utf8.size() - i);
    const int code = c.status == platform::Utf8Char::kChar ? platform::UnicodeToCp437(c.ch) : -1;
    // The comparison turns away two cases at once: -1, for a broken sequence or a character the
    // code page lacks, and codes below 0x20, even where the map could show them.
    out += code >= 0x20 ? map.code[code] : "?";
    // Moves on by at least one byte, so that a broken sequence cannot hold the loop in place.
    i += c.used > 0 ? c.used : 1;
  }
  return out;
}

// One character may become several bytes here, so the length of the result says nothing about its
// width on the screen; TextBlock pads by the length of the Text instead.
std::string Mapped(const Text& text, const CharMap& map) {
  std::string out;
  for (int i = 1; i <= text.Length(); ++i) out += map.code[text.At(i)];
  return out;
}

// A path's bytes as UTF-8, what is no UTF-8 as U+FFFD.
std::string PathUtf8(const std::string& path) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
  for (size_t i = 0; i < path.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(bytes + i, path.size() - i);
    const size_t used = c.used > 0 ? c.used : 1;
    // A whole character is copied byte for byte. Anything else gives one U+FFFD for the bytes used
    // up in this step, so two different broken paths can come out alike.
    if (c.status == platform::Utf8Char::kChar) {
      out.append(path, i, used);
    } else {
      platform::AppendUtf8(out, U'\uFFFD');
    }
    i += used;
  }
  return out;
}

// JSON's escapes: the backslash, and control characters, DEL and the C1 controls
// (U+0080..U+009F) as \u and four digits, so that the text never steers the terminal it
// is looked at on; the quote too where JSON needs it (CSV doubles it instead).
std::string Escaped(const std::string& utf8, bool quote) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto u = static_cast<unsigned char>(c);
    const bool c1 = u == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
    if (c == '\\' || (quote && c == '"')) {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || c1) {
      char esc[8];
      // The increment steps over the second byte of a C1 control, which would otherwise be copied
      // out on its own. The buffer holds the six characters and their NUL.
      std::snprintf(esc, sizeof esc, "\\u%04x", c1 ? static_cast<unsigned char>(utf8[++i]) : u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

bool Utf8Codeset(const char* codeset) {
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

bool Cp437Codeset(const char* codeset) {
  return std::strcmp(codeset, "IBM437") == 0 || std::strcmp(codeset, "CP437") == 0;
}

const Text& Line(const ListingFile& f, int k) {
  return f.lines[static_cast<size_t>(k)];
}

void Row(std::string& out, const char* label, const std::string& value, const char* eol) {
  out += std::string("  ") + label + value + eol;
}

std::string CsvField(std::string value, bool raw) {
  // The starts a spreadsheet takes for a formula, and the guard itself.
  constexpr std::string_view kGuarded = "=+-@\t\r'";
  // The guard goes in before the quoting, so that it ends up inside the quotes: =1,2 becomes '=1,2
  // and then "'=1,2".
  if (!raw && !value.empty() && kGuarded.find(value[0]) != std::string_view::npos) {
    value.insert(0, 1, '\'');
  }
  // Quoting depends on the content and not on raw, since a comma or a line end would break the row
  // either way.
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  out += Escaped(utf8, true);
  out += '"';
  return out;
}

std::string JsonField(const ListingFile& f, int k) {
  return JsonString(Utf8Of(Line(f, k)));
}

}  // namespace

CharMap Utf8Map() {
  CharMap map;
  for (int c = 0; c < 256; ++c) platform::AppendUtf8(map.code[c], Glyph(static_cast<uint8_t>(c)));
  return map;
}

CharMap Cp437Map() {
  CharMap map;
  // A single byte per character, so this map keeps the PC's codes unchanged from 0x20 up.
  for (int c = 0; c < 256; ++c) map.code[c] = c < 0x20 ? "?" : std::string(1, static_cast<char>(c));
  return map;
}

CharMap LocaleMap(bool& cp437) {
  // Must come before nl_langinfo, which reports on the locale in force; without it a program runs
  // in the "C" locale.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  // Set before the first return, so the caller gets an answer on each way out.
  cp437 = codeset != nullptr && Cp437Codeset(codeset);
  if (codeset == nullptr || Utf8Codeset(codeset)) return Utf8Map();
  if (cp437) return Cp437Map();
  CharMap map;
  std::string target = codeset;
  // Asks iconv for a similar character where the target set lacks the exact one.
  target.append("//TRANSLIT");
  iconv_t cd = iconv_open(target.c_str(), "UTF-8");
  for (int c = 0; c < 256; ++c) {
    std::string utf8;
    platform::AppendUtf8(utf8, Glyph(static_cast<uint8_t>(c)));
    std::string& out = map.code[c];
    out.assign(1, '?');
    // The '?' set above stays for control codes, and for the whole map when iconv has no converter
    // for this character set.
    if (cd == reinterpret_cast<iconv_t>(-1) || c < 0x20) continue;
    char in_buf[8], out_buf[32];
    // iconv wants a pointer to writable characters, hence the copy; a UTF-8 character has at most
    // four bytes and fits.
    std::memcpy(in_buf, utf8.data(), utf8.size());
    char* in = in_buf;
    char* to = out_buf;
    size_t in_left = utf8.size(), out_left = sizeof out_buf;
    // Puts the converter back in its initial state, so that a conversion that failed halfway does
    // not affect the next character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The second call, without input, writes what a shifting encoding needs to return to its
    // initial state. Each entry can then be joined to others in any order.
    if (iconv(cd, &in, &in_left, &to, &out_left) != static_cast<size_t>(-1) && in_left == 0 &&
        iconv(cd, nullptr, nullptr, &to, &out_left) != static_cast<size_t>(-1)) {
      std::string got(out_buf, static_cast<size_t>(to - out_buf));
      // A transliteration may not bring control characters back in.
      bool clean = !got.empty();
      // The cast matters where char is signed: byte 0xE9 would be -23 there and be taken for a
      // control character. Shift sequences that contain ESC (0x1B) are refused by this test too,
      // and the entry stays '?'.
      for (char ch : got) clean = clean && static_cast<unsigned char>(ch) >= 0x20;
      if (clean) out = got;
    }
  }
  // A failed iconv_open gives no descriptor to close.
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return map;
}

// Integer division cuts towards zero, so a negative remainder takes one second more off: -1 ns
// gives second -1, which is 1969-12-31T23:59:59Z, not the start of 1970.
std::string IsoTime(int64_t ns) {
  // Whole seconds, rounded down also before 1970.
  const int64_t seconds = ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
  const auto t = static_cast<time_t>(seconds);
  tm utc{};
  if (gmtime_r(&t, &utc) == nullptr) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<long long>(utc.tm_year) + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

std::string TextBlock(const ListingFile& f, const CharMap& map, const char* eol) {
  // The heading: the board name, then the date in a column of its own past the longest
  // name the form takes.
  constexpr std::string_view kNoName = "(no board name)";
  const Text& board = Line(f, app::kBoardLine);
  const int width = app::kListingFields[app::kBoardLine].max_len;
  std::string out = board.Empty() ? std::string(kNoName) : Mapped(board, map);
  // The width counts characters, not the bytes of the mapped name, so accented names keep the
  // dates in line under a UTF-8 map too. At least two spaces follow even a name of full length.
  const int shown = board.Empty() ? static_cast<int>(kNoName.size()) : board.Length();
  out.append(static_cast<size_t>(std::max(0, width - shown) + 2), ' ');
  out += IsoTime(f.modified_ns) + eol;
  if (!Line(f, app::kSysopLine).Empty()) {
    Row(out, "Sysop's Name  : ", Mapped(Line(f, app::kSysopLine), map), eol);
  }
  const char* label = "Number(s)     : ";
  for (int n = 0; n < 3; ++n) {
    // Numbers and speeds alternate, so slot n has its number at offset 2n and its speed right
    // after it.
    const Text& number = Line(f, app::kFirstNumberLine + 2 * n);
    const Text& speed = Line(f, app::kFirstNumberLine + 2 * n + 1);
    if (number.Empty() && speed.Empty()) continue;
    // The digit is the slot in the form, not a running count: with the first slot empty, the list
    // begins at "2.".
    std::string value = std::to_string(n + 1) + ". " + Mapped(number, map);
    if (!speed.Empty()) {
      const int number_width = app::kListingFields[app::kFirstNumberLine].max_len;
      // Pads the number to the widest the form takes, so that the speeds stand in one column;
      // without a speed there are no trailing blanks.
      value += std::string(static_cast<size_t>(std::max(0, number_width - number.Length())), ' ');
      value += "  Speed: " + Mapped(speed, map);
    }
    Row(out, label, value, eol);
    // The label goes with the first row printed, whichever slot that is; later rows get blanks of
    // the same width.
    label = "                ";
  }
  label = "Information   : ";
  for (int n = 0; n < 3; ++n) {
    const Text& info = Line(f, app::kFirstInfoLine + n);
    if (info.Empty()) continue;
    Row(out, label, Mapped(info, map), eol);
    label = "                ";
  }
  if (!Line(f, app::kOnlineLine).Empty()) {
    Row(out, "On-Line Times : ", Mapped(Line(f, app::kOnlineLine), map), eol);
  }
  if (!f.sender.empty()) {
    const std::string when = f.sent.empty() ? "" : ", " + f.sent;
    // The sender's record is UTF-8 while the fields of the form are PC characters, so it needs
    // MappedUtf8 where the rows above use Mapped. The date appears along with a sender, not alone.
    Row(out, "Sent by       : ", MappedUtf8(f.sender + when, map), eol);
  }
  return out;
}

std::string CsvHeader() {
  std::string out;
  // CsvRow writes its cells by line number, so the order of kListingFields must stay the order of
  // a listing's lines, or the headings no longer fit their columns.
  for (const app::ListingField& field : app::kListingFields) out += std::string(field.key) + ",";
  // New columns go at the end, so that readers by position keep working.
  return out + "file,modified,sender,date\r\n";
}

std::string CsvRow(const ListingFile& f, bool raw) {
  std::string out;
  for (int k = 0; k < app::kListingLines; ++k) out += CsvField(Utf8Of(Line(f, k)), raw) + ",";
  out += CsvField(Escaped(PathUtf8(f.path), false), raw) + ",";
  out += CsvField(IsoTime(f.modified_ns), raw) + ",";
  out += CsvField(Escaped(f.sender, false), raw) + ",";
  return out + CsvField(Escaped(f.sent, false), raw) + "\r\n";
}

std::string JsonObject(const ListingFile& f) {
  std::string out = "  {\n";
  out += "    \"board\": " + JsonField(f, app::kBoardLine) + ",\n";
  out += "    \"sysop\": " + JsonField(f, app::kSysopLine) + ",\n";
  out += "    \"lines\": [\n";
  for (int n = 0; n < 3; ++n) {
    // Empty slots go out as empty strings, so "lines" has three entries in each object and a
    // reader can rely on the position; "info" below works the same way.
    out += "      {\"number\": " + JsonField(f, app::kFirstNumberLine + 2 * n) +
           ", \"speed\": " + JsonField(f, app::kFirstNumberLine + 2 * n + 1) + "}";
    out += n < 2 ? ",\n" : "\n";
  }
  out += "    ],\n";
  out += "    \"info\": [";
  for (int n = 0; n < 3; ++n) {
    out += JsonField(f, app::kFirstInfoLine + n);
    if (n < 2) out += ", ";
  }
  out += "],\n";
  out += "    \"online\": " + JsonField(f, app::kOnlineLine) + ",\n";
  out += "    \"file\": " + JsonString(PathUtf8(f.path)) + ",\n";
  out += "    \"modified\": " + JsonString(IsoTime(f.modified_ns)) + ",\n";
  // Null where no record of the sender lies beside the listing.
  out +=
      "    \"sender\": " + (f.sender.empty() ? std::string("null") : JsonString(f.sender)) + ",\n";
  out += "    \"date\": " + (f.sent.empty() ? std::string("null") : JsonString(f.sent)) + "\n";
  return out + "  }";
}

std::string FormatText(const std::vector<ListingFile>& entries, const CharMap& map,
                       const char* line_end) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The separator goes between entries, so a lone entry has no blank line before or after it.
    if (i > 0) out += line_end;
    out += TextBlock(entries[i], map, line_end);
  }
  return out;
}

std::string FormatCsv(const std::vector<ListingFile>& entries, bool raw) {
  std::string out = CsvHeader();
  for (const ListingFile& f : entries) out += CsvRow(f, raw);
  return out;
}

std::string FormatJson(const std::vector<ListingFile>& entries) {
  if (entries.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out += JsonObject(entries[i]);
    // JSON allows no comma after the last element, and JsonObject leaves the comma to its caller.
    out += i + 1 < entries.size() ? ",\n" : "\n";
  }
  return out + "]\n";
}

}  // namespace collect
