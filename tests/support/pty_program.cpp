#include "tests/support/pty_program.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace sqtest {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : left.count();
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::vector<std::string> DefaultEnvironment() {
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                                  "SDL_AUDIODRIVER=none"};
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

PtyProgram::PtyProgram(const Launch& launch)
    : screen_(launch.cols, launch.rows),
      answers_(launch.terminal_answers),
      answer_delay_ms_(launch.answer_delay_ms),
      window_ops_(launch.window_ops),
      no_alt_screen_(launch.no_alt_screen),
      screen_passthrough_(launch.screen_passthrough) {
  screen_.AnswerPaletteQueries(launch.answer_palette);
  std::vector<std::string> args = {launch.binary};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  if (!launch.limits.empty()) {
    // The limits hold for the program alone: the shell sets them and becomes it.
    std::string command = "ulimit " + launch.limits + " && exec \"$0\" \"$@\"";
    args.insert(args.begin(), {"/bin/sh", "-c", command});
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = launch.env;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (launch.stdout_pipe && pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  if (!launch.stderr_to_pty && pipe2(err, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(launch.cols);
  ws.ws_row = static_cast<unsigned short>(launch.rows);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    // The child starts with default signal handling whatever the test runner set.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};  // tests end programs with crash signals on purpose
    setrlimit(RLIMIT_CORE, &no_core);
    if (launch.stdin_null) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    if (out[1] >= 0) dup2(out[1], STDOUT_FILENO);
    if (err[1] >= 0) dup2(err[1], STDERR_FILENO);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
    if (launch.uid >= 0) {
      gid_t gid = static_cast<gid_t>(launch.uid);
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
          setuid(static_cast<uid_t>(launch.uid)) != 0) {
        _exit(125);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  CloseFd(out[1]);
  CloseFd(err[1]);
  out_pipe_ = out[0];
  err_pipe_ = err[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
    ended_ = true;
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProgram::~PtyProgram() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(master_);
  CloseFd(out_pipe_);
  CloseFd(err_pipe_);
}

void PtyProgram::Reap(bool block) {
  if (ended_ || pid_ <= 0) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  ended_ = true;
  if (WIFEXITED(st)) status_ = {WEXITSTATUS(st), 0};
  if (WIFSIGNALED(st)) status_ = {-1, WTERMSIG(st)};
}

bool PtyProgram::Pump(int wait_ms) {
  pollfd fds[3];
  int* owners[3];
  int n = 0;
  for (int* fd : {&master_, &out_pipe_, &err_pipe_}) {
    if (*fd < 0 || (fd == &master_ && master_done_)) continue;
    fds[n] = {*fd, POLLIN, 0};
    owners[n++] = fd;
  }
  if (n == 0) {
    Reap(false);
    if (!ended_) poll(nullptr, 0, wait_ms);
    Reap(false);
    return !ended_;
  }
  if (!delayed_.empty()) {
    int64_t due = MsLeft(delayed_.front().first);
    if (due < wait_ms) wait_ms = static_cast<int>(due);
  }
  poll(fds, static_cast<nfds_t>(n), wait_ms);
  SendDueAnswers();
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    char buf[8192];
    ssize_t got = read(*owners[i], buf, sizeof buf);
    if (got > 0) {
      std::string_view bytes(buf, static_cast<size_t>(got));
      if (owners[i] == &master_) {
        received_.append(bytes);
        std::string shown(bytes);
        if (screen_passthrough_) {
          // ESC P ESC ... ESC \ : the inner sequence, unwrapped.
          std::string all = dcs_held_ + shown;
          dcs_held_.clear();
          shown.clear();
          size_t pos = 0;
          for (;;) {
            size_t start = all.find("\x1bP\x1b", pos);
            if (start == std::string::npos) break;
            size_t end = all.find("\x1b\\", start + 3);
            shown.append(all, pos, start - pos);
            if (end == std::string::npos) {
              dcs_held_ = all.substr(start);
              pos = all.size();
              break;
            }
            shown.append(all, start + 2, end - start - 2);
            pos = end + 2;
          }
          if (pos < all.size()) shown.append(all, pos, std::string::npos);
        }
        if (no_alt_screen_) {
          for (const char* mode : {"\x1b[?1049h", "\x1b[?1049l"}) {
            for (size_t at; (at = shown.find(mode)) != std::string::npos;) shown.erase(at, 8);
          }
        }
        screen_.Feed(shown);
        if (window_ops_) TakeSizeRequests(bytes);
        // The terminal's answers to the program's queries go back as its input.
        std::string replies = screen_.TakeReplies();
        if (answers_ && !replies.empty()) {
          delayed_.emplace_back(Clock::now() + std::chrono::milliseconds(answer_delay_ms_),
                                std::move(replies));
          SendDueAnswers();
        }
      } else if (owners[i] == &out_pipe_) {
        stdout_.append(bytes);
      } else {
        stderr_.append(bytes);
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // EIO on the master: every holder of the terminal is gone. The master stays open
      // so that the modes the program left can still be read.
      if (owners[i] == &master_) {
        master_done_ = true;
      } else {
        CloseFd(*owners[i]);
      }
    }
  }
  Reap(false);
  return !(ended_ && OutputDone());
}

void PtyProgram::TakeSizeRequests(std::string_view bytes) {
  ops_held_.append(bytes);
  size_t at = 0;
  for (;;) {
    size_t start = ops_held_.find("\x1b[8;", at);
    if (start == std::string::npos) break;
    int rows = 0, cols = 0;
    size_t i = start + 3, semis = 0;  // at the first ";"
    for (; i < ops_held_.size(); ++i) {
      char c = ops_held_[i];
      if (c == ';' && semis < 2) {
        ++semis;
      } else if (c >= '0' && c <= '9' && semis >= 1) {
        int& v = semis == 1 ? rows : cols;
        v = v * 10 + (c - '0');
        if (v > 1000) break;
      } else {
        break;
      }
    }
    if (i == ops_held_.size()) {  // cut off: the rest comes with the next read
      at = start;
      ops_held_.erase(0, at);
      return;
    }
    if (ops_held_[i] == 't' && semis == 2 && rows > 0 && cols > 0) Resize(cols, rows);
    at = i;
  }
  size_t esc = ops_held_.rfind('\x1b');
  ops_held_.erase(0,
                  esc != std::string::npos && ops_held_.size() - esc < 12 ? esc : ops_held_.size());
}

void PtyProgram::SendDueAnswers() {
  while (!delayed_.empty() && MsLeft(delayed_.front().first) == 0 && master_ >= 0) {
    const std::string& replies = delayed_.front().second;
    ssize_t sent = write(master_, replies.data(), replies.size());
    (void)sent;  // a few bytes into an empty input queue
    delayed_.erase(delayed_.begin());
  }
}

bool PtyProgram::OutputDone() const {
  return (master_ < 0 || master_done_) && out_pipe_ < 0 && err_pipe_ < 0;
}

std::string PtyProgram::Describe() const {
  std::string s = "\nscreen:\n" + screen_.Dump();
  if (!stderr_.empty()) s += "stderr:\n" + stderr_ + "\n";
  if (ended_) {
    s += status_.signal ? "ended by signal " + std::to_string(status_.signal)
                        : "ended with code " + std::to_string(status_.code);
    s += "\n";
  }
  return s;
}

void PtyProgram::Send(std::string_view bytes) {
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (MsLeft(deadline) == 0) {
        ADD_FAILURE() << "the program does not read its input" << Describe();
        return;
      }
      Pump(10);  // it may be waiting for us to read its output
    } else {
      ADD_FAILURE() << "writing to the terminal failed: " << std::strerror(errno);
      return;
    }
  }
}

bool PtyProgram::WaitFor(const std::function<bool(const VtScreen&)>& done, std::string_view what,
                         int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done(screen_)) return true;
    int64_t left = MsLeft(deadline);
    if (left == 0) break;
    if (!Pump(static_cast<int>(left < 50 ? left : 50))) {
      if (done(screen_)) return true;
      break;
    }
  }
  ADD_FAILURE() << "gave up waiting for " << what << Describe();
  return false;
}

bool PtyProgram::WaitInputRead(int timeout_ms) {
  if (master_ < 0) return false;
  int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "cannot open the terminal's slave side";
    return false;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool read_all = false;
  while (!read_all) {
    int unread = 0;
    if (ioctl(slave, FIONREAD, &unread) == 0 && unread == 0) {
      read_all = true;
    } else if (MsLeft(deadline) == 0 || !Pump(5)) {
      break;
    }
  }
  close(slave);
  if (!read_all) ADD_FAILURE() << "the program did not read its input" << Describe();
  return read_all;
}

ExitStatus PtyProgram::WaitExit(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ended_) {
    int64_t left = MsLeft(deadline);
    if (left == 0) {
      ADD_FAILURE() << "the program did not end" << Describe();
      return {};
    }
    Pump(static_cast<int>(left < 50 ? left : 50));
  }
  // What it wrote last is still in the terminal.
  while (!OutputDone() && MsLeft(deadline) > 0) Pump(10);
  return status_;
}

void PtyProgram::Signal(int sig) {
  if (pid_ > 0 && !ended_) kill(pid_, sig);
}

void PtyProgram::Resize(int cols, int rows) {
  screen_.Resize(cols, rows);
  ResizeTerminalOnly(cols, rows);
}

void PtyProgram::ResizeTerminalOnly(int cols, int rows) {
  if (master_ < 0) return;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyProgram::CloseMaster() {
  CloseFd(master_);
}

void PtyProgram::WriteAsOther(std::string_view bytes) {
  if (master_ < 0) return;
  int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "cannot open the terminal's slave side";
    return;
  }
  while (!bytes.empty()) {
    ssize_t n = write(slave, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  close(slave);
}

void PtyProgram::FillOutput() {
  if (master_ < 0) return;
  int slave = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "cannot open the terminal's slave side";
    return;
  }
  const std::string block(4096, 'F');
  for (;;) {
    ssize_t n = write(slave, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  close(slave);
}

ExitStatus PtyProgram::WaitExitUnread(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ended_ && MsLeft(deadline) > 0) {
    Reap(false);
    if (!ended_) poll(nullptr, 0, 10);
  }
  if (!ended_) {
    ADD_FAILURE() << "the program did not end while its terminal took no output";
    return {};
  }
  return WaitExit(timeout_ms);
}

void PtyProgram::SetModes(const termios& modes) {
  if (master_ >= 0) tcsetattr(master_, TCSANOW, &modes);
}

termios PtyProgram::Modes() const {
  termios t{};
  if (master_ >= 0) tcgetattr(master_, &t);
  return t;
}

}  // namespace sqtest
