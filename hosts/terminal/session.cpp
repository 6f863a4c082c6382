#include "hosts/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "hosts/posix/clock.h"
#include "hosts/posix/process_end.h"
#include "hosts/posix/signal_handlers.h"
#include "hosts/posix/write_all.h"
#include "hosts/terminal/farewell.h"

namespace terminal {

namespace {

// How long giving the terminal back may take when the terminal does not take output.
constexpr int64_t kGiveBackUs = 300'000;

// The keyboard as the program reads it best, whatever another program left on: on the
// alternate screen (whose kitty keyboard flags are its own) the legacy flags pushed,
// modifyOtherKeys and win32-input-mode off.
constexpr char kEnterScreen[] =
    "\x1b[?1049h\x1b[>0u\x1b[>4;0m\x1b[?9001l\x1b[?7l\x1b[?2004h\x1b[?25l";
// CAN first: it cancels a sequence a signal may have cut in half. The kitty flags popped
// back while still on the alternate screen; modifyOtherKeys to the terminal's own
// setting (a terminal that took that for an underline has it reset right after).
constexpr char kLeaveScreen[] =
    "\x18\x1b[?2026l\x1b[<u\x1b[>4m\x1b[0m\x1b(B\x1b[?25h\x1b[?2004l\x1b[?7h\x1b[?1049l";

// A door's caller has a BBS terminal, not an emulator with an alternate screen and
// keyboard modes: autowrap off and the cursor hidden, given back as they were by default.
constexpr char kEnterDoorScreen[] = "\x1b[0m\x1b[?7l\x1b[?25l";
constexpr char kLeaveDoorScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h";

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
  int64_t patience_us = -1;  // SetOutputPatience
  bool stalled = false;      // a write ran out of patience
  int err_now = -1;          // the same for a terminal stderr
  int saved_stderr = -1;     // the terminal's stderr while the screen is up
  // A pipe that holds what stderr says meanwhile (as much as it takes without
  // blocking), passed on when the screen goes.
  int held_read = -1;
  int held_write = -1;
  const char* restore_palette = "";  // gives the terminal its own 16 colours back
  const char* restore_cursor = "";   // and its cursor's shape
  char keypad_on[40] = "";           // the keypad mode the keys are read in (smkx)
  char keypad_off[40] = "";          // and back (rmkx)
  const char* key_mode_on = "";      // a caller's key mode (SetKeyMode)
  const char* key_mode_off = "";     // and back
  char size_grow[24] = "";           // asks a terminal smaller than the page to grow
  char size_back[24] = "";           // and gives it its old size back
  int size_cols = 0, size_rows = 0;  // while it still has the size asked for
  const char* enter_screen = kEnterScreen;
  const char* leave_screen = kLeaveScreen;
};
SessionState s;

// Writes what the terminal takes before the deadline. Unless told to keep it, output it
// has not taken yet is dropped first, so that the words that give it back get through.
// Safe in a handler.
void WriteBounded(int fd, const char* data, size_t size, int64_t deadline_us,
                  bool keep_untaken = false) {
  posix::WhenFull when_full;
  when_full.wait = true;
  when_full.deadline_us = deadline_us;
  when_full.drop_first = !keep_untaken;
  posix::WriteAll(fd, data, size, when_full);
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
  if (s.held_read < 0) return;
  int to = s.err_now >= 0 ? s.err_now : STDERR_FILENO;
  char chunk[1024];
  for (;;) {
    ssize_t n = read(s.held_read, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // What went out before, the words that gave the terminal back, stays.
    WriteBounded(to, chunk, static_cast<size_t>(n), deadline_us, true);
  }
}

// Safe in a signal handler, and bounded in time.
void LeaveScreen() {
  if (!s.active) return;
  s.active = 0;
  int64_t deadline = posix::MonotonicUs() + kGiveBackUs;
  int out = s.out_now >= 0 ? s.out_now : s.ports.out;
  WriteBounded(out, s.leave_screen, std::strlen(s.leave_screen), deadline);
  WriteBounded(out, s.key_mode_off, std::strlen(s.key_mode_off), deadline);
  WriteBounded(out, s.keypad_off, std::strlen(s.keypad_off), deadline);
  // The old size only while the terminal has the one asked for (ioctl is safe here).
  winsize ws{};
  if (ioctl(s.ports.size, TIOCGWINSZ, &ws) == 0 && ws.ws_col == s.size_cols &&
      ws.ws_row == s.size_rows) {
    WriteBounded(out, s.size_back, std::strlen(s.size_back), deadline);
  }
  WriteBounded(out, s.restore_palette, std::strlen(s.restore_palette), deadline);
  WriteBounded(out, s.restore_cursor, std::strlen(s.restore_cursor), deadline);
  tcsetattr(s.ports.modes, TCSANOW, &s.saved);
  if (s.saved_stderr >= 0) dup2(s.saved_stderr, STDERR_FILENO);
}

// The terminal back and what stderr said meanwhile after it: every end but the normal
// one, which prints the farewell in between.
void GiveBack() {
  LeaveScreen();
  PassOnHeldWords(posix::MonotonicUs() + kGiveBackUs);
}

// Where the terminal's output goes and how long a write may wait for it: as long as it
// takes, or with a patience the copy that never blocks until then.
int OutputFd(posix::WhenFull& wait) {
  wait.wait = true;
  if (s.patience_us < 0 || s.out_now < 0) return s.ports.out;
  wait.deadline_us = posix::MonotonicUs() + s.patience_us;
  return s.out_now;
}

// Once a write gave up, the line is taken for gone: the next ones give up at once.
bool WriteOut(const char* text, size_t size) {
  if (s.stalled) return false;
  posix::WhenFull wait;
  const int fd = OutputFd(wait);
  if (posix::WriteAll(fd, text, size, wait)) return true;
  s.stalled = wait.deadline_us >= 0;
  return false;
}

bool WriteOut(const char* text) {
  return WriteOut(text, std::strlen(text));
}

void EnterScreen() {
  s.active = 1;  // first: a signal from here on finds something to restore
  tcsetattr(s.ports.modes, TCSANOW, &s.raw);
  if (s.saved_stderr >= 0 && s.held_write >= 0) dup2(s.held_write, STDERR_FILENO);
  for (const char* text : std::initializer_list<const char*>{s.enter_screen, s.keypad_on,
                                                             s.key_mode_on, s.size_grow}) {
    WriteOut(text);
  }
}

void Wake(char why) {
  if (s.wake_write >= 0) {
    ssize_t n = write(s.wake_write, &why, 1);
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
  if (s.ports.whole_process) posix::InstallEndHandlers(GiveBack);
  struct sigaction sa {};
  sa.sa_handler = OnOtherSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kOtherSignals) posix::InstallHandler(sig, sa, false);
}

// Puts earlier handlers back, but only where ours is still the one installed.
void UninstallSignals() {
  if (s.ports.whole_process) posix::RemoveEndHandlers();
  for (int sig : kOtherSignals) posix::RemoveHandler(sig);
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
  if (s.ports.whole_process) std::exit(code);
  for (int* fd : {&s.wake_read, &s.wake_write, &s.out_now}) CloseFd(*fd);
  s.ports.end(code);
  std::abort();  // end never returns
}

}  // namespace

void SetKeypadMode(const std::string& on, const std::string& off) {
  if (s.active || on.size() >= sizeof s.keypad_on || off.size() >= sizeof s.keypad_off) return;
  std::memcpy(s.keypad_on, on.c_str(), on.size() + 1);
  std::memcpy(s.keypad_off, off.c_str(), off.size() + 1);
}

void SetWindowSize(const std::string& grow, const std::string& back, int cols, int rows) {
  if (s.active || grow.size() >= sizeof s.size_grow || back.size() >= sizeof s.size_back) return;
  std::memcpy(s.size_grow, grow.c_str(), grow.size() + 1);
  std::memcpy(s.size_back, back.c_str(), back.size() + 1);
  s.size_cols = cols;
  s.size_rows = rows;
}

void BeginSession(const Ports& ports) {
  s.ports = ports;
  s.restore_palette = "";  // until this session's host says how (an earlier one's is gone)
  s.restore_cursor = "";
  s.key_mode_on = s.key_mode_off = "";
  s.stalled = false;  // the patience is the host's, set before
  tcgetattr(s.ports.modes, &s.saved);
  s.raw = s.saved;
  s.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  s.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  s.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  s.raw.c_cflag |= CS8;
  s.raw.c_cc[VMIN] = 1;
  s.raw.c_cc[VTIME] = 0;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    s.wake_read = fds[0];
    s.wake_write = fds[1];
  }
  s.out_now = ReopenWithoutBlocking(s.ports.out);
  // Words on a terminal stderr would land in the middle of the screen: they are held
  // and passed on once the terminal is given back.
  if (s.ports.whole_process && isatty(STDERR_FILENO)) {
    int held[2];
    if (pipe2(held, O_CLOEXEC | O_NONBLOCK) == 0) {
      s.held_read = held[0];
      s.held_write = held[1];
      s.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      s.err_now = ReopenWithoutBlocking(STDERR_FILENO);
    }
  }
  InstallSignals();
  if (s.ports.whole_process) std::atexit(LeaveAtExit);
  EnterScreen();
}

