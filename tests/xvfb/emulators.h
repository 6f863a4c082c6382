// The terminal emulators the pixel tests run the program in, with the command line,
// the TERM and the own colours measured for each; the virtual display and its screenshots.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace xvfbtest {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend bool operator<(const Rgb& x, const Rgb& y) {
    return std::tie(x.r, x.g, x.b) < std::tie(y.r, y.g, y.b);
  }
};

struct Emulator {
  const char* name;
  const char* binary;
  // The command line; kScript in it stands for the shell script that runs the program.
  std::vector<std::string> argv;
  const char* term;       // what TERM the program sees
  const char* colorterm;  // COLORTERM, when the emulator sets it
  const char* window_class;
  Rgb own_red;  // the emulator's own ANSI red
  const char* case_name = "";
  // The program sees only TERM of the terminal's own variables, as over SSH: it must know
  // the terminal by its answers.
  bool only_term = false;
  // Installed by scripts/install-deps' terminals group only (scripts/test --terminals).
  bool heavy = false;
  // How far a glyph's core may stay from its colour: kitty and alacritty blend the
  // antialiased strokes so that a one-pixel stroke reaches only 94% of it.
  int glyph_rounding = 12;
};

// A font with the PC's line and block characters (Debian's fonts-dejavu-core).
inline constexpr char kFont[] = "DejaVu Sans Mono";
// Where an emulator's command line takes the script that runs the program.
inline constexpr char kScript[] = "<script>";

// The tool is on PATH.
bool OnPath(const std::string& tool);
// What a shell command writes on its standard output.
std::string Output(const std::string& cmd);

// A screenshot of the root window, read from xwd's format (24-bit true colour).
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Reads xwd's picture through netpbm's converter, which knows every visual xwd meets.
bool Capture(const std::string& display, Shot& shot);

// Xvfb on a display it picks itself; name is empty when it did not start.
struct Display {
  Display();
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  int pid = -1;
  std::string name;
};

// Writes dir/run.sh, the script a terminal runs: its shell's pid goes to dir/shell.pid (for
// TerminalReaper), then come before, the program run in dir, after, and a wait to be ended.
// False when the script could not be written.
bool WriteRunScript(const std::string& dir, const std::string& before, const std::string& after);

// A terminal emulator started on a display in a process group of its own, with LANG
// C.UTF-8 and the variables in env (a null value unsets one); what it writes goes to
// log_path. At the end of its scope it is ended with its group, and so is the group of
// the run script's shell when shell_pid_file names it: that shell leads a group of its
// own (its terminal's), so the program and the sleep end with it, and a multiplexer with
// its last window.
class Terminal {
 public:
  struct Setup {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, const char*>> env;
    std::string log_path;
    std::string shell_pid_file;
  };
  Terminal(const Display& display, Setup setup);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Waits up to seconds for a visible window of window_class and gives its id. An
  // emulator that ends before its window shows is started once more. Empty when no
  // window came, with why: whether the emulator ended, how, and the end of its log.
  std::string WaitForWindow(const std::string& window_class, int seconds, std::string& why);

 private:
  void Start();
  std::string display_;
  Setup setup_;
  pid_t pid_ = -1;
};

extern const Emulator kEmulators[];
extern const size_t kEmulatorCount;

}  // namespace xvfbtest
