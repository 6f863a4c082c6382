// Many listings into one list: gathered from files and folders, the newest of each
// board kept, sorted by board name, printed as text, CSV or JSON.
#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <utility>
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

// Text counts its characters from 1 to Length(). One PC byte may become several bytes of UTF-8, so
// the result's size says nothing about the columns it fills.
std::string Utf8Of(const Text& text) {
  std::string out;
  for (int i = 1; i <= text.Length(); ++i) platform::AppendUtf8(out, Glyph(text.At(i)));
  return out;
}

// Joins the table's entries, each of which may be several bytes long. Anything that lines up
// columns has to count with text.Length(), not with the size of this string.
std::string Mapped(const Text& text, const CharMap& map) {
  std::string out;
  for (int i = 1; i <= text.Length(); ++i) out += map.code[text.At(i)];
  return out;
}

// A path's bytes as UTF-8: what is no UTF-8 becomes U+FFFD, and so do control
// characters when plain is asked for (CSV has no way to escape them).
std::string Utf8Path(const std::string& path, bool plain = false) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
  for (size_t i = 0; i < path.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(bytes + i, path.size() - i);
    // A step is at least one byte, even when the decoder reports none used; with a step of 0 the
    // loop would never end.
    const size_t used = c.used > 0 ? c.used : 1;
    if (c.status == platform::Utf8Char::kChar && !(plain && ControlCharacter(c.ch))) {
      out.append(path, i, used);
    } else {
      platform::AppendUtf8(out, U'\uFFFD');
    }
    i += used;
  }
  return out;
}