const Ports& SessionPorts() {
  return s.ports;
}

bool SessionActive() {
  return s.active != 0;
}

void ResumeSession() {
  EnterScreen();
}

int WakeFd() {
  return s.wake_read;
}

Wakes TakeWakes() {
  Wakes wakes;
  char why[64];
  for (;;) {
    ssize_t n = read(s.wake_read, why, sizeof why);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (why[i] == 'W') wakes.resized = true;
      if (why[i] == 'C') wakes.resumed = true;
    }
  }
  return wakes;
}

bool WriteToTerminal(const std::string& bytes) {
  return WriteOut(bytes.data(), bytes.size());
}

void SetOutputPatience(int64_t us) {
  s.patience_us = us;
}

void WriteLastWords(const char* text) {
  WriteOut(text);
}

void UseDoorScreen(bool door) {
  s.enter_screen = door ? kEnterDoorScreen : kEnterScreen;
  s.leave_screen = door ? kLeaveDoorScreen : kLeaveScreen;
}

void SetKeyMode(const char* on, const char* off) {
  // The mode it was in left first; a signal at any point writes a way back that is right
  // or harmless.
  if (s.active) WriteOut(s.key_mode_off);
  s.key_mode_off = off;
  s.key_mode_on = on;
  if (s.active) WriteOut(on);
}

void SetPaletteRestore(const char* bytes) {
  s.restore_palette = bytes;
}

void SetCursorRestore(const char* bytes) {
  s.restore_cursor = bytes;
}

void EndSession(int code, const platform::Frame& final_screen, const PresenterOptions& options) {
  posix::HoldEndSignals();
  LeaveScreen();
  posix::ReleaseEndSignals();
  UninstallSignals();
  posix::WhenFull wait;
  const int out = OutputFd(wait);
  PrintFarewell(out, final_screen, options, wait);
  PassOnHeldWords(posix::MonotonicUs() + kGiveBackUs);
  if (s.ports.whole_process) {
    posix::PassOnMachineWords();
  } else {
    const char* words = platform::WordsForStderr();
    posix::WriteAll(s.ports.err, words, std::strlen(words));
  }
  Finish(code);
}

void RefuseSession(const std::string& line) {
  CloseSession();
  std::string text = line + "\n";
  posix::WriteAll(s.ports.err, text.data(), text.size());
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
  if (s.ports.whole_process) posix::EndNow(posix::kHangUpExit);
  CloseSession();
  platform::SettleFilesAtEnd();
  Finish(posix::kHangUpExit);
}

}  // namespace terminal
