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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "app/program.h"
#include "hosts/terminal/colour_choice.h"
#include "hosts/terminal/terminal_host.h"
#include "platform/pc.h"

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

// The program in a thread of this process. Its clock is virtual: it passes only while the
// program waits in Poll, when the test lets it (Release), to the time the test sets.
class PtyProgram::InProcess final : public terminal::Clock {
 public:
  struct Ended {  // the ports' end, thrown out of the program
    int code;
  };
  struct Stopped {};  // thrown into a waiting program the test no longer wants

  explicit InProcess(const Launch& launch) : launch_(launch) {}
  ~InProcess() { Stop(); }

  void Start(const terminal::Ports& ports) {
    ports_ = ports;
    ports_.clock = this;
    ports_.whole_process = false;
    ports_.end = [](int code) { throw Ended{code}; };
    thread_ = std::thread([this] { Run(); });
  }

  int64_t NowUs() override { return now_.load(); }

  // The time of day runs on the same clock, from noon: the saver counts its idle seconds
  // and shows its clock in virtual time too.
  bool LocalTime(platform::TimeOfDay& t) override {
    constexpr int64_t kNoonCs = 12LL * 3600 * 100;
    int64_t cs = (kNoonCs + now_.load() / 10000) % (24LL * 3600 * 100);
    t.hundredths = static_cast<uint8_t>(cs % 100);
    t.second = static_cast<uint8_t>(cs / 100 % 60);
    t.minute = static_cast<uint8_t>(cs / 6000 % 60);
    t.hour = static_cast<uint8_t>(cs / 360000);
    return true;
  }

  int Poll(pollfd* fds, nfds_t count, int64_t timeout_us) override {
    int ready = ::poll(fds, count, 0);
    if (ready != 0 || timeout_us == 0) return ready;
    {
      std::unique_lock<std::mutex> lock(m_);
      if (stop_) throw Stopped{};
      deadline_ = timeout_us < 0 ? kNever : now_.load() + timeout_us;
      waiting_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !waiting_; });
      if (stop_) throw Stopped{};
    }
    return ::poll(fds, count, 0);
  }

  // The program waits until deadline, and writes nothing meanwhile.
  bool Waiting(int64_t& deadline) {
    std::lock_guard<std::mutex> lock(m_);
    deadline = deadline_;
    return waiting_;
  }
  // While it waits: the clock moves on to at_us (never back).
  void Advance(int64_t at_us) {
    if (at_us > now_.load()) now_.store(at_us);
  }
  // Lets the program go on from its wait.
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    waiting_ = false;
    cv_.notify_all();
  }
  // Waits a little for the program to wait or end.
  void AwaitTurn(int ms) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return waiting_ || done_; });
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(m_);
    return done_;
  }
  int Code() const { return code_; }
  // Ends a program still running (it ends at its next wait) and the thread.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      waiting_ = false;
      cv_.notify_all();
    }
    // A program writing into a full pipe goes on once it is read.
    char buf[8192];
    while (!Done()) {
      for (int fd : {drain_out_, drain_err_}) {
        if (fd >= 0 && read(fd, buf, sizeof buf) < 0 && errno != EAGAIN) continue;
      }
      AwaitTurn(1);
      std::lock_guard<std::mutex> lock(m_);
      waiting_ = false;
      cv_.notify_all();
    }
    thread_.join();
  }
  void DrainOnStop(int out, int err) {
    drain_out_ = out;
    drain_err_ = err;
  }

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  void Run() {
    int code = -1;
    try {
      platform::MachineConfig config;
      terminal::TerminalSettings settings;
      settings.ports = ports_;
      settings.idle_limit_us = launch_.idle_limit_us;
      settings.time_left_us = launch_.time_left_us;
      for (const std::string& arg : launch_.args) {
        if (arg == "--mono") {
          config.adapter = platform::Adapter::kMono;
        } else if (arg == "--verbose") {
          settings.verbose = true;
        } else if (arg.rfind("--colors=", 0) != 0 ||
                   !terminal::ParseColourChoice(arg.substr(9), settings.colours)) {
          ADD_FAILURE() << "not an option for a run in process: " << arg;
          throw Stopped{};
        }
      }
      auto host = terminal::MakeTerminalHost(settings);
      platform::PowerOn(*host, config);
      app::RunProgram(nullptr);
    } catch (const Ended& e) {
      code = e.code;
    } catch (const Stopped&) {
      platform::PowerOff();
    }
    std::lock_guard<std::mutex> lock(m_);
    code_ = code;
    done_ = true;
    waiting_ = false;
    cv_.notify_all();
  }

  Launch launch_;
  terminal::Ports ports_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<int64_t> now_{0};
  int64_t deadline_ = 0;
  bool waiting_ = false;
  bool stop_ = false;
  bool done_ = false;
  int code_ = -1;
  int drain_out_ = -1;
  int drain_err_ = -1;
};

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

