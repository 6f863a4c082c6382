#include "hosts/posix/signal_handlers.h"

namespace posix {
namespace {

struct Installed {
  struct sigaction previous[NSIG] = {};
  struct sigaction ours[NSIG] = {};
  bool installed[NSIG] = {};
};
Installed s;

bool SameHandler(const struct sigaction& a, const struct sigaction& b) {
  if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) return false;
  return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction == b.sa_sigaction
                                   : a.sa_handler == b.sa_handler;
}

}  // namespace

bool InstallHandler(int sig, const struct sigaction& action, bool keep_ignored) {
  if (sig <= 0 || sig >= NSIG) return false;
  struct sigaction previous {};
  if (sigaction(sig, &action, &previous) != 0) return false;
  if (keep_ignored && previous.sa_handler == SIG_IGN && !(previous.sa_flags & SA_SIGINFO)) {
    sigaction(sig, &previous, nullptr);
    return false;
  }
  // A second install over our own keeps the disposition from before the first.
  if (!s.installed[sig]) s.previous[sig] = previous;
  s.ours[sig] = action;
  s.installed[sig] = true;
  return true;
}

void RemoveHandler(int sig) {
  if (sig <= 0 || sig >= NSIG || !s.installed[sig]) return;
  s.installed[sig] = false;
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return;
  if (SameHandler(current, s.ours[sig])) sigaction(sig, &s.previous[sig], nullptr);
}

}  // namespace posix
