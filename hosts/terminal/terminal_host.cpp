// The terminal host: wires the session, the input loop, the presenter and the audio
// sink to the virtual PC's Host interface.
#include "hosts/terminal/terminal_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/posix/clock.h"
#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/colour_query.h"
#include "hosts/terminal/input_loop.h"
#include "hosts/terminal/presenter.h"
#include "hosts/terminal/session.h"

namespace terminal {

namespace {

class TerminalHost final : public platform::Host {
 public:
  explicit TerminalHost(const TerminalSettings& settings)
      : charset_(LocaleCharset()),
        input_(charset_ == Charset::kUtf8, charset_ == Charset::kCp437),
        make_audio_(settings.make_audio) {
    BeginSession();
    Ask(settings);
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

  int64_t NowUs() override { return posix::MonotonicUs(); }

  platform::TimeOfDay LocalTime() override { return clock_.Now(); }

  void Bell() override {
    if (SessionActive() && !WriteToTerminal("\a")) HangUp();
  }

  platform::AudioSink* Audio() override {
    if (!audio_tried_) {
      audio_tried_ = true;
      if (make_audio_ != nullptr) audio_ = make_audio_();
    }
    return audio_.get();
  }

  [[noreturn]] void Exit(int code, const platform::Frame& final_screen) override {
    audio_.reset();
    input_.AwaitOwedReplies();
    EndSession(code, final_screen, options_);
  }

 private:
  // Asks the terminal (after raw mode, before the first frame) and chooses how to show
  // colours from its answers and the environment.
  void Ask(const TerminalSettings& settings) {
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    TerminfoFacts terminfo = ReadTerminfo(term);
    bool settled = settings.colours != ColourChoice::kAuto || (no_color && *no_color);
    const TerminalAnswers& answers =
        input_.Ask(QueryBurst(!settled && !IsLinuxConsole(term)), kQueryWaitUs);
    std::string refusal = RefusalAfterQueries(term, terminfo, answers);
    if (!refusal.empty()) {
      input_.AwaitOwedReplies();
      RefuseSession(refusal);
    }
    ColourInputs in;
    in.term = term;
    in.colorterm = std::getenv("COLORTERM");
    in.no_color = no_color;
    in.term_program = std::getenv("TERM_PROGRAM");
    in.tmux = std::getenv("TMUX");
    in.terminfo = terminfo;
    in.answers = answers;
    in.choice = settings.colours;
    ColourDecision d = DecideColours(in);
    options_.depth = d.depth;
    options_.palette = d.palette;
    options_.redraw_after_slots = d.redraw_after_slots;
    options_.charset = charset_;
    options_.slots_known = answers.slots_known;
    options_.slots = answers.slots;
    presenter_ = Presenter(options_);
    restore_ = PaletteRestore(options_);
    SetPaletteRestore(restore_.c_str());
  }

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

  Charset charset_;
  PresenterOptions options_;
  std::string restore_;  // lives as long as the process: the signal handlers write it
  Presenter presenter_{PresenterOptions{}};
  InputLoop input_;
  posix::LocalClock clock_;
  std::string out_;
  std::unique_ptr<platform::AudioSink> (*make_audio_)();
  bool audio_tried_ = false;
  std::unique_ptr<platform::AudioSink> audio_;
};

}  // namespace

std::unique_ptr<platform::Host> MakeTerminalHost(const TerminalSettings& settings) {
  // A terminal that cannot show a page is left as it is.
  const char* term = std::getenv("TERM");
  std::string refusal = RefusalBeforeStart(term, ReadTerminfo(term));
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    std::exit(2);
  }
  return std::make_unique<TerminalHost>(settings);
}

}  // namespace terminal