void PtyProgram::StartInProcess(const Launch& launch) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(launch.cols);
  ws.ws_row = static_cast<unsigned short>(launch.rows);
  int in[2], out[2], err[2];
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0 || pipe2(in, O_CLOEXEC) != 0 ||
      pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no terminal or pipes for the program: " << std::strerror(errno);
    ended_ = true;
    return;
  }
  for (int fd : {master_, slave_}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Room for a frame and a long paste at once; the program's ends block as a terminal's.
  for (int fd : {in[1], out[1]}) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETFL, O_NONBLOCK);
  keys_fd_ = in[1];
  screen_fd_ = out[0];
  err_pipe_ = err[0];
  program_in_ = in[0];
  program_out_ = out[1];
  program_err_ = err[1];
  clearenv();
  for (const std::string& e : launch.env) {
    size_t eq = e.find('=');
    if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  if (!launch.cwd.empty()) {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(launch.cwd);
  }
  terminal::Ports ports;
  ports.in = program_in_;
  ports.out = program_out_;
  ports.err = program_err_;
  ports.modes = slave_;
  ports.size = slave_;
  in_process_ = std::make_unique<InProcess>(launch);
  in_process_->DrainOnStop(screen_fd_, err_pipe_);
  in_process_->Start(ports);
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

void PtyProgram::ReadOutput(int wait_ms) {
  pollfd fds[3];
  int* owners[3];
  int n = 0;
  for (int* fd : {&screen_fd_, &out_pipe_, &err_pipe_}) {
    if (*fd < 0 || (fd == &screen_fd_ && master_done_)) continue;
    fds[n] = {*fd, POLLIN, 0};
    owners[n++] = fd;
  }
  if (n == 0) {
    if (!in_process_) poll(nullptr, 0, wait_ms);
    return;
  }
  if (!delayed_.empty()) {
    int64_t due = (delayed_.front().first - NowUs() + 999) / 1000;
    if (due < wait_ms) wait_ms = static_cast<int>(std::max<int64_t>(due, 0));
  }
  poll(fds, static_cast<nfds_t>(n), wait_ms);
  SendDueAnswers();
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    char buf[8192];
    ssize_t got = read(*owners[i], buf, sizeof buf);
    if (got > 0) {
      std::string_view bytes(buf, static_cast<size_t>(got));
      if (owners[i] == &screen_fd_) {
        TakeScreenBytes(bytes);
      } else if (owners[i] == &out_pipe_) {
        stdout_.append(bytes);
      } else {
        stderr_.append(bytes);
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // EIO on the master: every holder of the terminal is gone. The master stays open
      // so that the modes the program left can still be read.
      if (owners[i] == &screen_fd_) {
        master_done_ = true;
      } else {
        CloseFd(*owners[i]);
      }
    }
  }
}

bool PtyProgram::Pump(int wait_ms) {
  if (!in_process_) {
    Reap(false);
    ReadOutput(wait_ms);
    Reap(false);
    return !(ended_ && OutputDone());
  }
  ReadOutput(0);
  if (ended_) {
    ReadOutput(wait_ms);
    return !OutputDone();
  }
  if (in_process_->Done()) {
    EndInProcess();
    return !OutputDone();
  }
  int64_t deadline = 0;
  if (!in_process_->Waiting(deadline)) {
    // It runs: its output is read meanwhile, so that it never waits on a full pipe.
    ReadOutput(1);
    in_process_->AwaitTurn(1);
    return true;
  }
  // It waits, and all it wrote is in the pipes by now.
  ReadOutput(0);
  int unread = 0;
  bool input = kicked_ || (ioctl(program_in_, FIONREAD, &unread) == 0 && unread > 0);
  kicked_ = false;
  if (!input) {
    int64_t at = deadline;
    if (!delayed_.empty()) at = std::min(at, delayed_.front().first);
    if (pause_until_ >= 0) at = std::min(at, pause_until_);
    if (at == std::numeric_limits<int64_t>::max()) {
      poll(nullptr, 0, std::min(wait_ms, 5));  // it waits for a key no one sends
      return true;
    }
    in_process_->Advance(at);
    SendDueAnswers();
  }
  in_process_->Release();
  in_process_->AwaitTurn(wait_ms);
  return true;
}

void PtyProgram::EndInProcess() {
  in_process_->Stop();
  ended_ = true;
  status_ = {in_process_->Code(), 0};
  for (int* fd : {&program_out_, &program_err_, &program_in_}) CloseFd(*fd);
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!OutputDone() && MsLeft(deadline) > 0) ReadOutput(1);
}

void PtyProgram::TakeScreenBytes(std::string_view raw) {
  std::string translated;
  if (in_process_) {
    // A pipe does not what the terminal's output processing does: new lines as CR LF.
    termios t{};
    if (tcgetattr(slave_, &t) == 0 && (t.c_oflag & OPOST) && (t.c_oflag & ONLCR)) {
      for (char c : raw) {
        if (c == '\n') translated += '\r';
        translated += c;
      }
      raw = translated;
    }
  }
  std::string_view bytes = raw;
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
    delayed_.emplace_back(NowUs() + int64_t{answer_delay_ms_} * 1000, std::move(replies));
    SendDueAnswers();
  }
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
  while (!delayed_.empty() && delayed_.front().first <= NowUs() && keys_fd_ >= 0) {
    const std::string& replies = delayed_.front().second;
    ssize_t sent = write(keys_fd_, replies.data(), replies.size());
    (void)sent;  // a few bytes into an empty input queue
    delayed_.erase(delayed_.begin());
  }
}

bool PtyProgram::OutputDone() const {
  return (screen_fd_ < 0 || master_done_) && out_pipe_ < 0 && err_pipe_ < 0;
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
