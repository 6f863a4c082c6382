#include "hosts/terminal/capabilities.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/posix/read_file.h"
#include "hosts/terminal/terminfo_entry.h"

namespace terminal {

namespace {

constexpr int kColoursIndex = 13;  // position of "colors" among the standard numbers
constexpr int kHardCopyIndex = 7;  // position of "hc" among the standard booleans
constexpr int kBceIndex = 28;      // position of "bce" among the standard booleans
constexpr int kCupIndex = 10;      // position of "cup" among the standard strings
constexpr int kOcIndex = 298;      // "oc", the terminal's own colours back
constexpr int kInitcIndex = 299;   // "initc", a slot's colour set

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
  TerminfoEntry entry(data, size);
  if (!entry.found()) return facts;
  facts.found = true;
  facts.hard_copy = entry.Flag(kHardCopyIndex);
  facts.erase_in_pen = entry.Flag(kBceIndex);
  facts.colours = entry.Number(kColoursIndex);
  facts.cursor_address = entry.HasString(kCupIndex);
  facts.rgb = entry.HasExtended("RGB") || entry.HasExtended("Tc");
  facts.parses_strings = facts.rgb;
  for (const char* name : {"XT", "Ss", "Ms", "Cs"}) {
    if (entry.HasExtended(name)) facts.parses_strings = true;
  }
  for (int index : {kOcIndex, kInitcIndex}) {
    std::string_view text;
    if (entry.String(index, text) && text.substr(0, 2) == "\x1b]") facts.parses_strings = true;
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
  if (env.terminfo.colours >= 256) return ColourDepth::k256;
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

namespace {

// The character set's name of the locale the environment names for LC_CTYPE: from a
// locale object of its own, freed again, so that the locale's tables do not stay mapped
// for the life of the process and its own LC_CTYPE stays as it was.
std::string EnvironmentCodeset() {
  std::string name;
  if (locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* c = nl_langinfo_l(CODESET, l);
    if (c != nullptr) name = c;
    freelocale(l);
  } else if (const char* c = nl_langinfo(CODESET)) {
    name = c;  // no such locale: the one in use
  }
  return name;
}

}  // namespace

Charset LocaleCharset() {
  const std::string codeset = EnvironmentCodeset();
  if (codeset == "UTF-8" || codeset == "utf8") return Charset::kUtf8;
  if (codeset == "IBM437" || codeset == "CP437") return Charset::kCp437;
  return Charset::kOther;
}

std::string LocaleCodeset() {
  return EnvironmentCodeset();
}

bool Utf8Locale() {
  return LocaleCharset() == Charset::kUtf8;
}

}  // namespace terminal
