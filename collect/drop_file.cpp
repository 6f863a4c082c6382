// The three drop files boards write for doors, line by line.
#include "collect/drop_file.h"

#include <strings.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/posix/read_file.h"

namespace collect {
namespace {

// The lines of the file, CR LF or LF ended; a last line without an end counts too.
std::vector<std::string_view> Lines(std::string_view text) {
  // The lines are views into text, not copies, so the bytes handed to ParseDropFile must outlive
  // the parsing.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without a line feed the rest of the text was the last line. A file that ends in a line feed
    // leaves text empty instead and stops the loop, so "a\r\nb" and "a\r\nb\r\n" both give two
    // lines.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A whole number of digits alone (spaces around it allowed), at most max.
bool Number(std::string_view s, int64_t max, int64_t& out) {
  s = Trimmed(s);
  // Eighteen digits stay below 10^18, which fits an int64_t, so the sum below cannot overflow
  // before it is compared with max. Leading zeros count towards the eighteen. A sign is refused as
  // a non-digit, and out keeps its old value on failure.
  if (s.empty() || s.size() > 18) return false;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > max) return false;
  out = n;
  return true;
}

// Seconds as boards write them: digits, maybe with a fraction (WWIV writes 2225.78).
bool Seconds(std::string_view s, int64_t& out) {
  s = Trimmed(s);
  // The fraction must be digits but is then dropped: "2225.78" gives 2225 and ".5" gives 0. A
  // second dot fails the digit test.
  const size_t dot = s.find('.');
  if (dot != std::string_view::npos) {
    for (char c : s.substr(dot + 1)) {
      if (c < '0' || c > '9') return false;
    }
    s = s.substr(0, dot);
    if (s.empty()) s = "0";
  }
  // The bound keeps the later conversion to int in Minutes within range.
  return Number(s, std::numeric_limits<int32_t>::max(), out);
}

// Lets a parser read its lines straight through and test ok once at the end. The first fault is
// the one kept. The line number is not checked against the vector, so each parser tests the line
// count before it makes a Reader.
struct Reader {
  const std::vector<std::string_view>& lines;
  std::string& fault;
  bool ok = true;

  // Line n, counted from 1 as the formats count them.
  std::string_view Text(size_t n) const { return Trimmed(lines[n - 1]); }

  // Returns -1 for a line that is no number up to max, and also once an earlier line has failed.
  // Callers must therefore test ok before they turn the result into an enum.
  int64_t Num(size_t n, const char* what, int64_t max) {
    int64_t v = -1;
    if (ok && !Number(lines[n - 1], max, v)) Fail(n, what);
    return v;
  }

