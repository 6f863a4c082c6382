#include "hosts/terminal/session.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hosts/terminal/clock.h"
#include "hosts/terminal/farewell.h"
#include "hosts/terminal/write_all.h"

namespace terminal {

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
// The exit code when the terminal has gone away (as if ended by SIGHUP).
constexpr int kHangUpExit = 129;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?2004h\x1b[?25l";
// CAN first: it cancels a sequence a signal may have cut in half.
constexpr char kLeaveScreen[] =
    "\x18\x1b[?2026l\x1b[0m\x1b(B\x1b[0 q\x1b[?25h\x1b[?2004l\x1b[?7h\x1b[?1049l";

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kOtherSignals[] = {SIGWINCH, SIGCONT, SIGTSTP};

// What signal handlers need: plain data, set up before any handler is installed.
struct SessionState {
  termios saved{};
  termios raw{};
  volatile sig_atomic_t active = 0;  // the screen is up and the terminal raw
  int wake_read = -1;                // self-pipe: handlers write, the input loop reads
  int wake_write = -1;
  int saved_stderr = -1;  // the terminal's stderr while it points at /dev/null
  int null_fd = -1;
  const char* restore_palette = "";  // gives the terminal its own 16 colours back
  char keypad_on[40] = "";           // the keypad mode the keys are read in (smkx)
  char keypad_off[40] = "";          // and back (rmkx)
  char size_grow[24] = "";           // asks a terminal smaller than the page to grow
  char size_back[24] = "";           // and gives it its old size back
  struct sigaction previous[NSIG] = {};
  bool installed[NSIG] = {};
};
SessionState g;

// Safe in a signal handler.
void LeaveScreen() {
  if (!g.active) return;
  g.active = 0;
  WriteAll(kOut, kLeaveScreen, sizeof kLeaveScreen - 1, false);
  WriteAll(kOut, g.keypad_off, std::strlen(g.keypad_off), false);
  WriteAll(kOut, g.size_back, std::strlen(g.size_back), false);
  WriteAll(kOut, g.restore_palette, std::strlen(g.restore_palette), false);
  tcsetattr(kIn, TCSANOW, &g.saved);
  if (g.saved_stderr >= 0) dup2(g.saved_stderr, STDERR_FILENO);
}

void EnterScreen() {
  g.active = 1;  // first: a signal from here on finds something to restore
  tcsetattr(kIn, TCSANOW, &g.raw);
  if (g.saved_stderr >= 0 && g.null_fd >= 0) dup2(g.null_fd, STDERR_FILENO);
  WriteAll(kOut, kEnterScreen, sizeof kEnterScreen - 1, false);
  WriteAll(kOut, g.keypad_on, std::strlen(g.keypad_on), false);
  WriteAll(kOut, g.size_grow, std::strlen(g.size_grow), false);
}

void Wake(char why) {
  if (g.wake_write >= 0) {
    ssize_t n = write(g.wake_write, &why, 1);
    (void)n;  // a full pipe already holds a wake-up
  }
}

// A listing cut off half-way is not left behind under its temporary name.
void RemoveUnfinishedOutput() {
  if (const char* unfinished = platform::PendingOutputFile()) unlink(unfinished);
}

void OnFatalSignal(int sig) {
  LeaveScreen();
  RemoveUnfinishedOutput();
  RaiseDefault(sig);
}

void OnOtherSignal(int sig) {
  int saved_errno = errno;
  if (sig == SIGTSTP) {
    // Give the terminal back while stopped; SIGCONT brings the screen back.
    LeaveScreen();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    Wake('C');
  } else {
    Wake(sig == SIGCONT ? 'C' : 'W');
  }
  errno = saved_errno;
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct sigaction previous {};
  sigaction(sig, nullptr, &previous);
  // A termination signal the parent told us to ignore stays ignored.
  if (previous.sa_handler == SIG_IGN && handler == OnFatalSignal &&
      (sig == SIGHUP || sig == SIGINT || sig == SIGQUIT || sig == SIGTERM)) {
    return;
  }
  g.previous[sig] = previous;
  if (sigaction(sig, &sa, nullptr) == 0) g.installed[sig] = true;
}

void InstallSignals() {
  for (int sig : kFatalSignals) Install(sig, OnFatalSignal);
  for (int sig : kOtherSignals) Install(sig, OnOtherSignal);
}

// Puts earlier handlers back, but only where ours is still the one installed.
void UninstallSignals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g.installed[sig]) continue;
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler == OnFatalSignal || current.sa_handler == OnOtherSignal) {
      sigaction(sig, &g.previous[sig], nullptr);
    }
    g.installed[sig] = false;
  }
}

void LeaveAtExit() {
  LeaveScreen();
}

}  // namespace

void SetKeypadMode(const std::string& on, const std::string& off) {
  if (g.active || on.size() >= sizeof g.keypad_on || off.size() >= sizeof g.keypad_off) return;
  std::memcpy(g.keypad_on, on.c_str(), on.size() + 1);
  std::memcpy(g.keypad_off, off.c_str(), off.size() + 1);
}

void SetWindowSize(const std::string& grow, const std::string& back) {
  if (g.active || grow.size() >= sizeof g.size_grow || back.size() >= sizeof g.size_back) return;
  std::memcpy(g.size_grow, grow.c_str(), grow.size() + 1);
  std::memcpy(g.size_back, back.c_str(), back.size() + 1);
}

void BeginSession() {
  tcgetattr(kIn, &g.saved);
  g.raw = g.saved;
  g.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  g.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  g.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  g.raw.c_cflag |= CS8;
  g.raw.c_cc[VMIN] = 1;
  g.raw.c_cc[VTIME] = 0;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    g.wake_read = fds[0];
    g.wake_write = fds[1];
  }
  // Library chatter on a terminal stderr would land in the middle of the screen.
  if (isatty(STDERR_FILENO)) {
    g.null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (g.null_fd >= 0) g.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  InstallSignals();
  std::atexit(LeaveAtExit);
  EnterScreen();
}

bool SessionActive() {
  return g.active != 0;
}

void ResumeSession() {
  EnterScreen();
}

int WakeFd() {
  return g.wake_read;
}

Wakes TakeWakes() {
  Wakes wakes;
  char why[64];
  for (;;) {
    ssize_t n = read(g.wake_read, why, sizeof why);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (why[i] == 'W') wakes.resized = true;
      if (why[i] == 'C') wakes.resumed = true;
    }
  }
  return wakes;
}

bool WriteToTerminal(const std::string& bytes) {
  return WriteAll(kOut, bytes.data(), bytes.size(), true);
}

void SetPaletteRestore(const char* bytes) {
  g.restore_palette = bytes;
}

void EndSession(int code, const platform::Frame& final_screen, const PresenterOptions& options) {
  CloseSession();
  PrintFarewell(final_screen, options);
  std::exit(code);
}

void RefuseSession(const std::string& line) {
  CloseSession();
  std::string text = line + "\n";
  WriteAll(STDERR_FILENO, text.data(), text.size(), false);
  std::exit(2);
}

void CloseSession() {
  LeaveScreen();
  UninstallSignals();
}

void HangUpSession() {
  LeaveScreen();
  RemoveUnfinishedOutput();
  _exit(kHangUpExit);
}

}  // namespace terminal
