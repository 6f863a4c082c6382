#include "hosts/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/posix/clock.h"
#include "hosts/posix/process_end.h"
#include "hosts/terminal/farewell.h"
#include "hosts/terminal/write_all.h"

namespace terminal {

namespace {

// How long giving the terminal back may take when the terminal does not take output.
constexpr int64_t kGiveBackUs = 300'000;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?2004h\x1b[?25l";
// CAN first: it cancels a sequence a signal may have cut in half.
constexpr char kLeaveScreen[] =
    "\x18\x1b[?2026l\x1b[0m\x1b(B\x1b[0 q\x1b[?25h\x1b[?2004l\x1b[?7h\x1b[?1049l";

constexpr int kOtherSignals[] = {SIGWINCH, SIGCONT, SIGTSTP};

// What signal handlers need: plain data, set up before any handler is installed.
struct SessionState {
  Ports ports;
  termios saved{};
  termios raw{};
  volatile sig_atomic_t active = 0;  // the screen is up and the terminal raw
  int wake_read = -1;                // self-pipe: handlers write, the input loop reads
  int wake_write = -1;
  // The terminal opened again without blocking: giving it back never waits on it.
  int out_now = -1;
  int err_now = -1;       // the same for a terminal stderr
  int saved_stderr = -1;  // the terminal's stderr while the screen is up
  // A pipe that holds what stderr says meanwhile (as much as it takes without
  // blocking), passed on when the screen goes.
  int held_read = -1;
  int held_write = -1;
  const char* restore_palette = "";  // gives the terminal its own 16 colours back
  char keypad_on[40] = "";           // the keypad mode the keys are read in (smkx)
  char keypad_off[40] = "";          // and back (rmkx)
  char size_grow[24] = "";           // asks a terminal smaller than the page to grow
  char size_back[24] = "";           // and gives it its old size back
  struct sigaction previous[NSIG] = {};
  bool installed[NSIG] = {};
};
SessionState g;

// Writes what the terminal takes before the deadline. Output it has not taken yet is
// dropped first, so that the words that give it back get through. Safe in a handler.
void WriteBounded(int fd, const char* data, size_t size, int64_t deadline_us) {
  bool dropped = false;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;
    if (!dropped) {
      tcflush(fd, TCOFLUSH);
      dropped = true;
      continue;
    }
    int64_t left = deadline_us - posix::MonotonicUs();
    if (left <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>((left + 999) / 1000));
  }
}

// The terminal at fd once more, as a file of its own that never blocks.
int ReopenWithoutBlocking(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int again = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (again < 0) {
    const char* name = ttyname(fd);
    if (name != nullptr) again = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  return again;
}

// Passes on what standard error said while the screen was up. Safe in a handler.
void PassOnHeldWords(int64_t deadline_us) {
  if (g.held_read < 0) return;
  int to = g.err_now >= 0 ? g.err_now : STDERR_FILENO;
  char chunk[1024];
  for (;;) {
    ssize_t n = read(g.held_read, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    WriteBounded(to, chunk, static_cast<size_t>(n), deadline_us);
  }
}

// Safe in a signal handler, and bounded in time.
void LeaveScreen() {
  if (!g.active) return;
  g.active = 0;
  int64_t deadline = posix::MonotonicUs() + kGiveBackUs;
  int out = g.out_now >= 0 ? g.out_now : g.ports.out;
  WriteBounded(out, kLeaveScreen, sizeof kLeaveScreen - 1, deadline);
  WriteBounded(out, g.keypad_off, std::strlen(g.keypad_off), deadline);
  WriteBounded(out, g.size_back, std::strlen(g.size_back), deadline);
  WriteBounded(out, g.restore_palette, std::strlen(g.restore_palette), deadline);
  tcsetattr(g.ports.modes, TCSANOW, &g.saved);
  if (g.saved_stderr >= 0) dup2(g.saved_stderr, STDERR_FILENO);
}

// The terminal back and what stderr said meanwhile after it: every end but the normal
// one, which prints the farewell in between.
void GiveBack() {
  LeaveScreen();
  PassOnHeldWords(posix::MonotonicUs() + kGiveBackUs);
}

void EnterScreen() {
  g.active = 1;  // first: a signal from here on finds something to restore
  tcsetattr(g.ports.modes, TCSANOW, &g.raw);
  if (g.saved_stderr >= 0 && g.held_write >= 0) dup2(g.held_write, STDERR_FILENO);
  WriteAll(g.ports.out, kEnterScreen, sizeof kEnterScreen - 1, false);
  WriteAll(g.ports.out, g.keypad_on, std::strlen(g.keypad_on), false);
  WriteAll(g.ports.out, g.size_grow, std::strlen(g.size_grow), false);
}

void Wake(char why) {
  if (g.wake_write >= 0) {
    ssize_t n = write(g.wake_write, &why, 1);
    (void)n;  // a full pipe already holds a wake-up
  }
}

void OnOtherSignal(int sig) {
  int saved_errno = errno;
  if (sig == SIGTSTP) {
    // Give the terminal back while stopped; SIGCONT brings the screen back.
    GiveBack();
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

void InstallSignals() {
  if (g.ports.whole_process) posix::InstallEndHandlers(GiveBack);
  for (int sig : kOtherSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnOtherSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction previous {};
    sigaction(sig, nullptr, &previous);
    g.previous[sig] = previous;
    if (sigaction(sig, &sa, nullptr) == 0) g.installed[sig] = true;
  }
}

// Puts earlier handlers back, but only where ours is still the one installed.
void UninstallSignals() {
  if (g.ports.whole_process) posix::RemoveEndHandlers();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g.installed[sig]) continue;
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler == OnOtherSignal) sigaction(sig, &g.previous[sig], nullptr);
    g.installed[sig] = false;
  }
}

void LeaveAtExit() {
  GiveBack();
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The end of a run: the process's, or the test's run inside its own thread.
[[noreturn]] void Finish(int code) {
  if (g.ports.whole_process) std::exit(code);
  for (int* fd : {&g.wake_read, &g.wake_write, &g.out_now}) CloseFd(*fd);
  g.ports.end(code);
  std::abort();  // end never returns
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

void BeginSession(const Ports& ports) {
  g.ports = ports;
  tcgetattr(g.ports.modes, &g.saved);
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
  g.out_now = ReopenWithoutBlocking(g.ports.out);
  // Words on a terminal stderr would land in the middle of the screen: they are held
  // and passed on once the terminal is given back.
  if (g.ports.whole_process && isatty(STDERR_FILENO)) {
    int held[2];
    if (pipe2(held, O_CLOEXEC | O_NONBLOCK) == 0) {
      g.held_read = held[0];
      g.held_write = held[1];
      g.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      g.err_now = ReopenWithoutBlocking(STDERR_FILENO);
    }
  }
  InstallSignals();
  if (g.ports.whole_process) std::atexit(LeaveAtExit);
  EnterScreen();
}

const Ports& SessionPorts() {
  return g.ports;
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
  return WriteAll(g.ports.out, bytes.data(), bytes.size(), true);
}

void SetPaletteRestore(const char* bytes) {
  g.restore_palette = bytes;
}

void EndSession(int code, const platform::Frame& final_screen, const PresenterOptions& options) {
  posix::HoldEndSignals();
  LeaveScreen();
  posix::ReleaseEndSignals();
  UninstallSignals();
  PrintFarewell(g.ports.out, final_screen, options);
  PassOnHeldWords(posix::MonotonicUs() + kGiveBackUs);
  if (g.ports.whole_process) {
    posix::PassOnMachineWords();
  } else {
    const char* words = platform::WordsForStderr();
    WriteAll(g.ports.err, words, std::strlen(words), false);
  }
  Finish(code);
}

void RefuseSession(const std::string& line) {
  CloseSession();
  std::string text = line + "\n";
  WriteAll(g.ports.err, text.data(), text.size(), false);
  Finish(2);
}

void CloseSession() {
  // A signal now waits until the terminal is back, then ends the run as always.
  posix::HoldEndSignals();
  GiveBack();
  posix::ReleaseEndSignals();
  UninstallSignals();
}

void HangUpSession() {
  if (g.ports.whole_process) posix::EndNow(posix::kHangUpExit);
  CloseSession();
  platform::SettleFilesAtEnd();
  Finish(posix::kHangUpExit);
}

}  // namespace terminal
