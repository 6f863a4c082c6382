// The terminal session: raw mode, the alternate screen and the signal handlers that give
// the terminal back on every way out, and the farewell print at the end.
#pragma once

#include <string>

#include "hosts/terminal/presenter.h"
#include "platform/host.h"

namespace terminal {

// Takes the terminal on standard input and output: raw mode, the alternate screen, a
// terminal stderr silenced, handlers for the fatal, stop and resize signals.
void BeginSession();
// The screen is up and the terminal raw; false after a stop until ResumeSession.
bool SessionActive();
// Raw mode and the alternate screen again (the shell may have changed them while stopped).
void ResumeSession();

// The read end of the self-pipe the signal handlers wake the input loop through.
int WakeFd();
struct Wakes {
  bool resized = false;
  bool resumed = false;
};
// Empties the self-pipe and says what woke it.
Wakes TakeWakes();

// Writes bytes to the terminal; false when the terminal is gone.
bool WriteToTerminal(const std::string& bytes);

// The normal end: the terminal back as it was, the final screen printed below the
// shell's prompt, the process ended with code.
[[noreturn]] void EndSession(int code, const platform::Frame& final_screen, ColourDepth depth,
                             bool utf8);
// The terminal back as it was and our signal handlers removed, without ending.
void CloseSession();
// The terminal is gone: gives back what can be given back and ends at once.
[[noreturn]] void HangUpSession();

}  // namespace terminal