  // A later fault must not replace the first, which names the line where the file stopped fitting
  // its format.
  void Fail(size_t n, const char* what) {
    if (!ok) return;
    ok = false;
    fault = "line " + std::to_string(n) + " is no " + what;
  }
};

constexpr int64_t kMaxInt = std::numeric_limits<int32_t>::max();

// Rounds down, so a caller is not promised time they lack: 2225 seconds give 37 minutes, 59 give
// 0.
int Minutes(int64_t seconds) {
  return static_cast<int>(seconds / 60);
}

// DOOR32.SYS: eleven lines.
bool Door32(const std::vector<std::string_view>& lines, DropFile& out, std::string& fault) {
  // More lines than eleven are accepted and ignored.
  if (lines.size() < 11) {
    fault = "a DOOR32.SYS has 11 lines, this one " + std::to_string(lines.size());
    return false;
  }
  Reader r{lines, fault};
  // The numbers 0, 1 and 2 match the order of CommType, which the cast below relies on.
  const int64_t comm = r.Num(1, "comm type (0, 1 or 2)", 2);
  const int64_t handle = r.Num(2, "comm or socket handle", kMaxInt);
  // Read for the shape of the file alone, as is the security level below; neither value is kept.
  r.Num(3, "baud rate", std::numeric_limits<int64_t>::max() / 100);
  out.board_software = std::string(r.Text(4));
  out.user_number = r.Num(5, "user number", std::numeric_limits<int64_t>::max() / 100);
  out.real_name = std::string(r.Text(6));
  out.alias = std::string(r.Text(7));
  r.Num(8, "security level", kMaxInt);
  out.minutes_left = static_cast<int>(r.Num(9, "number of minutes", kMaxInt));
  const int64_t emulation = r.Num(10, "emulation (0 to 4)", 4);
  out.node = static_cast<int>(r.Num(11, "node number", kMaxInt));
  // Some fields of out may hold -1 or half-read values by now; ParseDropFile clears them when a
  // parser returns false.
  if (!r.ok) return false;
  out.comm = static_cast<CommType>(comm);
  out.handle = handle;
  // The file counts from 0, but Emulation has kUnknown in that place, so 0 becomes kAscii, 1 kAnsi
  // and 4 kMaxGraphics.
  out.emulation = static_cast<Emulation>(emulation + 1);
  return true;
}

// DOOR.SYS: 31 lines, or 52 with the alias on line 36.
bool DoorSys(const std::vector<std::string_view>& lines, DropFile& out, std::string& fault) {
  if (lines.size() < 31) {
    fault = "a DOOR.SYS has 31 or 52 lines, this one " + std::to_string(lines.size());
    return false;
  }
  Reader r{lines, fault};
  const std::string_view port = r.Text(1);
  // The size test comes first because the view has no terminating NUL and the comparison reads
  // three characters. What stands between COM and the colon is not examined.
  if (port.size() < 4 || strncasecmp(port.data(), "COM", 3) != 0 || port.back() != ':') {
    r.Fail(1, "port (COM0: for a local call)");
  }
  out.node = static_cast<int>(r.Num(4, "node number", kMaxInt));
  out.real_name = std::string(r.Text(10));
  int64_t seconds = 0;
  if (r.ok && !Seconds(lines[17], seconds)) r.Fail(18, "number of seconds");
  out.minutes_left = static_cast<int>(r.Num(19, "number of minutes", kMaxInt));
  const std::string_view graphics = r.Text(20);
  // strcasecmp needs a terminating NUL, which a view into the file does not have, so the word is
  // copied first.
  if (strcasecmp(std::string(graphics).c_str(), "GR") == 0) {
    out.emulation = Emulation::kAnsi;
  } else if (strcasecmp(std::string(graphics).c_str(), "NG") == 0 ||
             strcasecmp(std::string(graphics).c_str(), "7E") == 0) {
    out.emulation = Emulation::kAscii;
  } else {
    r.Fail(20, "graphics mode (GR, NG or 7E)");
  }
  out.rows = static_cast<int>(r.Num(21, "page length", 255));
  out.user_number = r.Num(26, "user number", std::numeric_limits<int64_t>::max() / 100);
  // The short form of 31 lines has no alias, and the long form may leave it blank; the real name
  // stands in for both.
  out.alias = lines.size() >= 36 && !r.Text(36).empty() ? std::string(r.Text(36)) : out.real_name;
  if (!r.ok) return false;
  // The seconds are the finer count where a board gives both.
  if (seconds > 0) out.minutes_left = Minutes(seconds);
  // The port names no handle: a door on standard input and output runs whatever it says.
  out.comm = CommType::kLocal;
  return true;
}

// CHAIN.TXT: 31 lines, a 32nd with the node.
bool ChainTxt(const std::vector<std::string_view>& lines, DropFile& out, std::string& fault) {
  if (lines.size() < 31) {
    fault = "a CHAIN.TXT has 31 or more lines, this one " + std::to_string(lines.size());
    return false;
  }
  Reader r{lines, fault};
  out.user_number = r.Num(1, "user number", std::numeric_limits<int64_t>::max() / 100);
  out.alias = std::string(r.Text(2));
  out.real_name = std::string(r.Text(3));
  out.columns = static_cast<int>(r.Num(9, "screen width", 255));
  out.rows = static_cast<int>(r.Num(10, "screen length", 255));
  const int64_t ansi = r.Num(14, "ANSI flag (0 or 1)", 1);
  int64_t seconds = 0;
  if (r.ok && !Seconds(lines[15], seconds)) r.Fail(16, "number of seconds");
  // The node is optional, so a missing or blank line leaves it at -1. Once something is written
  // there it must be a number, or the whole file is refused.
  if (lines.size() >= 32 && !Trimmed(lines[31]).empty()) {
    out.node = static_cast<int>(r.Num(32, "node number", kMaxInt));
  }
  if (!r.ok) return false;
  out.emulation = ansi == 1 ? Emulation::kAnsi : Emulation::kAscii;
  // This format has no second count to fall back on, so 0 seconds gives 0 minutes, unlike in
  // DoorSys.
  out.minutes_left = Minutes(seconds);
  out.comm = CommType::kLocal;
  return true;
}

// A path that ends in a slash gives an empty name, which matches none of the formats.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool NameIs(std::string_view name, const char* expected) {
  return strcasecmp(std::string(name).c_str(), expected) == 0;
}

}  // namespace

const char* DropFormatName(DropFormat format) {
  switch (format) {
    case DropFormat::kDoor32:
      return "DOOR32.SYS";
    case DropFormat::kDoorSys:
      return "DOOR.SYS";
    case DropFormat::kChainTxt:
      return "CHAIN.TXT";
  }
  return "";
}

bool ParseDropFile(std::string_view name, const uint8_t* bytes, size_t size, DropFile& out,
                   std::string& fault) {
  // Starts from the defaults, so a field that the format lacks reads as not given instead of
  // keeping a value from an earlier file.
  out = DropFile{};
  const std::string_view base = BaseName(name);
  bool (*parse)(const std::vector<std::string_view>&, DropFile&, std::string&) = nullptr;
  if (NameIs(base, "DOOR32.SYS")) {
    out.format = DropFormat::kDoor32;
    parse = Door32;
  } else if (NameIs(base, "DOOR.SYS")) {
    out.format = DropFormat::kDoorSys;
    parse = DoorSys;
  } else if (NameIs(base, "CHAIN.TXT")) {
    out.format = DropFormat::kChainTxt;
    parse = ChainTxt;
  } else {
    fault = "not a drop file: its name is none of DOOR32.SYS, DOOR.SYS and CHAIN.TXT";
    return false;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  // The C string comparisons in the parsers would stop at a NUL and take "GR" followed by one and
  // more text for plain "GR".
  if (text.find('\0') != std::string_view::npos) {
    fault = std::string("not a ") + DropFormatName(out.format) + ": it holds a NUL byte";
    return false;
  }
  const DropFormat format = out.format;
  if (!parse(Lines(text), out, fault)) {
    fault = std::string("not a ") + DropFormatName(format) + ": " + fault;
    out = DropFile{};
    return false;
  }
  out.format = format;
  return true;
}

// When the reading fails, out is left as it was; when the parsing fails, it is back at its
// defaults.
bool ReadDropFile(const std::string& path, DropFile& out, std::string& fault) {
  std::vector<uint8_t> bytes;
  if (!posix::ReadRegularFileOrFault(path, kMaxDropFileBytes, "a drop file", bytes, fault)) {
    return false;
  }
  return ParseDropFile(path, bytes.data(), bytes.size(), out, fault);
}

}  // namespace collect
