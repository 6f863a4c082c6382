// How a run ends from outside: a signal whose default action ends the process, or the
// host finding its terminal or window gone. Every real host ends these ways alike: the
// host gives back what it took (its give-back routine), the machine's files are settled
// (a listing cut off half-way removed, a listing promised after ESC written whole), and
// the process ends with the signal's own default action or the hang-up code.
//
// Process state, one set for the whole process: the installed handlers, the give-back
// routine, the alternate signal stack they run on, and the pending and promised files
// they settle (the machine's). This code belongs in the binary alone; a loaded module
// reaches it through the binary, never through a copy of its own.
#pragma once

namespace posix {

// The exit code when the terminal or the window has gone away (as if ended by SIGHUP).
constexpr int kHangUpExit = 129;

// Catches every signal whose default action ends the process (signal(7)'s Term and
// Core signals and the real-time ones) on an alternate stack, with all other signals
// held off: give_back (async-signal-safe, bounded in time) runs once, then the files are
// settled and the process ends by the first signal. Hang-up, interrupt, quit and
// terminate stay ignored where the parent ignored them. A file-size limit's own notice
// is not an end: the write it stops fails instead, as a write error.
void InstallEndHandlers(void (*give_back)());
// Puts the handlers found before back, where ours are still installed.
void RemoveEndHandlers();

// Holds the ending signals off, and lets them through again: a normal end that gives
// back the terminal is not cut short half-way; one that came meanwhile ends it after.
void HoldEndSignals();
void ReleaseEndSignals();

// A host's normal end, after its farewell: the machine's words for standard error.
void PassOnMachineWords();

// The host's own end when its terminal or window is gone: give-back, files, exit code.
[[noreturn]] void EndNow(int code);

// For a handler that has cleaned up: ends the process by the signal itself, with its
// default action, so the parent sees how it ended.
[[noreturn]] void RaiseDefault(int sig);

}  // namespace posix
