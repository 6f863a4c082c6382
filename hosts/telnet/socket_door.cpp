#include "hosts/telnet/socket_door.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/posix/process_end.h"
#include "hosts/posix/signal_handlers.h"
#include "hosts/telnet/relay.h"

namespace telnet {
namespace {

// How long the caller's telnet may take to say its window size before the door starts.
constexpr int kGreetMs = 1000;
// How long the door may take to end once its terminal closed or hung up, before it is
// ended; a door that lost its caller only has the listing left to write.
constexpr int kDoorEndMs = 10'000;

volatile sig_atomic_t g_door = 0;

// The board's signals are meant for the door: the relay passes them on and keeps relaying
// until the door has ended.
void PassOn(int sig) {
  const int saved = errno;
  if (g_door > 0) kill(static_cast<pid_t>(g_door), sig);
  errno = saved;
}

constexpr int kPassedOn[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "stormquill: telnet: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The door's terminal before the door takes it: no echo and no line editing of its own
// (the caller's keys reach the door as typed, the door echoes), no signal keys, no flow
// control; output as a telnet line wants it (LF as CR LF).
void SetLineModes(int slave) {
  termios t{};
  if (tcgetattr(slave, &t) != 0) return;
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &t);
}

// In the new process: the terminal becomes the door's controlling terminal (its hang-up
// and window size reach the door as signals), and nothing of the socket stays open.
void BecomeTheDoor(int socket, int slave) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  const bool errors_on_socket = SameFile(STDERR_FILENO, socket);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fd < STDERR_FILENO || errors_on_socket) dup2(slave, fd);
  }
  if (slave > STDERR_FILENO) close(slave);
  if (socket > STDERR_FILENO) close(socket);
}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The door's status, waited for at most kDoorEndMs before it is ended.
int AwaitDoor(pid_t door) {
  int status = 0;
  const int64_t deadline = NowMs() + kDoorEndMs;
  for (;;) {
    const pid_t got = waitpid(door, &status, WNOHANG);
    if (got == door) return status;
    if (got < 0 && errno != EINTR) return 0;
    if (NowMs() >= deadline) {
      kill(door, SIGKILL);
      while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
}

// Ends this process as the door ended: its exit status, or its signal.
[[noreturn]] void EndAsTheDoor(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
}

}  // namespace

void RunOnSocket(int socket, bool telnet) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Fail("no pseudo-terminal");
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // The descriptor's own flag, not the socket's: the board's copy keeps what it had.
  fcntl(socket, F_SETFD, FD_CLOEXEC);
  SetLineModes(slave);

  RelaySettings settings;
  settings.telnet = telnet;
  Relay relay(socket, master, settings);
  // A caller gone before the door began: nothing was shown, nothing is written.
  if (!relay.Greet(kGreetMs)) _exit(posix::kHangUpExit);

  std::fflush(nullptr);
  const pid_t door = fork();
  if (door < 0) Fail("cannot start the door");
  if (door == 0) {
    BecomeTheDoor(socket, slave);
    return;  // the relay's copy goes with this scope: its master closes here
  }
  close(slave);
  g_door = door;
  struct sigaction pass {};
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  for (int sig : kPassedOn) posix::InstallHandler(sig, pass, false);

  relay.Run();
  const int status = AwaitDoor(door);
  EndAsTheDoor(status);
}

}  // namespace telnet
