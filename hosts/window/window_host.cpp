#include "hosts/window/window_host.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "hosts/audio/opener.h"
#include "hosts/audio/sdl_audio.h"
#include "hosts/posix/clock.h"
#include "hosts/posix/process_end.h"
#include "hosts/window/display_window.h"
#include "hosts/window/keys.h"
#include "hosts/window/psf.h"
#include "hosts/window/scaler.h"
#include "hosts/window/text_mode.h"

namespace window {
namespace {

constexpr int64_t kFrameUs = 1'000'000 / kFrameRate;

constexpr const char* kDefaultFonts[] = {
    "/usr/share/consolefonts/default8x16.psf.gz",
    "/usr/share/consolefonts/default8x16.psf",
};

// The one window of the process, for Xlib's word that its display is gone.
class WindowHost;
WindowHost* g_window = nullptr;
void OnLostDisplay();

class WindowHost final : public platform::Host {
 public:
  WindowHost(CellFont font, const MachinePort& machine)
      : machine_(machine), font_(std::move(font)), start_us_(posix::MonotonicUs()) {}

  ~WindowHost() override {
    if (g_window == this) g_window = nullptr;
    CloseWindow();
  }

  bool Open(std::string& error) {
    if (!StartVideo(&OnLostDisplay, error)) return false;
    sdl_up_ = true;
    int pw = platform::kColumns * font_.cell_width;
    int ph = platform::kRows * font_.cell_height;
    window_ = OpenWindow(pw, error);
    if (window_ == nullptr) return false;
    picture_.width = pw;
    picture_.height = ph;
    picture_.pixels.assign(static_cast<size_t>(pw) * ph, 0);
    if (!TakeSurface()) {
      error = std::string("cannot draw in the window: ") + SDL_GetError();
      return false;
    }
    SDL_StartTextInput();
    // The window has nothing to give back: a signal settles the files and ends the run.
    machine_.install_end_handlers();
    // The window is black until the machine presents its first frame.
    Draw();
    return true;
  }

  void Present(const platform::Frame& frame, const platform::Damage& damage) override {
    if (damage.cursor && !undrawn_.cursor) {
      cursor_was_x_ = frame_.cursor_x;  // its old cell is drawn again too
      cursor_was_y_ = frame_.cursor_y;
    }
    undrawn_.Add(damage);
    frame_ = frame;
    have_frame_ = true;
    blinking_ = HasBlinkingCells(frame_);
    Draw();
  }

  void Pump(int64_t timeout_us) override {
    if (!PushPending()) return;
    HandleEventsUntil(posix::MonotonicUs() + std::max<int64_t>(timeout_us, 0), keys_pushed_);
  }

  // Handles the window's events until the deadline or until one of them sets done (which
  // is cleared again), drawing the blink's phases meanwhile.
  void HandleEventsUntil(int64_t deadline, bool& done) {
    for (;;) {
      SDL_Event ev;
      while (SDL_PollEvent(&ev)) Handle(ev);
      if (done) {
        done = false;
        return;
      }
      int64_t now = posix::MonotonicUs();
      if (full_redraw_ || (have_frame_ && PhaseMatters() && PhaseAt(now) != drawn_phase_)) Draw();
      int64_t until = deadline;
      if (have_frame_ && PhaseMatters()) until = std::min(until, NextPhaseChange(now));
      if (now >= deadline) return;
      int64_t wait_us = until - now;
      if (wait_us <= 0) continue;
      // Round up: a wait rounded down to nothing would spin until the deadline.
      int wait_ms = static_cast<int>(std::min<int64_t>((wait_us + 999) / 1000, 1000));
      if (SDL_WaitEventTimeout(&ev, wait_ms)) Handle(ev);
    }
  }

  int64_t NowUs() override { return posix::MonotonicUs(); }

  platform::TimeOfDay LocalTime() override { return clock_.Now(); }

  void Bell() override {
    // SDL has no beep of its own; a terminal we were started from can ring.
    if (isatty(STDOUT_FILENO)) {
      ssize_t n = write(STDOUT_FILENO, "\a", 1);
      (void)n;
    }
  }

  platform::AudioSink* Audio() override {
    if (!audio_tried_) {
      audio_tried_ = true;
      audio_ = audio::MakeOpenedAside(&audio::MakeSdlAudioSink);
    }
    return audio_.get();
  }

  // The window goes with the process: taking it down through SDL first can race with
  // SDL's own wake-up messages to it, and a failed one ends the process with code 1.
  [[noreturn]] void Exit(int code, const platform::Frame& final_screen) override {
    audio_.reset();
    machine_.farewell(final_screen);
    KeepFarewell(code, final_screen);
    std::exit(code);
  }

  // The display is gone: before the end the run ends as a hang-up does; at the farewell
  // the run is over, and ends as the window's closing would.
  [[noreturn]] void DisplayLost() {
    if (at_farewell_) std::exit(farewell_code_);
    HangUp();
  }

