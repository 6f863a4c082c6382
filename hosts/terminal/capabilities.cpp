#include "hosts/terminal/capabilities.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/posix/read_file.h"

namespace terminal {

namespace {

constexpr int kColoursIndex = 13;  // position of "colors" among the standard numbers
constexpr int kHardCopyIndex = 7;  // position of "hc" among the standard booleans
constexpr int kCupIndex = 10;      // position of "cup" among the standard strings

struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  bool Has(size_t n) const { return pos <= size && size - pos >= n; }
  int Short(size_t at) const { return static_cast<int16_t>(data[at] | (data[at + 1] << 8)); }
  int Long(size_t at) const {
    return static_cast<int32_t>(static_cast<uint32_t>(data[at]) | (uint32_t{data[at + 1]} << 8) |
                                (uint32_t{data[at + 2]} << 16) | (uint32_t{data[at + 3]} << 24));
  }
  void Align() {
    if (pos % 2) ++pos;
  }
};

// Compiled entries are a few KiB; a larger file is no terminal description.
constexpr size_t kMaxTerminfoBytes = 1 << 20;

bool ReadEntry(const std::string& path, std::vector<uint8_t>& out) {
  std::string why;
  return posix::ReadRegularFile(path, kMaxTerminfoBytes, out, why) == posix::FileRead::kRead &&
         !out.empty();
}

}  // namespace

TerminfoFacts ParseTerminfo(const uint8_t* data, size_t size) {
  TerminfoFacts facts;
  Cursor c{data, size};
  if (!c.Has(12)) return facts;
  int magic = c.Short(0);
  size_t width;
  if (magic == 0432) {
    width = 2;
  } else if (magic == 01036) {
    width = 4;
  } else {
    return facts;
  }
  int names = c.Short(2), bools = c.Short(4), nums = c.Short(6), strs = c.Short(8),
      table = c.Short(10);
  if (names < 0 || bools < 0 || nums < 0 || strs < 0 || table < 0) return facts;
  c.pos = 12 + static_cast<size_t>(names);
  if (!c.Has(static_cast<size_t>(bools))) return facts;
  facts.found = true;
  if (bools > kHardCopyIndex) facts.hard_copy = data[c.pos + kHardCopyIndex] == 1;
  c.pos += static_cast<size_t>(bools);
  c.Align();
  if (!c.Has(static_cast<size_t>(nums) * width)) return facts;
  if (nums > kColoursIndex) {
    size_t at = c.pos + kColoursIndex * width;
    int v = width == 2 ? c.Short(at) : c.Long(at);
    if (v >= 0) facts.colours = v;
  }
  if (strs > kCupIndex && c.Has(static_cast<size_t>(nums) * width + 2 * (kCupIndex + 1))) {
    facts.cursor_address = c.Short(c.pos + static_cast<size_t>(nums) * width + 2 * kCupIndex) >= 0;
  }
  c.pos += static_cast<size_t>(nums) * width + static_cast<size_t>(strs) * 2 +
           static_cast<size_t>(table);
  c.Align();

  // The extended section: user-defined capabilities, found by name.
  if (!c.Has(10)) return facts;
  int xbools = c.Short(c.pos), xnums = c.Short(c.pos + 2), xstrs = c.Short(c.pos + 4),
      xtable = c.Short(c.pos + 8);
  if (xbools < 0 || xnums < 0 || xstrs < 0 || xtable < 0) return facts;
  c.pos += 10;
  size_t bool_at = c.pos;
  c.pos += static_cast<size_t>(xbools);
  c.Align();
  size_t num_at = c.pos;
  c.pos += static_cast<size_t>(xnums) * width;
  size_t str_off_at = c.pos;
  c.pos += static_cast<size_t>(xstrs) * 2;
  size_t name_off_at = c.pos;
  size_t name_count = static_cast<size_t>(xbools + xnums + xstrs);
  c.pos += name_count * 2;
  size_t table_at = c.pos;
  if (!c.Has(static_cast<size_t>(xtable))) return facts;
  const char* text = reinterpret_cast<const char*>(data + table_at);
  size_t text_size = static_cast<size_t>(xtable);
  auto string_end = [&](int off) -> size_t {
    if (off < 0 || static_cast<size_t>(off) >= text_size) return 0;
    const void* nul = std::memchr(text + off, 0, text_size - static_cast<size_t>(off));
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) + 1 : 0;
  };
  // The names follow the string values in the table.
  size_t names_at = 0;
  for (int i = 0; i < xstrs; ++i) {
    size_t end = string_end(c.Short(str_off_at + 2 * static_cast<size_t>(i)));
    if (end > names_at) names_at = end;
  }
  for (size_t i = 0; i < name_count; ++i) {
    int off = c.Short(name_off_at + 2 * i);
    if (off < 0 || names_at + static_cast<size_t>(off) >= text_size) continue;
    size_t at = names_at + static_cast<size_t>(off);
    const char* name = text + at;
    size_t max = text_size - at;
    bool is_rgb =
        strnlen(name, max) < max && (std::strcmp(name, "RGB") == 0 || std::strcmp(name, "Tc") == 0);
    if (!is_rgb) continue;
    bool present;
    if (i < static_cast<size_t>(xbools)) {
      present = data[bool_at + i] == 1;
    } else if (i < static_cast<size_t>(xbools + xnums)) {
      size_t at_num = num_at + (i - static_cast<size_t>(xbools)) * width;
      present = (width == 2 ? c.Short(at_num) : c.Long(at_num)) >= 0;
    } else {
      present = c.Short(str_off_at + 2 * (i - static_cast<size_t>(xbools + xnums))) >= 0;
    }
    if (present) facts.rgb = true;
  }
  return facts;
}

