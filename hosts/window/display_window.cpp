#include "hosts/window/display_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "hosts/window/x11_display.h"

namespace window {
namespace {

constexpr char kTitle[] = "stormquill";

// Will SDL draw on an X display? Our driver list puts x11 first where DISPLAY is set.
bool UsesX11() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && *driver != '\0') return std::string(driver).rfind("x11", 0) == 0;
  return std::getenv("DISPLAY") != nullptr;
}

// The displays the environment names, as a user would set them ("DISPLAY=:0"), for a
// window that could not be opened; control characters shown as '?'.
std::string DisplaysNamed() {
  std::string named;
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    named += named.empty() ? "" : " or ";
    named += std::string(name) + "=";
    for (const char* p = value; *p && named.size() < 200; ++p) {
      const auto u = static_cast<unsigned char>(*p);
      named += (u >= 0x20 && u < 0x7F) ? *p : '?';
    }
  }
  return named;
}

}  // namespace

bool DisplayNamed(std::string& error) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  bool driver_chosen = driver != nullptr && *driver != '\0';
  if (!driver_chosen && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    error =
        "--window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set; start it on the "
        "desktop";
    return false;
  }
  return true;
}

bool StartVideo(void (*lost)(), std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only a real display will do: SDL would fall back to an invisible offscreen one. The
  // user's SDL_VIDEODRIVER still wins over this.
  std::string drivers;
  if (std::getenv("DISPLAY") != nullptr) drivers = "x11";
  if (std::getenv("WAYLAND_DISPLAY") != nullptr)
    drivers += drivers.empty() ? "wayland" : ",wayland";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // The window's surface is drawn into directly; else SDL backs it with an OpenGL
  // texture: a GL driver, its threads and tens of megabytes for a picture this small.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A window among others, not a game: the desktop's compositor stays on.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Display libraries may print their own complaints; the one line below says it all.
  int saved_stderr = dup(STDERR_FILENO);
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_stderr >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  const bool x11 = UsesX11();
  // A lost display ends the run as a hang-up does, from the first connection on.
  if (x11) OnDisplayLost(lost);
  // A server that takes the connection and never answers would hold SDL for ever.
  const bool answered = !x11 || DisplayAnswers(kDisplayAnswerMs);
  int rc = answered ? SDL_Init(SDL_INIT_VIDEO) : -1;
  if (saved_stderr >= 0) dup2(saved_stderr, STDERR_FILENO);
  if (saved_stderr >= 0) close(saved_stderr);
  if (null_fd >= 0) close(null_fd);
  if (!answered) {
    error = "cannot open a window: the display at " + DisplaysNamed() +
            " does not answer (waited " + std::to_string(kDisplayAnswerMs / 1000) +
            " seconds); see that its server runs, or set DISPLAY to one that does";
    return false;
  }
  if (rc != 0) {
    error = "cannot open a window: no display answers at " + DisplaysNamed() +
            "; start it on the desktop, or set DISPLAY to a running one";
    SDL_Quit();
    return false;
  }
  // Again after SDL's start, should a version of SDL set a handler of its own.
  if (x11) OnDisplayLost(lost);
  return true;
}

SDL_Window* OpenWindow(int picture_width, std::string& error) {
  // Start at the largest whole multiple of the 4:3 picture that fits the desktop.
  int base_w = picture_width, base_h = picture_width * 3 / 4;
  int scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while (base_w * (scale + 1) <= usable.w * 9 / 10 && base_h * (scale + 1) <= usable.h * 9 / 10) {
      ++scale;
    }
  }
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        base_w * scale, base_h * scale, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, base_w / 2, base_h / 2);
  return window;
}

SDL_Rect FitFourThree(int w, int h) {
  int dw = w, dh = w * 3 / 4;
  if (dh > h) {
    dh = h;
    dw = h * 4 / 3;
  }
  return {(w - dw) / 2, (h - dh) / 2, dw, dh};
}

}  // namespace window