 private:
  void CloseWindow() {
    if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
    canvas_ = nullptr;
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (sdl_up_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl_up_ = false;
  }

  // The console as the program left it stays in the window, as on a PC's monitor, until
  // a key or the window's closing; a lost display ends the wait with the run's code too.
  void KeepFarewell(int code, const platform::Frame& final_screen) {
    farewell_code_ = code;
    at_farewell_ = true;
    // Keys typed before the farewell shows are no answer to it; one typed as soon as it
    // shows is, so they are let go before it is drawn, not after.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    Present(final_screen, platform::DamageBetween(frame_, final_screen));
    HandleEventsUntil(INT64_MAX, farewell_seen_);
  }

  // The window closed under the program: before the farewell, the run ends as a terminal
  // hang-up does; at the farewell, the wait is over.
  void Closed() {
    if (!at_farewell_) HangUp();
    farewell_seen_ = true;
  }

  [[noreturn]] void HangUp() {
    audio_.reset();
    machine_.end_now(posix::kHangUpExit);
    std::_Exit(posix::kHangUpExit);  // end_now does not come back
  }

  BlinkPhase PhaseAt(int64_t now) const { return PhaseAtFrame((now - start_us_) / kFrameUs); }

  int64_t NextPhaseChange(int64_t now) const {
    int64_t frame = (now - start_us_) / kFrameUs;
    int64_t next = (frame / kCursorBlinkFrames + 1) * kCursorBlinkFrames;
    return start_us_ + next * kFrameUs;
  }

  // Does the blink phase change what the window shows?
  bool PhaseMatters() const { return blinking_ || frame_.cursor != platform::CursorShape::kHidden; }

  void Handle(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT:
        Closed();
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) Closed();
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_ = nullptr;
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
            ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            ev.window.event == SDL_WINDOWEVENT_RESTORED) {
          full_redraw_ = true;
        }
        break;
      case SDL_KEYDOWN: {
        if (IsFullScreenToggle(ev.key.keysym.sym, ev.key.keysym.mod)) {
          if (ev.key.repeat == 0) ToggleFullScreen();
          break;
        }
        if (at_farewell_) {
          if (ev.key.repeat == 0 && EndsTheFarewell(ev.key.keysym.sym)) farewell_seen_ = true;
          break;
        }
        PcKey key;
        if (KeyFromKeyDown(ev.key.keysym.sym, ev.key.keysym.mod, key)) Queue(key);
        break;
      }
      case SDL_TEXTINPUT: {
        if (at_farewell_) break;
        text_keys_.clear();
        KeysFromText(ev.text.text, text_keys_);
        for (const PcKey& k : text_keys_) Queue(k);
        break;
      }
      default:
        break;
    }
  }

  void ToggleFullScreen() {
    full_screen_ = !full_screen_;
    SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    surface_ = nullptr;
    full_redraw_ = true;
  }

  void Queue(const PcKey& key) {
    pending_.push_back(key);
    PushPending();
  }

  // Pushes held keys into the machine's buffer; false when some went in.
  bool PushPending() {
    bool pushed = false;
    while (!pending_.empty() && machine_.push_key(pending_.front().ch, pending_.front().scan)) {
      pending_.pop_front();
      pushed = true;
    }
    if (pushed) keys_pushed_ = true;
    return !pushed;
  }