bool FindTerminfo(const char* term, std::vector<uint8_t>& bytes) {
  if (term == nullptr || *term == '\0' || std::strchr(term, '/') != nullptr ||
      std::strcmp(term, "..") == 0) {
    return false;
  }
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home && *home) {
    dirs.push_back(std::string(home) + "/.terminfo");
  }
  bool defaults = true;
  if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
    defaults = false;
    std::string all(list);
    size_t start = 0;
    for (;;) {
      size_t colon = all.find(':', start);
      std::string dir = all.substr(start, colon == std::string::npos ? colon : colon - start);
      if (dir.empty())
        defaults = true;  // an empty entry stands for the built-in places
      else
        dirs.push_back(dir);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (defaults) {
    for (const char* d :
         {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) {
      dirs.emplace_back(d);
    }
  }
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      if (ReadEntry(dir + "/" + sub + "/" + term, bytes)) return true;
    }
  }
  return false;
}

TerminfoFacts ReadTerminfo(const char* term) {
  std::vector<uint8_t> bytes;
  if (!FindTerminfo(term, bytes)) return {};
  return ParseTerminfo(bytes.data(), bytes.size());
}

ColourDepth ChooseColourDepth(const ColourEnvironment& env) {
  auto is = [](const char* v, const char* want) { return v && std::strcmp(v, want) == 0; };
  if (is(env.colorterm, "truecolor") || is(env.colorterm, "24bit")) {
    return ColourDepth::kTrueColour;
  }
  if (is(env.term_program, "tmux") || (env.tmux && *env.tmux)) return ColourDepth::kTrueColour;
  if (env.terminfo.rgb) return ColourDepth::kTrueColour;
  if (env.terminfo.colours >= 256) return ColourDepth::kPalette256;
  return ColourDepth::kAnsi16;
}

ColourDepth DetectColourDepth() {
  ColourEnvironment env;
  env.colorterm = std::getenv("COLORTERM");
  env.term_program = std::getenv("TERM_PROGRAM");
  env.tmux = std::getenv("TMUX");
  env.terminfo = ReadTerminfo(std::getenv("TERM"));
  return ChooseColourDepth(env);
}

bool TerminalSize(int fd, int& cols, int& rows) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

Charset LocaleCharset() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return Charset::kOther;
  if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) {
    return Charset::kUtf8;
  }
  if (std::strcmp(codeset, "IBM437") == 0 || std::strcmp(codeset, "CP437") == 0) {
    return Charset::kCp437;
  }
  return Charset::kOther;
}

bool Utf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace terminal
