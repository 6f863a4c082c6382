// Shared pieces of the robustness tests: small file systems to fill
// or freeze, the form in a pseudo-terminal, the listing file, and a process's use of
// memory and CPU.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vt_screen.h"

namespace robust {

namespace fs = std::filesystem;

// The fields' MaxLen, in the order of the listing's lines.
constexpr int kMaxLen[12] = {25, 25, 11, 4, 11, 4, 11, 4, 35, 35, 35, 30};

// The exit code when the listing cannot be created.
constexpr int kOpeningFailed = 3;

// signal(7)'s Term and Core signals a handler can catch, and a real-time one (sig 0:
// the second real-time signal, whose number is known only at run time).
struct NamedSignal {
  const char* name;
  int sig;
};
inline constexpr NamedSignal kEndingSignals[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},       {"QUIT", SIGQUIT},     {"ILL", SIGILL},
    {"TRAP", SIGTRAP}, {"ABRT", SIGABRT},     {"BUS", SIGBUS},       {"FPE", SIGFPE},
    {"USR1", SIGUSR1}, {"SEGV", SIGSEGV},     {"USR2", SIGUSR2},     {"PIPE", SIGPIPE},
    {"ALRM", SIGALRM}, {"TERM", SIGTERM},     {"STKFLT", SIGSTKFLT}, {"XCPU", SIGXCPU},
    {"XFSZ", SIGXFSZ}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},     {"IO", SIGIO},
    {"PWR", SIGPWR},   {"SYS", SIGSYS},       {"RTMIN1", 0},
};
inline int SignalNumber(const NamedSignal& n) {
  return n.sig != 0 ? n.sig : SIGRTMIN + 1;
}

// Key sequences as terminals send them.
inline const std::string kEsc = "\x1b";
inline const std::string kHome = "\x1b[H";
inline const std::string kUp = "\x1b[A";

// Limits for a program that is working, not measures of its speed.
constexpr int kEchoMs = 10000;
constexpr int kLongInputMs = 300000;

using sqtest::ScratchDir;

// A small tmpfs mounted on a fresh directory; needs root. Unmounted on destruction.
class SmallDisk {
 public:
  // Empty when it could not be mounted; why says what stood in the way.
  static std::unique_ptr<SmallDisk> Mount(const fs::path& at, size_t bytes, std::string& why);
  ~SmallDisk();
  const fs::path& Path() const { return path_; }
  // Writes a file that takes all the space left.
  bool Fill(const std::string& name);
  bool MakeReadOnly();

 private:
  explicit SmallDisk(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// The program run in the given directory: the binary, or the terminal host and the
// program in a thread of the test on a virtual clock (see Launch::in_process).
sqtest::Launch Program(const fs::path& cwd);
sqtest::Launch InProcess(const fs::path& cwd);
// Waits for the form with the cursor in its first field.
bool WaitForm(sqtest::PtyProgram& p);
// The logo shown, the form not yet: the start-up presentation.
bool LogoOnly(const sqtest::VtScreen& s);
// The form's title no longer in its full colour: the closing presentation's fade.
bool Dimming(const sqtest::VtScreen& s);
// Types the board name and "Sysop" into the first two fields, ends the form with ESC and
// waits for the end; Listing is what that leaves in the listing.
sqtest::ExitStatus FillAndEnd(sqtest::PtyProgram& p, const std::string& board);
std::string Listing(const std::string& board);
// The terminal is as the program found it: cooked modes, normal screen, cursor shown.
void ExpectRestored(const sqtest::PtyProgram& p);
// All of it given back, from what the program wrote last: as ExpectRestored, and the
// paste mode off, line wrapping on and the palette reset when it was changed.
void ExpectGivenBack(const sqtest::PtyProgram& p);
// Sends a long input in pieces, so that each piece has the harness's whole patience.
void SendLong(sqtest::PtyProgram& p, const std::string& bytes);
// Ends the form with ESC and returns the one listing left in the directory; the program
// ended with 0 and gave the terminal back.
std::string EndAndRead(sqtest::PtyProgram& p, const fs::path& dir);
// Ends a run with the form up in one of two ways: end 0 types name into the first field
// and Enter, then EndAndRead into listing; a signal number sends that signal and expects
// it to end the program with the terminal given back. A fatal failure when the cursor
// never reaches the second field.
void TypeAndEndOrSignal(sqtest::PtyProgram& p, const fs::path& dir, int end,
                        const std::string& name, std::string* listing = nullptr);
// Some row of the terminal holds the text.
bool Shows(const sqtest::VtScreen& s, const std::string& text);

// Everything a terminal shows: each cell's glyph and colours (a blank's background only),
// and the cursor.
struct Picture {
  std::vector<std::string> cells;
  int cursor_x = 0, cursor_y = 0;
  bool cursor_visible = false;
  friend bool operator==(const Picture&, const Picture&) = default;
};
Picture Snap(const sqtest::VtScreen& s);
// The rows where two pictures differ, for a failure message.
std::string Differences(const Picture& want, const Picture& got);

// Names in a directory, hidden ones included, sorted.
std::vector<std::string> Entries(const fs::path& dir);
std::string ReadAll(const fs::path& file);  // "(not a file)" for anything else
void WriteAll(const fs::path& file, const std::string& bytes);
// A listing's lines without their CR LF ends; a last line with no end is kept as it is.
std::vector<std::string> Lines(const std::string& bytes);
// The listing has twelve lines, each within its field's MaxLen.
void ExpectWithinLimits(const std::string& listing);

// A running process's resident memory in KiB and its CPU time in seconds.
long ResidentKb(pid_t pid);
double CpuSeconds(pid_t pid);
// CPU time of the ended children this process has waited for.
double ReapedChildrenCpuSeconds();

// The full path of a program on PATH, or empty.
std::string FindProgram(const std::string& name);
// The one child of a process (a program run under a tracer), or -1.
pid_t OnlyChild(pid_t pid);
// strace can hold a system call back: the listing's sync, to keep its temporary file there.
std::string Tracer();

}  // namespace robust
