#include "hosts/posix/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "hosts/posix/signal_handlers.h"
#include "hosts/posix/write_all.h"
#include "platform/host.h"

namespace posix {
namespace {

// signal(7)'s signals whose default action is to end the process (Term) or to end it
// with a core dump (Core), all of which a handler can catch.
constexpr int kStandardEnding[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};
// Ignored by the parent, these stay ignored (nohup, a shell's background job).
constexpr int kKeptIgnored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Large enough for the give-back and the files even after a stack overflow.
constexpr size_t kAltStackBytes = 64 * 1024;
alignas(16) char alt_stack[kAltStackBytes];

struct EndState {
  void (*give_back)() = nullptr;
  std::atomic<bool> ending{false};
};
EndState s;

bool KeptIgnored(int sig) {
  for (int kept : kKeptIgnored) {
    if (kept == sig) return true;
  }
  return false;
}

template <typename Each>
void ForEachEndingSignal(Each each) {
  for (int sig : kStandardEnding) each(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

void EndingSet(sigset_t& set) {
  sigemptyset(&set);
  ForEachEndingSignal([&](int sig) { sigaddset(&set, sig); });
}

// Once per process: a second end (another thread, or a fault in the give-back) waits
// for the first to finish.
[[noreturn]] void Finish(bool by_signal, int value) {
  if (s.ending.exchange(true)) {
    for (;;) pause();
  }
  if (s.give_back != nullptr) s.give_back();
  platform::SettleFilesAtEnd();
  if (by_signal) RaiseDefault(value);
  _exit(value);
}

void OnEndingSignal(int sig, siginfo_t* info, void*) {
  // The kernel's notice that a write went past the file-size limit comes from this
  // process itself; the write fails with EFBIG and is reported as a write error.
  if (sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) {
    return;
  }
  Finish(true, sig);
}

void TakeAltStack() {
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
}

}  // namespace

void InstallEndHandlers(void (*give_back)()) {
  s.give_back = give_back;
  TakeAltStack();
  struct sigaction sa {};
  sa.sa_sigaction = OnEndingSignal;
  sigfillset(&sa.sa_mask);  // nothing cuts the give-back short
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  ForEachEndingSignal([&](int sig) { InstallHandler(sig, sa, KeptIgnored(sig)); });
}

void RemoveEndHandlers() {
  ForEachEndingSignal(RemoveHandler);
  s.give_back = nullptr;
}

void HoldEndSignals() {
  sigset_t set;
  EndingSet(set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseEndSignals() {
  sigset_t set;
  EndingSet(set);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void PassOnMachineWords() {
  const char* words = platform::WordsForStderr();
  size_t size = 0;
  while (words[size] != 0) ++size;
  WriteAll(STDERR_FILENO, words, size);
}

void EndNow(int code) {
  HoldEndSignals();
  Finish(false, code);
}

void RaiseDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // the default action of every signal taken here ends the process
}

}  // namespace posix
