// The terminal host: wires the session, the input loop, the presenter and the audio
// sink to the virtual PC's Host interface.
#include "hosts/terminal/terminal_host.h"

#include <unistd.h>

#include <string>

#include "hosts/audio/sdl_audio.h"
#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/clock.h"
#include "hosts/terminal/input_loop.h"
#include "hosts/terminal/presenter.h"
#include "hosts/terminal/session.h"

namespace terminal {

namespace {

class TerminalHost final : public platform::Host {
 public:
  TerminalHost()
      : utf8_(Utf8Locale()), depth_(DetectColourDepth()), presenter_(depth_, utf8_), input_(utf8_) {
    BeginSession();
    ReadSize();
  }

  ~TerminalHost() override { CloseSession(); }

  void Present(const platform::Frame& frame) override {
    if (!SessionActive()) Resume();
    out_.clear();
    presenter_.Render(frame, out_);
    Write();
  }

  void Pump(int64_t timeout_us) override {
    if (input_.DeliverQueued()) return;  // the machine has keys to read already
    InputLoop::Ready ready = input_.Wait(timeout_us);
    if (ready.wakes.resumed) {
      Resume();
    } else if (ready.wakes.resized) {
      ReadSize();
      out_.clear();
      presenter_.Repaint(out_);
      Write();
    }
    // While the terminal is too small the notice says typed keys are dropped.
    if (!input_.Read(ready, presenter_.TooSmall())) HangUp();
  }

  int64_t NowUs() override { return MonotonicUs(); }

  platform::TimeOfDay LocalTime() override { return clock_.Now(); }

  void Bell() override {
    if (SessionActive() && !WriteToTerminal("\a")) HangUp();
  }

  platform::AudioSink* Audio() override {
    if (!audio_tried_) {
      audio_tried_ = true;
      audio_ = audio::MakeSdlAudioSink();
    }
    return audio_.get();
  }

  [[noreturn]] void Exit(int code, const platform::Frame& final_screen) override {
    audio_.reset();
    EndSession(code, final_screen, depth_, utf8_);
  }

 private:
  // Back from a stop: raw mode again and a full repaint.
  void Resume() {
    ResumeSession();
    ReadSize();
    presenter_.Invalidate();
    out_.clear();
    presenter_.Repaint(out_);
    Write();
  }

  void ReadSize() {
    int cols = 0, rows = 0;
    if (TerminalSize(STDOUT_FILENO, cols, rows)) presenter_.SetSize(cols, rows);
  }

  void Write() {
    if (!WriteToTerminal(out_)) HangUp();
  }

  [[noreturn]] void HangUp() {
    audio_.reset();
    HangUpSession();
  }

  bool utf8_;
  ColourDepth depth_;
  Presenter presenter_;
  InputLoop input_;
  LocalClock clock_;
  std::string out_;
  bool audio_tried_ = false;
  std::unique_ptr<platform::AudioSink> audio_;
};

}  // namespace

std::unique_ptr<platform::Host> MakeTerminalHost() {
  return std::make_unique<TerminalHost>();
}

}  // namespace terminal
