#include "tests/e2e/robust/robust_support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace robust {

std::unique_ptr<SmallDisk> SmallDisk::Mount(const fs::path& at, size_t bytes, std::string& why) {
  if (geteuid() != 0) {
    why = "mounting a small file system needs root";
    return nullptr;
  }
  std::error_code ec;
  fs::create_directories(at, ec);
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(at));
}

SmallDisk::~SmallDisk() {
  umount2(path_.c_str(), MNT_DETACH);
}

bool SmallDisk::Fill(const std::string& name) {
  int fd = open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string block(4096, 'x');
  bool full = false;
  while (!full) {
    ssize_t n = write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) full = errno == ENOSPC;
    if (n <= 0) break;
  }
  // Down to the last byte: partial pages are free space too.
  while (!full) {
    ssize_t n = write(fd, "x", 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) full = errno == ENOSPC;
    if (n <= 0) break;
  }
  close(fd);
  return full;
}

bool SmallDisk::MakeReadOnly() {
  return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
               nullptr) == 0;
}

sqtest::Launch Program(const fs::path& cwd) {
  sqtest::Launch l;
  l.binary = STORMQUILL_BINARY;
  l.cwd = cwd.string();
  l.clock_speed = 4;
  return l;
}

sqtest::Launch InProcess(const fs::path& cwd) {
  sqtest::Launch l = Program(cwd);
  l.in_process = true;
  l.clock_speed = 1;
  return l;
}

bool WaitForm(sqtest::PtyProgram& p) {
  return p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Your BBS Name :") != std::string::npos && s.CursorVisible() &&
               s.CursorX() == 20 && s.CursorY() == 12;
      },
      "the form");
}

bool LogoOnly(const sqtest::VtScreen& s) {
  return s.AltScreen() && !s.Row(2).empty() && s.Row(12).find("Your BBS Name") == std::string::npos;
}

bool Dimming(const sqtest::VtScreen& s) {
  constexpr sqtest::Rgb kLightCyan{85, 255, 255};  // the title's colour at full palette
  return s.Row(11).find("STORMQUILL BBS List") != std::string::npos &&
         !(s.Fg(15, 11) == kLightCyan);
}

sqtest::ExitStatus FillAndEnd(sqtest::PtyProgram& p, const std::string& board) {
  if (!WaitForm(p)) return {};
  p.Send(board + "\rSysop\r");
  p.WaitFor([](const sqtest::VtScreen& s) { return Cells(s, 20, 13, 5) == "Sysop"; },
            "field 2 stored");
  p.Send(kEsc);
  return p.WaitExit();
}

std::string Listing(const std::string& board) {
  std::string bytes = board + "\r\nSysop\r\n";
  for (int i = 3; i <= 12; ++i) bytes += "\r\n";
  return bytes;
}

void ExpectRestored(const sqtest::PtyProgram& p) {
  termios t = p.Modes();
  EXPECT_TRUE((t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG))
      << "terminal modes restored";
  EXPECT_FALSE(p.Screen().AltScreen()) << p.Screen().Dump();
  EXPECT_TRUE(p.Screen().CursorVisible());
  // The keypad back in the terminal's usual mode: cursor keys (DECCKM), the keypad, and a
  // caller's terminal out of doorway mode.
  const std::string& r = p.Received();
  for (auto [on, off] : {std::pair<const char*, const char*>{"\x1b[?1h", "\x1b[?1l"},
                         std::pair<const char*, const char*>{"\x1b=", "\x1b>"},
                         std::pair<const char*, const char*>{"\x1b[=255h", "\x1b[=255l"}}) {
    size_t set = r.rfind(on), reset = r.rfind(off);
    EXPECT_TRUE(set == std::string::npos || (reset != std::string::npos && reset > set))
        << "keypad mode " << (on + 1) << " left on";
  }
}

void ExpectGivenBack(const sqtest::PtyProgram& p) {
  ExpectRestored(p);
  const std::string& out = p.Received();
  // Each mode ends in its off (or on) form, if the program touched it at all.
  auto last_is = [&](const std::string& on, const std::string& off) {
    size_t a = out.rfind(on), b = out.rfind(off);
    return a == std::string::npos || (b != std::string::npos && b > a);
  };
  EXPECT_TRUE(last_is("\x1b[?2004h", "\x1b[?2004l")) << "bracketed paste off";
  EXPECT_TRUE(last_is("\x1b[?7l", "\x1b[?7h")) << "line wrapping on";
  if (p.Screen().SlotSets() > 0) {
    EXPECT_GT(p.Screen().SlotResets(), 0) << "palette reset";
  }
}

void SendLong(sqtest::PtyProgram& p, const std::string& bytes) {
  constexpr size_t kPiece = 16 * 1024;
  for (size_t at = 0; at < bytes.size() && !::testing::Test::HasFailure(); at += kPiece) {
    p.Send(std::string_view(bytes).substr(at, kPiece));
  }
}

