// The terminal session: raw mode, the alternate screen and the signal handlers that give
// the terminal back on every way out, and the farewell print at the end.
#pragma once

#include <string>

#include "hosts/terminal/output_options.h"
#include "hosts/terminal/ports.h"
#include "platform/host.h"

namespace terminal {

// The keypad mode the terminal's keys are read in, and the way back from it: written with
// the alternate screen and its restore from the next BeginSession or ResumeSession on.
// Strings longer than a short escape sequence are ignored.
void SetKeypadMode(const std::string& on, const std::string& off);
// Likewise for the terminal's size: a request to grow (XTWINOPS) to cols x rows, and its
// old size back, given only while the terminal still has the size asked for (a window the
// user resized meanwhile keeps the user's size).
void SetWindowSize(const std::string& grow, const std::string& back, int cols, int rows);

// With door, a door's screen from the next BeginSession on: what a BBS terminal takes
// (autowrap off, the cursor hidden), no alternate screen or keyboard modes of an emulator.
void UseDoorScreen(bool door);

// A key mode of the caller's terminal (a door's doorway mode): on now and after every stop,
// off on every way out, before the terminal's other modes come back. Constant texts:
// signal handlers write them.
void SetKeyMode(const char* on, const char* off);

// Takes the terminal of the ports: raw mode, the alternate screen, and for the process's
// own terminal a terminal stderr silenced and handlers for the fatal signals; handlers
// for the stop and resize signals always.
void BeginSession(const Ports& ports);
// The ports of the session begun last.
const Ports& SessionPorts();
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

// What gives the terminal its own colours back, written on every way out from now on
// (a constant text: signal handlers write it).
void SetPaletteRestore(const char* bytes);
// Likewise for the cursor's shape (nothing while the shape was never changed).
void SetCursorRestore(const char* bytes);

// Writes bytes to the terminal; false when the terminal is gone, or did not take them
// within the patience set.
bool WriteToTerminal(const std::string& bytes);
// A door's caller may stop reading while the line stays up: from now on a write the
// terminal has not taken within us gives up, and so do the farewell and the last words
// (-1, the start: a write waits as long as it takes).
void SetOutputPatience(int64_t us);
// After CloseSession: a last line for the caller, within the patience.
void WriteLastWords(const char* text);

// The normal end: the terminal back as it was, the final screen printed below the
// shell's prompt, the run ended with code (the process, or the ports' end).
[[noreturn]] void EndSession(int code, const platform::Frame& final_screen,
                             const PresenterOptions& options);
// Before the first frame: the terminal back as it was, one line on stderr, exit code 2.
[[noreturn]] void RefuseSession(const std::string& line);
// The terminal back as it was and our signal handlers removed, without ending.
void CloseSession();
// The terminal is gone: gives back what can be given back and ends at once.
[[noreturn]] void HangUpSession();

}  // namespace terminal
