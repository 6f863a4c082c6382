// The one place the process's signal handlers are installed and put back: each signal's
// earlier disposition is kept once, and given back only where ours is still the one
// installed (a library may have put its own over it meanwhile).
#pragma once

#include <signal.h>

namespace posix {

// Installs action for sig in one system call, keeping what was there. With keep_ignored,
// a signal the parent ignored stays ignored (nohup, a shell's background job). False
// when the signal keeps its earlier disposition.
bool InstallHandler(int sig, const struct sigaction& action, bool keep_ignored);
// Puts back what InstallHandler found for sig, where ours is still installed.
void RemoveHandler(int sig);

}  // namespace posix
