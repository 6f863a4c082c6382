// Looks at the program's window on an X server, for bench/run:
//   window_probe DISPLAY form            waits until the form is up (the help row lit)
//   window_probe DISPLAY latency COUNT   types a letter and rubs it out COUNT times and
//                                        prints the key-to-pixel times: median p99 max (ms)
// Keys go in through the XTEST extension, as from a keyboard; pixels are read back from
// the window itself until the letter's cell changes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The text mode's geometry with the default 8x16 font, where the first field starts, and
// the help row, blue to its end once the form is up.
constexpr int kPictureW = 720, kPictureH = 400, kCellW = 9, kCellH = 16;
constexpr int kFieldColumn = 20, kFieldRow = 12, kHelpRow = 25;
constexpr unsigned long kBlue = 0x0000AA;

Window FindTitled(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    bool same = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a{};
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i) found = FindTitled(d, children[i], title);
    if (children != nullptr) XFree(children);
  }
  return found;
}

struct Place {
  int x, y, w, h;  // the picture's rectangle in the window (4:3, centred)
};

Place PictureIn(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int dw = a.width, dh = a.width * 3 / 4;
  if (dh > a.height) {
    dh = a.height;
    dw = a.height * 4 / 3;
  }
  return {(a.width - dw) / 2, (a.height - dh) / 2, dw, dh};
}

// A rectangle of picture pixels as window pixels.
void ToWindow(const Place& p, int px, int py, int pw, int ph, int& x, int& y, int& w, int& h) {
  x = p.x + px * p.w / kPictureW;
  y = p.y + py * p.h / kPictureH;
  w = std::max(1, pw * p.w / kPictureW);
  h = std::max(1, ph * p.h / kPictureH);
}

std::vector<char> Grab(Display* d, Window w, int x, int y, int gw, int gh) {
  XImage* img = XGetImage(d, w, x, y, static_cast<unsigned>(gw), static_cast<unsigned>(gh),
                          AllPlanes, ZPixmap);
  if (img == nullptr) return {};
  std::vector<char> bytes(img->data, img->data + static_cast<size_t>(img->bytes_per_line) * gh);
  XDestroyImage(img);
  return bytes;
}

unsigned long PixelAt(Display* d, Window w, int x, int y) {
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) return 0;
  unsigned long v = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return v;
}

void Key(Display* d, KeySym sym) {
  KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: window_probe DISPLAY form | latency COUNT\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(argv[1]);
  if (d == nullptr) {
    std::fprintf(stderr, "window_probe: cannot open display %s\n", argv[1]);
    return 1;
  }
  auto deadline = Clock::now() + std::chrono::seconds(30);
  Window w = 0;
  while (w == 0 && Clock::now() < deadline) {
    w = FindTitled(d, DefaultRootWindow(d), "stormquill");
    if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (w == 0) {
    std::fputs("window_probe: no window\n", stderr);
    return 1;
  }
  Place place = PictureIn(d, w);
  std::string what = argv[2];
  if (what == "form") {
    int x, y, gw, gh;
    ToWindow(place, 78 * kCellW + 4, (kHelpRow - 1) * kCellH + 8, 1, 1, x, y, gw, gh);
    while (Clock::now() < deadline) {
      if (PixelAt(d, w, x, y) == kBlue) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fputs("window_probe: the form did not come up\n", stderr);
    return 1;
  }
  if (what == "latency" && argc >= 4) {
    int count = std::atoi(argv[3]);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    // The letter's cell above the cursor's scan lines, so the cursor's blink is not seen.
    int x, y, gw, gh;
    ToWindow(place, (kFieldColumn - 1) * kCellW, (kFieldRow - 1) * kCellH + 3, kCellW, 8, x, y, gw,
             gh);
    std::vector<char> empty = Grab(d, w, x, y, gw, gh);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
      auto start = Clock::now();
      Key(d, XK_W);
      bool seen = false;
      while (Clock::now() - start < std::chrono::seconds(2)) {
        if (Grab(d, w, x, y, gw, gh) != empty) {
          seen = true;
          break;
        }
      }
      if (!seen) {
        std::fputs("window_probe: a letter did not show\n", stderr);
        return 1;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      Key(d, XK_BackSpace);
      auto back = Clock::now();
      while (Grab(d, w, x, y, gw, gh) != empty && Clock::now() - back < std::chrono::seconds(2)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%.3f %.3f %.3f\n", median, p99, ms.back());
    return 0;
  }
  std::fputs("window_probe: unknown request\n", stderr);
  return 2;
}
