// A private X server for the window's end-to-end tests and benchmarks: Xvfb on a display
// number it picks itself, and a few things done to windows on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wintest {

// Is this program on PATH?
bool HaveProgram(const char* name);

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server on a free display; false with a reason when it cannot.
  bool Start(std::string& error);
  const std::string& Display() const { return display_; }  // ":N"
  // Ends the server (SIGTERM, as a shutdown does) and waits for it.
  void End();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The id of a mapped top-level window with this exact title, or 0 when there is none
// within timeout_ms.
unsigned long WaitForWindow(const std::string& display, const std::string& title, int timeout_ms);
// Asks the window to close, as a window manager's close button does.
bool CloseWindow(const std::string& display, unsigned long window);
// Has the server close the connection of the window's client, as a window manager's
// "kill" (xdotool windowkill, xkill) does.
bool KillClient(const std::string& display, unsigned long window);
// The window's pixels as XRGB8888, row after row; false when it cannot be read.
bool GrabWindow(const std::string& display, unsigned long window, int& width, int& height,
                std::vector<uint32_t>& pixels);
// Runs a command with DISPLAY set; its exit code.
int RunWithDisplay(const std::string& display, const std::string& command);

}  // namespace wintest
