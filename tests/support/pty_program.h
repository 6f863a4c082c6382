// Runs a program in a pseudo-terminal for end-to-end tests: send it bytes and signals,
// resize its terminal, read its screen through an in-process terminal, collect its end.
//
//   sqtest::Launch launch;
//   launch.binary = STORMQUILL_BINARY;
//   sqtest::PtyProgram p(launch);
//   ASSERT_TRUE(p.WaitFor([](const sqtest::VtScreen& s) { return s.AltScreen(); }, "screen"));
//   p.Signal(SIGTERM);
//   sqtest::ExitStatus st = p.WaitExit();
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/vt_screen.h"

namespace sqtest {

// A small environment for the program: TERM=xterm-256color, COLORTERM=truecolor,
// LANG=C.UTF-8, no audio device (SDL_AUDIODRIVER names none there is), and PATH and HOME
// passed on.
std::vector<std::string> DefaultEnvironment();

// In a child about to exec the binary: its monotonic clock speed times as fast (the
// preloaded fast clock), the sanitizers told that their runtime need not come first.
void UseFastClock(int speed);

struct Launch {
  std::string binary;
  std::vector<std::string> args;
  int cols = 80;
  int rows = 25;
  std::vector<std::string> env = DefaultEnvironment();  // the whole environment, KEY=VALUE
  std::string cwd;                                      // empty: this process's
  bool stdin_null = false;       // standard input from /dev/null instead of the terminal
  bool stdout_pipe = false;      // standard output into a pipe (read back with Stdout())
  bool stderr_to_pty = false;    // standard error to the terminal; otherwise a pipe
  bool terminal_answers = true;  // the terminal answers queries (device attributes...)
  bool answer_palette = false;   // and tells its 16 slots, as one with a palette does
  int answer_delay_ms = 0;       // each answer arrives this much later (a slow link)
  bool window_ops = false;       // the terminal takes a new size in cells (ESC [ 8 ; r ; c t)
  bool no_alt_screen = false;    // the terminal keeps no alternate screen (GNU screen, mosh)
  // As GNU screen does: what a device-control string holds goes to the terminal as it is.
  bool screen_passthrough = false;
  int uid = -1;        // run as this user (and group uid), when the test is root
  std::string limits;  // ulimit options for a shell that then runs the binary
  // The terminal host and the program run in a thread of the test itself, on a virtual
  // clock that passes only while the program waits (its time of day too, from noon): the
  // fades, the closing, the saver and every wait for keys or answers take no real time.
  // Input and output go through pipes, the modes and the size are a pseudo-terminal's;
  // binary, uid and limits do not count, and the arguments may be --mono, --colors and
  // --verbose only. Signals but the resize cannot be sent.
  bool in_process = false;
  // For a run in process: a door's limits (TerminalSettings), 0 for none.
  int64_t idle_limit_us = 0;
  int64_t time_left_us = 0;
  // For a run in process: as a door (TerminalSettings::door; --utf8 among the arguments),
  // and with a line that tells no size (pipes), as some boards run a door.
  bool door = false;
  bool no_size = false;
  // A BBS terminal played by a script: each query (as the program writes it) gets its
  // answer, in the order the queries came; the emulator answers nothing then.
  bool scripted = false;
  std::vector<std::pair<std::string, std::string>> script;
  // For the binary: its monotonic clock and its waits this many times as fast (a library
  // preloaded into it), for the runs that need a process of their own.
  int clock_speed = 1;
};

// The binary as a board's door, run in process on the virtual clock, in the folder cwd.
Launch InProcessDoor(std::string binary, std::string cwd);

struct ExitStatus {
  int code = -1;   // the exit code, or -1 when a signal ended it (or it did not end)
  int signal = 0;  // the signal that ended it
};

class PtyProgram {
 public:
  // Starts the program; a failed start is a test failure.
  explicit PtyProgram(const Launch& launch);
  // Kills and reaps a program still running.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  void Send(std::string_view bytes);
  // Lets ms pass while the program runs (virtual time for a run in process).
  void Pause(int ms);
  // Reads the program's output until done(screen) holds. Gives up after timeout_ms (a
  // generous limit, not a measure) or when the program ended, with a test failure that
  // shows the screen and what the program wrote on standard error.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done, std::string_view what,
               int timeout_ms = 20000);
  // Waits until the program has read everything sent to it.
  bool WaitInputRead(int timeout_ms = 20000);
  // Waits for the program to end, reading its output meanwhile.
  ExitStatus WaitExit(int timeout_ms = 20000);

