#include "hosts/window/x11_display.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace window {
namespace {

struct Xlib {
  decltype(&XInitThreads) init_threads = nullptr;
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XCloseDisplay) close_display = nullptr;
  decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
};

// The library SDL's X11 driver runs on, mapped once and kept; null parts where it is not.
const Xlib& Library() {
  static const Xlib xlib = [] {
    Xlib x;
    void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return x;
    x.init_threads = reinterpret_cast<decltype(&XInitThreads)>(dlsym(handle, "XInitThreads"));
    x.open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(handle, "XOpenDisplay"));
    x.close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(handle, "XCloseDisplay"));
    x.set_io_error_handler =
        reinterpret_cast<decltype(&XSetIOErrorHandler)>(dlsym(handle, "XSetIOErrorHandler"));
    return x;
  }();
  return xlib;
}

void (*g_lost)() = nullptr;

int OnIoError(Display*) {
  g_lost();
  std::_Exit(1);  // lost does not come back
}

// What the connecting thread and the one waiting for it share; the thread may outlive
// the wait.
struct Attempt {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

}  // namespace

bool DisplayAnswers(int timeout_ms) {
  const Xlib& x = Library();
  if (x.open_display == nullptr || x.close_display == nullptr) return true;
  // SDL asks for Xlib's locking too; it must come before any other call.
  if (x.init_threads != nullptr) x.init_threads();
  auto attempt = std::make_shared<Attempt>();
  std::thread connect([attempt] {
    Display* d = Library().open_display(nullptr);
    if (d != nullptr) Library().close_display(d);
    std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->done = true;
    attempt->done_cv.notify_all();
  });
  bool answered;
  {
    std::unique_lock<std::mutex> lock(attempt->mutex);
    answered = attempt->done_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                         [&] { return attempt->done; });
  }
  if (answered) {
    connect.join();
    return true;
  }
  // Still waiting for the server: the thread goes with the process.
  connect.detach();
  return false;
}

void OnDisplayLost(void (*lost)()) {
  const Xlib& x = Library();
  if (x.set_io_error_handler == nullptr) return;
  g_lost = lost;
  x.set_io_error_handler(&OnIoError);
}

}  // namespace window