std::string EndAndRead(sqtest::PtyProgram& p, const fs::path& dir) {
  p.Send(kEsc);
  sqtest::ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);
  ExpectRestored(p);
  std::vector<std::string> names = Entries(dir);
  EXPECT_EQ(names.size(), 1u) << "one listing and nothing else";
  return names.size() == 1 ? ReadAll(dir / names[0]) : "";
}

void TypeAndEndOrSignal(sqtest::PtyProgram& p, const fs::path& dir, int end,
                        const std::string& name, std::string* listing) {
  if (end != 0) {
    p.Signal(end);
    EXPECT_EQ(p.WaitExit().signal, end);
    ExpectRestored(p);
    return;
  }
  p.Send(name + "\r");
  ASSERT_TRUE(p.WaitFor([](const sqtest::VtScreen& v) { return v.CursorY() == 13; }, "next field"));
  std::string read = EndAndRead(p, dir);
  if (listing != nullptr) *listing = read;
}

bool Shows(const sqtest::VtScreen& s, const std::string& text) {
  for (int y = 1; y <= s.Rows(); ++y) {
    if (s.Row(y).find(text) != std::string::npos) return true;
  }
  return false;
}

Picture Snap(const sqtest::VtScreen& s) {
  Picture p;
  for (int y = 1; y <= s.Rows(); ++y) {
    std::ostringstream row;
    for (int x = 1; x <= s.Cols(); ++x) {
      sqtest::Rgb fg = s.Fg(x, y), bg = s.Bg(x, y);
      std::string glyph = s.Utf8(x, y);
      // As it looks: a cell in one colour is a blank of it, a lower (right) half block the
      // upper (left) one with the colours swapped.
      sqtest::Rgb one{};
      if (s.OneColour(x, y, one) || (!s.Blink(x, y) && fg == bg && (one = bg, true))) {
        glyph.assign(1, ' ');
        bg = one;
      } else if (!s.Blink(x, y) && (glyph == "\u2584" || glyph == "\u2590")) {
        glyph = glyph == "\u2584" ? "\u2580" : "\u258c";
        std::swap(fg, bg);
      }
      row << glyph << '{';
      // A blank's foreground cannot be seen, and the presenter does not keep it.
      if (glyph != " ") row << int(fg.r) << ',' << int(fg.g) << ',' << int(fg.b);
      row << '/' << int(bg.r) << ',' << int(bg.g) << ',' << int(bg.b) << '}';
    }
    p.cells.push_back(row.str());
  }
  p.cursor_x = s.CursorX();
  p.cursor_y = s.CursorY();
  p.cursor_visible = s.CursorVisible();
  return p;
}

std::string Differences(const Picture& want, const Picture& got) {
  std::ostringstream out;
  for (size_t y = 0; y < std::max(want.cells.size(), got.cells.size()); ++y) {
    std::string a = y < want.cells.size() ? want.cells[y] : "";
    std::string b = y < got.cells.size() ? got.cells[y] : "";
    if (a == b) continue;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    size_t from = a.rfind('}', at);
    from = from == std::string::npos ? 0 : from + 1;
    out << "row " << y + 1 << " differs: was " << a.substr(from, 40) << ", is "
        << b.substr(from, 40) << "\n";
  }
  if (want.cursor_x != got.cursor_x || want.cursor_y != got.cursor_y) {
    out << "cursor at (" << got.cursor_x << "," << got.cursor_y << "), was (" << want.cursor_x
        << "," << want.cursor_y << ")\n";
  }
  if (want.cursor_visible != got.cursor_visible) out << "cursor visibility differs\n";
  return out.str();
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return "(not a file)";
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.good()) ADD_FAILURE() << "cannot write " << file;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(pos));
      break;
    }
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

void ExpectWithinLimits(const std::string& listing) {
  std::vector<std::string> lines = Lines(listing);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(listing.substr(listing.size() - 2), "\r\n");
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), static_cast<size_t>(kMaxLen[i])) << "line " << i + 1;
  }
}

namespace {

// The fields of /proc/PID/stat after the command name.
std::vector<std::string> StatFields(pid_t pid) {
  std::string all = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = all.rfind(')');
  std::vector<std::string> fields;
  if (paren == std::string::npos) return fields;
  std::istringstream in(all.substr(paren + 1));
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

long ResidentKb(pid_t pid) {
  std::istringstream in(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double CpuSeconds(pid_t pid) {
  std::vector<std::string> f = StatFields(pid);
  // utime and stime are fields 14 and 15 of the whole line; 12 and 13 after the name.
  if (f.size() < 13) return -1;
  double ticks = std::strtod(f[11].c_str(), nullptr) + std::strtod(f[12].c_str(), nullptr);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ReapedChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

pid_t OnlyChild(pid_t pid) {
  std::string kids =
      ReadAll("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::istringstream in(kids);
  pid_t child = -1;
  in >> child;
  return in ? child : -1;
}

std::string Tracer() {
  static const std::string tracer = [] {
    std::string strace = FindProgram("strace");
    if (strace.empty()) return std::string();
    return std::system((strace + " -o /dev/null true >/dev/null 2>&1").c_str()) == 0 ? strace : "";
  }();
  return tracer;
}

}  // namespace robust