  void Signal(int sig);
  void Resize(int cols, int rows);
  // Gives the program's terminal a new size but keeps the screen read here as it is: for
  // sizes too large to keep a screen of (only the bytes written then count).
  void ResizeTerminalOnly(int cols, int rows);
  // Closes the terminal's master side, as when a terminal window is closed.
  void CloseMaster();
  // What another program on the same terminal (a shell) might do meanwhile: write to it,
  // change its modes.
  void WriteAsOther(std::string_view bytes);
  // Another writer fills the terminal's output queue until it takes no more, as a
  // terminal that stops reading leaves it; read nothing until the program has ended
  // (WaitExitUnread) to keep it so.
  void FillOutput();
  // Waits for the program to end without reading its output, then reads what is left.
  ExitStatus WaitExitUnread(int timeout_ms = 20000);
  void SetModes(const termios& modes);

  const VtScreen& Screen() const { return screen_; }
  // Everything received on the terminal so far.
  const std::string& Received() const { return received_; }
  const std::string& Stdout() const { return stdout_; }
  const std::string& Stderr() const { return stderr_; }
  // The terminal's modes as the program left them.
  termios Modes() const;
  // The program's process; in process, the test's own.
  pid_t Pid() const { return in_process_ ? getpid() : pid_; }

  class InProcess;

 private:
  // Reads whatever is ready within wait_ms; false once the program has ended and all of
  // its output has been read. In process: lets the program run, or its clock pass to its
  // next deadline (or the next answer's) while it waits.
  bool Pump(int wait_ms);
  // Reads what the program wrote; a run in process reads without waiting.
  void ReadOutput(int wait_ms);
  // The harness's clock for the answers' delays: real, or the program's virtual one.
  int64_t NowUs() const;
  void StartInProcess(const Launch& launch);
  // The program's output on its terminal: into the screen, answers queued.
  void TakeScreenBytes(std::string_view bytes);
  // The end of a run in process: its output read to the end.
  void EndInProcess();
  // Writes the answers whose time has come.
  void SendDueAnswers();
  // Takes the size requests in the program's output, as a terminal that allows them does.
  void TakeSizeRequests(std::string_view bytes);
  void Reap(bool block);
  bool OutputDone() const;
  std::string Describe() const;

  VtScreen screen_;
  bool answers_ = true;
  int answer_delay_ms_ = 0;
  bool window_ops_ = false;
  bool no_alt_screen_ = false;
  bool screen_passthrough_ = false;
  bool scripted_ = false;
  std::vector<std::pair<std::string, std::string>> script_;
  std::string script_seen_;  // the output not yet past every query's length
  std::string dcs_held_;     // a device-control string not ended yet
  std::string ops_held_;     // the start of a size request cut off at the end of a read
  std::vector<std::pair<int64_t, std::string>> delayed_;  // due at NowUs()
  pid_t pid_ = -1;
  int master_ = -1;
  int screen_fd_ = -1;  // where the program's screen is read: the master, or a pipe
  int keys_fd_ = -1;    // where keys are written for it: the master, or a pipe
  std::unique_ptr<InProcess> in_process_;
  int slave_ = -1;  // in process: the terminal whose modes and size the program takes
  int program_in_ = -1, program_out_ = -1, program_err_ = -1;  // the program's ends
  std::string old_cwd_;
  bool kicked_ = false;       // something for the waiting program came: let it look
  int64_t pause_until_ = -1;  // in process: the clock stops here for Pause
  bool master_done_ = false;  // the program's side is closed: nothing more to read
  int out_pipe_ = -1;
  int err_pipe_ = -1;
  bool ended_ = false;
  ExitStatus status_;
  std::string received_;
  std::string stdout_;
  std::string stderr_;
};

}  // namespace sqtest