  // The window's surface and how the picture maps onto it; again after every resize.
  bool TakeSurface() {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return false;
    // Formats other than XRGB are drawn into a canvas of our own and converted by SDL.
    bool direct = surface_->format->format == SDL_PIXELFORMAT_RGB888;
    if (canvas_ != nullptr && (direct || canvas_->w != surface_->w || canvas_->h != surface_->h)) {
      SDL_FreeSurface(canvas_);
      canvas_ = nullptr;
    }
    if (!direct && canvas_ == nullptr) {
      canvas_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_RGB888);
      if (canvas_ == nullptr) return false;
    }
    dest_ = FitFourThree(surface_->w, surface_->h);
    xs_ = MapAxis(picture_.width, std::max(dest_.w, 1));
    ys_ = MapAxis(picture_.height, std::max(dest_.h, 1));
    full_redraw_ = true;
    return true;
  }

  // Draws what changed since the last drawing: the cells that differ, the cursor's old and
  // new cell, the blinking cells when their phase turned; everything after a resize.
  void Draw() {
    if (window_ == nullptr) return;
    if (surface_ == nullptr && !TakeSurface()) return;
    BlinkPhase phase = PhaseAt(posix::MonotonicUs());
    int c0 = platform::kColumns, r0 = platform::kRows, c1 = 0, r1 = 0;
    auto mark = [&](int col, int row) {
      c0 = std::min(c0, col);
      r0 = std::min(r0, row);
      c1 = std::max(c1, col + 1);
      r1 = std::max(r1, row + 1);
    };
    bool all = full_redraw_ || !drawn_any_ || undrawn_.colours;
    if (all) {
      mark(0, 0);
      mark(platform::kColumns - 1, platform::kRows - 1);
    } else {
      bool blink_turned = phase.characters_on != drawn_phase_.characters_on;
      for (int i = 0; i < platform::kColumns * platform::kRows; ++i) {
        uint8_t attr = frame_.cells[i * 2 + 1];
        int col = i % platform::kColumns, row = i / platform::kColumns;
        if ((col >= undrawn_.begin[row] && col < undrawn_.end[row]) ||
            (blink_turned && (attr & 0x80))) {
          mark(col, row);
        }
      }
      bool cursor_changed = undrawn_.cursor || phase.cursor_on != drawn_phase_.cursor_on;
      if (cursor_changed) {
        for (auto [x, y] : {std::pair{cursor_was_x_, cursor_was_y_},
                            std::pair{frame_.cursor_x, frame_.cursor_y}}) {
          if (x >= 1 && x <= platform::kColumns && y >= 1 && y <= platform::kRows) {
            mark(x - 1, y - 1);
          }
        }
      }
    }
    drawn_phase_ = phase;
    if (c1 <= c0) return;  // nothing to change
    if (have_frame_) {
      RenderCells(frame_, font_, phase, c0, r0, c1, r1, picture_);
      undrawn_ = platform::Damage{};
      cursor_was_x_ = frame_.cursor_x;
      cursor_was_y_ = frame_.cursor_y;
      drawn_any_ = true;
    }
    SDL_Surface* target = canvas_ != nullptr ? canvas_ : surface_;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    SDL_Rect rect;
    if (all) {
      SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
      rect = dest_;
    } else {
      int x0, x1, y0, y1;
      AffectedRange(xs_, c0 * font_.cell_width, c1 * font_.cell_width, x0, x1);
      AffectedRange(ys_, r0 * font_.cell_height, r1 * font_.cell_height, y0, y1);
      rect = {dest_.x + x0, dest_.y + y0, x1 - x0, y1 - y0};
    }
    auto* origin = static_cast<uint32_t*>(target->pixels) +
                   static_cast<size_t>(dest_.y) * (target->pitch / 4) + dest_.x;
    if (have_frame_) {
      ScaleInto(picture_, xs_, ys_, rect.x - dest_.x, rect.x - dest_.x + rect.w, rect.y - dest_.y,
                rect.y - dest_.y + rect.h, origin, target->pitch / 4);
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (all) {
      if (canvas_ != nullptr) SDL_BlitSurface(canvas_, nullptr, surface_, nullptr);
      SDL_UpdateWindowSurface(window_);
      full_redraw_ = false;
    } else {
      if (canvas_ != nullptr) SDL_BlitSurface(canvas_, &rect, surface_, &rect);
      SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
  }

  const MachinePort& machine_;
  CellFont font_;
  int64_t start_us_;
  bool sdl_up_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own; SDL frees it
  SDL_Surface* canvas_ = nullptr;   // XRGB pixels when the window's surface is not
  SDL_Rect dest_{};                 // where the picture goes in the window
  AxisMap xs_, ys_;
  bool full_screen_ = false;

  platform::Frame frame_;
  bool have_frame_ = false;
  bool blinking_ = false;
  bool full_redraw_ = true;
  // What changed in frame_ since the window last drew it, and where the cursor stood then.
  platform::Damage undrawn_;
  int cursor_was_x_ = 0, cursor_was_y_ = 0;
  bool drawn_any_ = false;
  BlinkPhase drawn_phase_;
  Picture picture_;

  std::deque<PcKey> pending_;
  std::vector<PcKey> text_keys_;
  bool keys_pushed_ = false;

  bool at_farewell_ = false;  // the run is over; the farewell shows
  int farewell_code_ = 0;
  bool farewell_seen_ = false;

  bool audio_tried_ = false;
  std::unique_ptr<platform::AudioSink> audio_;
  posix::LocalClock clock_;
};

void OnLostDisplay() {
  if (g_window == nullptr) std::_Exit(posix::kHangUpExit);
  g_window->DisplayLost();
}

}  // namespace

const char* DefaultFontPath() {
  for (const char* path : kDefaultFonts) {
    if (access(path, R_OK) == 0) return path;
  }
  return kDefaultFonts[0];
}

std::unique_ptr<platform::Host> MakeWindowHost(const WindowOptions& options,
                                               const MachinePort& machine, std::string& error) {
  if (!DisplayNamed(error)) return nullptr;
  std::string path = options.font_path.empty() ? DefaultFontPath() : options.font_path;
  Font font;
  if (!LoadPsf(path, font, error)) {
    error = "console font " + error;
    if (options.font_path.empty()) {
      error += " (the console-data package has the default font; or give --font FILE)";
    }
    return nullptr;
  }
  auto host = std::make_unique<WindowHost>(MakeCellFont(font), machine);
  g_window = host.get();
  if (!host->Open(error)) return nullptr;
  return host;
}

}  // namespace window