// The key by which PrintList sorts boards and tells them apart. Only a to z are raised, so "Night
// Owl" and "NIGHT OWL" share a key while bytes above 0x7F must match exactly; the locale plays no
// part.
std::string Folded(const Text& text) {
  std::string out(text.View());
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The comparison is exact. A spelling not listed here is not an error: LocaleMap then goes through
// iconv with that name.
bool Utf8Codeset(const char* codeset) {
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

bool Cp437Codeset(const char* codeset) {
  return std::strcmp(codeset, "IBM437") == 0 || std::strcmp(codeset, "CP437") == 0;
}

// ---- text ----

const Text& Line(const ListingFile& f, int k) {
  return f.lines[static_cast<size_t>(k)];
}

void Row(std::string& out, const char* label, const std::string& value, const char* eol) {
  out += std::string("  ") + label + value + eol;
}

// The board line is printed even when empty; the other lines are skipped when they hold nothing,
// so a block has at least one row.
std::string Block(const ListingFile& f, const CharMap& map, const char* eol) {
  std::string out = Mapped(Line(f, app::kBoardLine), map) + eol;
  if (!Line(f, app::kSysopLine).Empty()) {
    Row(out, "Sysop's Name  : ", Mapped(Line(f, app::kSysopLine), map), eol);
  }
  // The label goes on the first row that is really printed and is then replaced by 16 spaces, its
  // own width. If only the second number is filled in, its row reads "Number(s)     : 2. " and so
  // on.
  const char* label = "Number(s)     : ";
  for (int n = 0; n < 3; ++n) {
    // Numbers and speeds alternate: for n = 1 the number is at kFirstNumberLine + 2 and its speed
    // at + 3.
    const Text& number = Line(f, app::kFirstNumberLine + 2 * n);
    const Text& speed = Line(f, app::kFirstNumberLine + 2 * n + 1);
    if (number.Empty() && speed.Empty()) continue;
    std::string value = std::to_string(n + 1) + ". " + Mapped(number, map);
    if (!speed.Empty()) {
      const int width = app::kListingFields[app::kFirstNumberLine].max_len;
      // Pads by characters of the original text, because the mapped value may have more bytes than
      // columns. With a width of 20, a 12-character number gets 8 spaces. The max keeps a negative
      // difference from turning into a huge size_t.
      value += std::string(static_cast<size_t>(std::max(0, width - number.Length())), ' ');
      value += "  Speed: " + Mapped(speed, map);
    }
    Row(out, label, value, eol);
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
  return out;
}

// ---- CSV and JSON ----

std::string CsvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    // Inside quotes a quote is doubled: 5" disk, new becomes "5"" disk, new".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Control characters, DEL and the C1 controls (U+0080..U+009F) escaped too, so that the
// text never steers the terminal it is looked at on.
std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto u = static_cast<unsigned char>(c);
    // In UTF-8 a C1 control is 0xC2 followed by 0x80 to 0x9F; the length test comes first so that
    // a final 0xC2 reads nothing past the end. 0xC2 0xA0, the no-break space, is not caught and
    // goes out as it is.
    const bool c1 = u == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || c1) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c1 ? static_cast<unsigned char>(utf8[++i]) : u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonField(const ListingFile& f, int k) {
  return JsonString(Utf8Of(Line(f, k)));
}

// ---- gathering ----

bool EndsInSmq(const char* name) {
  const size_t n = std::strlen(name);
  // A name that is nothing but ".smq" does not count.
  return n > 4 && strcasecmp(name + n - 4, ".smq") == 0;
}

// A folder's listings by name, in byte order; false when the folder cannot be read.
bool FolderListings(const std::string& dir, std::vector<std::string>& paths, std::string& fault) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    fault = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    // Only the name is tested here. An entry that is no regular file is still listed, and
    // ReadListingFile refuses it later.
    if (EndsInSmq(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir gives no fixed order. Sorting makes the list repeatable and settles which of two
  // equally new files counts as the first named.
  std::sort(names.begin(), names.end());
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : names) paths.push_back(prefix + name);
  return true;
}

// stat follows links, so a link to a folder is a folder. A path that cannot be examined gives
// false and goes on to ReadListingFile, which reports the fault.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CharMap Utf8Map() {
  CharMap map;
  // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
  for (int c = 0; c < 256; ++c) platform::AppendUtf8(map.code[c], Glyph(static_cast<uint8_t>(c)));
  return map;
}

CharMap Cp437Map() {
  CharMap map;
  for (int c = 0; c < 256; ++c) map.code[c] = c < 0x20 ? "?" : std::string(1, static_cast<char>(c));
  return map;
}

CharMap LocaleMap(bool& cp437) {
  // Must come before nl_langinfo: a program starts in the "C" locale, and the codeset asked for
  // would be that one's.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  cp437 = codeset != nullptr && Cp437Codeset(codeset);
  if (codeset == nullptr || Utf8Codeset(codeset)) return Utf8Map();
  if (cp437) return Cp437Map();
  CharMap map;
  std::string target = codeset;
  // Asks iconv for a similar character where the target has no exact one.
  target.append("//TRANSLIT");
  iconv_t cd = iconv_open(target.c_str(), "UTF-8");
  for (int c = 0; c < 256; ++c) {
    std::string utf8;
    platform::AppendUtf8(utf8, Glyph(static_cast<uint8_t>(c)));
    std::string& out = map.code[c];
    // The fallback is set first, so every way out of the steps below leaves '?' in place,
    // including a failed iconv_open, which leaves the whole table that way.
    out.assign(1, '?');
    if (cd == reinterpret_cast<iconv_t>(-1) || c < 0x20) continue;
    char in_buf[8], out_buf[32];
    std::memcpy(in_buf, utf8.data(), utf8.size());
    char* in = in_buf;
    char* to = out_buf;
    size_t in_left = utf8.size(), out_left = sizeof out_buf;
    // Returns the converter to its initial state, so that a failed or stateful conversion does not
    // affect the next character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Counts only if the whole character was taken. The second call writes whatever returns the
    // output to its initial shift state, so each entry stands alone and Mapped can join them in
    // any order.
    if (iconv(cd, &in, &in_left, &to, &out_left) != static_cast<size_t>(-1) && in_left == 0 &&
        iconv(cd, nullptr, nullptr, &to, &out_left) != static_cast<size_t>(-1)) {
      std::string got(out_buf, static_cast<size_t>(to - out_buf));
      // A transliteration may not bring control characters back in.
      bool clean = !got.empty();
      for (char ch : got) clean = clean && static_cast<unsigned char>(ch) >= 0x20;
      if (clean) out = got;
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return map;
}

std::string FormatText(const std::vector<ListingFile>& entries, const CharMap& map,
                       const char* line_end) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Blocks already end their last row, so this makes one blank line between two boards and none
    // after the last.
    if (i > 0) out += line_end;
    out += Block(entries[i], map, line_end);
  }
  return out;
}

std::string FormatCsv(const std::vector<ListingFile>& entries) {
  std::string out;
  // The header follows kListingFields and the rows below follow kListingLines, so the two must
  // agree in count and order. The keys are not quoted and must hold no comma or quote.
  for (const app::ListingField& field : app::kListingFields) out += std::string(field.key) + ",";
  out += "file\r\n";
  for (const ListingFile& f : entries) {
    for (int k = 0; k < app::kListingLines; ++k) out += CsvField(Utf8Of(Line(f, k))) + ",";
    out += CsvField(Utf8Path(f.path, true)) + "\r\n";
  }
  return out;
}

std::string FormatJson(const std::vector<ListingFile>& entries) {
  if (entries.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const ListingFile& f = entries[i];
    out += "  {\n";
    out += "    \"board\": " + JsonField(f, app::kBoardLine) + ",\n";
    out += "    \"sysop\": " + JsonField(f, app::kSysopLine) + ",\n";
    out += "    \"lines\": [\n";
    // All three pairs are written, empty ones as empty strings, so that a reader finds the same
    // shape for every board.
    for (int n = 0; n < 3; ++n) {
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
    // Control characters are left in the path here because JsonString escapes them, which keeps
    // more of the name than U+FFFD would.
    out += "    \"file\": " + JsonString(Utf8Path(f.path)) + "\n";
    out += i + 1 < entries.size() ? "  },\n" : "  }\n";
  }
  return out + "]\n";
}

int PrintList(const ListRequest& request, std::FILE* out, std::FILE* err) {
  int status = 0;
  // Reports one path and lets the run go on; the good files are still printed, but the exit status
  // becomes 1.
  const auto skip = [&](const std::string& path, const std::string& why) {
    std::fprintf(err, "stormquill: %s: %s\n", Shown(path).c_str(), why.c_str());
    status = 1;
  };

  std::vector<std::string> paths;
  for (const std::string& arg : request.paths) {
    std::string fault;
    if (!IsFolder(arg)) {
      paths.push_back(arg);
    } else if (!FolderListings(arg, paths, fault)) {
      skip(arg, fault);
    }
  }

  std::vector<ListingFile> read;
  // Device and inode together identify a file, since inode numbers repeat across devices. Two hard
  // links to one file therefore count once as well.
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (const std::string& path : paths) {
    ListingFile f;
    std::string fault;
    if (!ReadListingFile(path, f, fault)) {
      skip(path, fault);
      continue;
    }
    // The same file named twice (itself and its folder) counts once.
    if (seen.insert({f.device, f.inode}).second) read.push_back(std::move(f));
  }

  // The newest file of a board wins; of equally new ones, the first named.
  std::vector<size_t> order(read.size());
  // Indices are sorted instead of the listings, so that keys[i] keeps belonging to read[i].
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::string> keys(read.size());
  for (size_t i = 0; i < read.size(); ++i) keys[i] = Folded(read[i].lines[app::kBoardLine]);
  // Newest first within a board, and stable for equal times. Files of one board with times 5, 9
  // and 9 come out as the second, third and first, so the second is kept.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return read[a].modified_ns > read[b].modified_ns;
  });
  std::vector<ListingFile> entries;
  entries.reserve(read.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t k = order[i];
    // Equal keys are neighbours after the sort, so comparing with the last entry kept is enough. A
    // file left out here does not change the status.
    if (!entries.empty() && keys[k] == Folded(entries.back().lines[app::kBoardLine])) {
      std::fprintf(
          err, "stormquill: %s: left out: %s holds the same board and is %s\n",
          Shown(read[k].path).c_str(), Shown(entries.back().path).c_str(),
          read[k].modified_ns == entries.back().modified_ns ? "as new, named first" : "newer");
      continue;
    }
    entries.push_back(read[k]);
  }

  std::string text;
  switch (request.format) {
    case Format::kText: {
      bool locale_cp437 = false;
      const CharMap map = request.cp437 ? Cp437Map() : LocaleMap(locale_cp437);
      // PC bytes asked for are for a board's callers: DOS line ends.
      text = FormatText(entries, map, request.cp437 ? "\r\n" : "\n");
      break;
    }
    case Format::kCsv:
      text = FormatCsv(entries);
      break;
    case Format::kJson:
      text = FormatJson(entries);
      break;
  }
  // The flush is part of the test because a full disk or closed pipe may only show when the buffer
  // is written out.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    std::fprintf(err, "stormquill: the list could not be written: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}

}  // namespace collect
