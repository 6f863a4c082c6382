#include "platform/terminal/terminal_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/sdl_audio.h"
#include "platform/terminal/terminfo.h"

namespace terminal {

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
// How long a lone ESC waits for the rest of a sequence before it is the ESC key.
constexpr int64_t kEscWaitUs = 30'000;
// A paste that has been silent this long lost its end mark.
constexpr int64_t kPasteQuietUs = 1'000'000;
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
struct TerminalState {
  termios saved{};
  termios raw{};
  volatile sig_atomic_t active = 0;  // the screen is up and the terminal raw
  int wake_read = -1;                // self-pipe: handlers write, Pump reads
  int wake_write = -1;
  int saved_stderr = -1;  // the terminal's stderr while it points at /dev/null
  int null_fd = -1;
  struct sigaction previous[NSIG] = {};
  bool installed[NSIG] = {};
};
TerminalState g;

void WriteRaw(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(kOut, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Safe in a signal handler.
void LeaveScreen() {
  if (!g.active) return;
  g.active = 0;
  WriteRaw(kLeaveScreen, sizeof kLeaveScreen - 1);
  tcsetattr(kIn, TCSANOW, &g.saved);
  if (g.saved_stderr >= 0) dup2(g.saved_stderr, STDERR_FILENO);
}

// Also after a stop, when the shell may have changed the modes or the screen.
void EnterScreen() {
  g.active = 1;  // first: a signal from here on finds something to restore
  tcsetattr(kIn, TCSANOW, &g.raw);
  if (g.saved_stderr >= 0 && g.null_fd >= 0) dup2(g.null_fd, STDERR_FILENO);
  WriteRaw(kEnterScreen, sizeof kEnterScreen - 1);
}

void Wake(char why) {
  if (g.wake_write >= 0) {
    ssize_t n = write(g.wake_write, &why, 1);
    (void)n;  // a full pipe already holds a wake-up
  }
}

void OnFatalSignal(int sig) {
  LeaveScreen();
  // A listing cut off half-way is not left behind under its temporary name.
  if (const char* unfinished = platform::PendingOutputFile()) unlink(unfinished);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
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

bool Utf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

ColourDepth DetectDepth() {
  ColourEnvironment env;
  env.colorterm = std::getenv("COLORTERM");
  env.term_program = std::getenv("TERM_PROGRAM");
  env.tmux = std::getenv("TMUX");
  env.terminfo = ReadTerminfo(std::getenv("TERM"));
  return ChooseColourDepth(env);
}

int64_t Monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

class TerminalHost final : public platform::Host {
 public:
  TerminalHost()
      : utf8_(Utf8Locale()), depth_(DetectDepth()), presenter_(depth_, utf8_), reader_(utf8_) {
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
    ReadSize();
  }

  ~TerminalHost() override {
    LeaveScreen();
    UninstallSignals();
  }

  void Present(const platform::Frame& frame) override {
    if (!g.active) Resume();
    out_.clear();
    presenter_.Render(frame, out_);
    Write(out_);
  }

  void Pump(int64_t timeout_us) override {
    if (!PushPending()) return;  // keys went in: the machine has something to read
    bool can_read = platform::KeyBufferFree() > 0;
    int64_t now = Monotonic();
    if (reader_.Holding()) {
      int64_t left = esc_deadline_ - now;
      if (left < timeout_us) timeout_us = left < 0 ? 0 : left;
    }
    // Input held back by a full keyboard buffer is no silence.
    if (!can_read) last_input_us_ = now;
    if (reader_.InPaste()) {
      int64_t left = last_input_us_ + kPasteQuietUs - now;
      if (left < timeout_us) timeout_us = left < 0 ? 0 : left;
    }
    if (timeout_us < 0) timeout_us = 0;
    pollfd fds[2] = {{kIn, static_cast<short>(can_read ? POLLIN : 0), 0}, {g.wake_read, POLLIN, 0}};
    timespec ts{static_cast<time_t>(timeout_us / 1'000'000),
                static_cast<long>((timeout_us % 1'000'000) * 1000)};
    int ready = ppoll(fds, g.wake_read >= 0 ? 2 : 1, &ts, nullptr);
    if (ready < 0) return;  // a signal: its wake-up is read next time
    if (ready > 0 && (fds[1].revents & POLLIN)) HandleWake();

    bool got_bytes = false;
    if (fds[0].revents & POLLIN) {
      uint8_t buf[4096];
      size_t want = platform::KeyBufferFree();
      if (want > sizeof buf) want = sizeof buf;
      if (want == 0) want = 1;
      ssize_t n = read(kIn, buf, want);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) HangUp();
      if (n > 0) {
        got_bytes = true;
        last_input_us_ = Monotonic();
        keys_.clear();
        reader_.Feed(buf, static_cast<size_t>(n), keys_);
        Queue();
        if (reader_.Holding()) esc_deadline_ = Monotonic() + kEscWaitUs;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      HangUp();
    }
    if (!got_bytes && reader_.InPaste() && Monotonic() - last_input_us_ >= kPasteQuietUs) {
      reader_.EndPaste();
    }
    if (!got_bytes && reader_.Holding() && Monotonic() >= esc_deadline_) {
      keys_.clear();
      reader_.Expire(keys_);
      Queue();
    }
  }

  int64_t NowUs() override { return Monotonic(); }

  platform::TimeOfDay LocalTime() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The saver reads the clock on every poll: convert to local time once a second.
    if (ts.tv_sec != local_second_) {
      local_second_ = ts.tv_sec;
      localtime_r(&ts.tv_sec, &local_);
    }
    platform::TimeOfDay t;
    t.hour = static_cast<uint8_t>(local_.tm_hour);
    t.minute = static_cast<uint8_t>(local_.tm_min);
    t.second = static_cast<uint8_t>(local_.tm_sec > 59 ? 59 : local_.tm_sec);
    t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10'000'000);
    return t;
  }

  void Bell() override {
    if (g.active) Write("\a");
  }

  platform::AudioSink* Audio() override {
    if (!audio_tried_) {
      audio_tried_ = true;
      audio_ = MakeSdlAudioSink();
    }
    return audio_.get();
  }

  [[noreturn]] void Exit(int code, const platform::Frame& final_screen) override {
    audio_.reset();
    LeaveScreen();
    UninstallSignals();
    std::string out;
    RenderFinalScreen(final_screen, depth_, utf8_, out);
    WriteRaw(out.data(), out.size());
    std::exit(code);
  }

 private:
  // Pushes held keys into the machine's buffer; false when some went in.
  bool PushPending() {
    if (pending_.empty()) return true;
    bool pushed = false;
    while (!pending_.empty() && platform::PushKey(pending_.front().ch, pending_.front().scan)) {
      pending_.pop_front();
      pushed = true;
    }
    return !pushed;
  }

  void Queue() {
    for (const Key& k : keys_) pending_.push_back(k);
    PushPending();
  }

  void HandleWake() {
    char why[64];
    bool resize = false, resume = false;
    for (;;) {
      ssize_t n = read(g.wake_read, why, sizeof why);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (why[i] == 'W') resize = true;
        if (why[i] == 'C') resume = true;
      }
    }
    if (resume) {
      Resume();
    } else if (resize) {
      ReadSize();
      out_.clear();
      presenter_.Repaint(out_);
      Write(out_);
    }
  }

  // Back from a stop: raw mode again (the shell may have changed it) and a full repaint.
  void Resume() {
    EnterScreen();
    ReadSize();
    presenter_.Invalidate();
    out_.clear();
    presenter_.Repaint(out_);
    Write(out_);
  }

  void ReadSize() {
    winsize ws{};
    if (ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      presenter_.SetSize(ws.ws_col, ws.ws_row);
    }
  }

  void Write(const std::string& bytes) {
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
      ssize_t n = write(kOut, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{kOut, POLLOUT, 0};
        poll(&p, 1, 100);  // someone else made the terminal non-blocking
      } else {
        HangUp();
      }
    }
  }

  // The terminal is gone: give back what can be given back and end at once.
  [[noreturn]] void HangUp() {
    audio_.reset();
    LeaveScreen();
    if (const char* unfinished = platform::PendingOutputFile()) unlink(unfinished);
    _exit(kHangUpExit);
  }

  bool utf8_;
  ColourDepth depth_;
  Presenter presenter_;
  KeyReader reader_;
  std::vector<Key> keys_;
  std::deque<Key> pending_;
  std::string out_;
  int64_t esc_deadline_ = 0;
  int64_t last_input_us_ = 0;  // when input bytes last came
  bool audio_tried_ = false;
  std::unique_ptr<platform::AudioSink> audio_;
  time_t local_second_ = -1;  // the second local_ was converted for
  tm local_{};
};

}  // namespace

std::unique_ptr<platform::Host> MakeTerminalHost() {
  return std::make_unique<TerminalHost>();
}

}  // namespace terminal
