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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tests/support/pty_parts.h"

namespace sqtest {

void UseFastClock(int speed) {
  setenv("LD_PRELOAD", STORMQUILL_FAST_CLOCK, 1);
  setenv("SQTEST_CLOCK_SPEED", std::to_string(speed).c_str(), 1);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
}

Launch InProcessDoor(std::string binary, std::string cwd) {
  Launch l;
  l.binary = std::move(binary);
  l.cwd = std::move(cwd);
  l.in_process = true;
  l.door = true;
  return l;
}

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
      answers_(launch.terminal_answers && !launch.scripted),
      answer_delay_ms_(launch.answer_delay_ms),
      window_ops_(launch.window_ops),
      no_alt_screen_(launch.no_alt_screen),
      screen_passthrough_(launch.screen_passthrough),
      scripted_(launch.scripted),
      script_(launch.script) {
  screen_.AnswerPaletteQueries(launch.answer_palette);
  if (launch.in_process) {
    StartInProcess(launch);
    return;
  }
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
  if (launch.clock_speed > 1) {
    env.push_back("LD_PRELOAD=" STORMQUILL_FAST_CLOCK);
    env.push_back("SQTEST_CLOCK_SPEED=" + std::to_string(launch.clock_speed));
    // The sanitizers' runtime need not be the first library then.
    bool asan = false;
    for (auto& e : env) {
      if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
        e += ":verify_asan_link_order=0";
        asan = true;
      }
    }
    if (!asan) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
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
    // Only the three standard descriptors, whatever the test runner left open: a limit
    // on open files then leaves the program what the test means it to.
    if (close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    }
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
  screen_fd_ = master_;
  keys_fd_ = master_;
}

PtyProgram::~PtyProgram() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (in_process_) {
    in_process_->Stop();
    in_process_.reset();
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
  }
  for (int* fd : {&slave_, &program_in_, &program_out_, &program_err_}) CloseFd(*fd);
  if (keys_fd_ != master_) CloseFd(keys_fd_);
  if (screen_fd_ != master_) CloseFd(screen_fd_);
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

int64_t PtyProgram::NowUs() const {
  if (in_process_) return in_process_->NowUs();
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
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
  kicked_ = true;
  while (!bytes.empty() && keys_fd_ >= 0) {
    ssize_t n = write(keys_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (MsLeft(deadline) == 0) {
        ADD_FAILURE() << "the program does not read its input" << Describe();
        return;
      }
      Pump(10);  // it may be waiting for us to read its output
      kicked_ = true;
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

void PtyProgram::Pause(int ms) {
  if (!in_process_) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (MsLeft(until) > 0 && Pump(static_cast<int>(MsLeft(until)))) {
    }
    return;
  }
  pause_until_ = NowUs() + int64_t{ms} * 1000;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (NowUs() < pause_until_ && MsLeft(deadline) > 0 && Pump(10)) {
  }
  pause_until_ = -1;
}

bool PtyProgram::WaitInputRead(int timeout_ms) {
  if (in_process_) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int unread = 0;
      if (program_in_ < 0 || (ioctl(program_in_, FIONREAD, &unread) == 0 && unread == 0)) {
        return true;
      }
      if (MsLeft(deadline) == 0 || !Pump(5)) break;
    }
    ADD_FAILURE() << "the program did not read its input" << Describe();
    return false;
  }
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
  if (in_process_ && sig == SIGWINCH) {
    raise(SIGWINCH);  // the program's handler wakes its input loop
    kicked_ = true;
  } else if (in_process_) {
    ADD_FAILURE() << "a run in process takes no signal " << sig;
  }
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
  // In process no terminal signals the resize: the test does, as the terminal would.
  if (in_process_) Signal(SIGWINCH);
}

void PtyProgram::CloseMaster() {
  if (in_process_) {
    CloseFd(keys_fd_);  // its input ends, as a closed terminal's does
    kicked_ = true;
    return;
  }
  CloseFd(master_);
}

void PtyProgram::WriteAsOther(std::string_view bytes) {
  if (in_process_) {
    TakeScreenBytes(bytes);
    return;
  }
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
  if (in_process_) ADD_FAILURE() << "a run in process has no terminal queue to fill";
  if (master_ < 0 || in_process_) return;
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
  if (in_process_) return WaitExit(timeout_ms);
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
