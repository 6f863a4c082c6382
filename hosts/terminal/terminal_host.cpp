// The terminal host: wires the session, the input loop, the presenter and the audio
// sink to the virtual PC's Host interface.
#include "hosts/terminal/terminal_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hosts/posix/clock.h"
#include "hosts/posix/write_all.h"
#include "hosts/terminal/caller_terminal.h"
#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/colour_policy.h"
#include "hosts/terminal/colour_query.h"
#include "hosts/terminal/colour_report.h"
#include "hosts/terminal/cursor_shape.h"
#include "hosts/terminal/input_loop.h"
#include "hosts/terminal/passthrough.h"
#include "hosts/terminal/presenter.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminfo_keys.h"

namespace terminal {

namespace {

// XTWINOPS: the text area's size in cells.
std::string SizeRequest(int cols, int rows) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
}

class TerminalHost final : public platform::Host {
 public:
  // entry: the terminal's compiled terminfo entry (empty when none), read once.
  TerminalHost(const TerminalSettings& settings, const std::vector<uint8_t>& entry)
      : ports_(settings.ports),
        charset_(settings.door ? Charset::kCp437Whole : LocaleCharset()),
        codeset_(settings.door ? "" : LocaleCodeset()),
        input_(settings.door ? DoorText(settings.utf8) : InputTextOf(codeset_.c_str()),
               codeset_.c_str()),
        make_audio_(settings.make_audio) {
    verbose_ = settings.verbose;
    input_.SetPorts(ports_);
    // A caller's keys are read as BBS terminals send them from the first byte on; the
    // answers say which one it is.
    if (settings.door) input_.SetCaller(CallerTerminal::kSilent);
    // The keys as the terminal's entry describes them, in the keypad mode it names; a
    // door's entry is the board's, not the caller's terminal's.
    TerminalKeys keys = entry.empty() || settings.door
                            ? TerminalKeys{}
                            : ParseTerminfoKeys(entry.data(), entry.size());
    input_.AddKeys(keys.sequences);
    // The board's entry names no keypad mode of the caller's terminal.
    if (settings.door) keys.keypad_on = keys.keypad_off = "";
    SetKeypadMode(keys.keypad_on, keys.keypad_off);
    UseDoorScreen(settings.door);
    colour_in_.terminfo =
        entry.empty() ? TerminfoFacts{} : ParseTerminfo(entry.data(), entry.size());
    // A terminal smaller than the page is asked to grow (those that allow it do), and
    // gets its old size back on every way out.
    GiveSize(settings.given_cols, settings.given_rows);
    int cols = 0, rows = 0;
    if (TerminalSize(ports_.size, cols, rows) &&
        (cols < platform::kColumns || rows < platform::kRows)) {
      const int want_cols = std::max(cols, platform::kColumns);
      const int want_rows = std::max(rows, platform::kRows);
      SetWindowSize(SizeRequest(want_cols, want_rows), SizeRequest(cols, rows), want_cols,
                    want_rows);
    }
    idle_limit_us_ = settings.idle_limit_us;
    last_key_us_ = NowUs();
    if (settings.time_left_us > 0) end_at_us_ = last_key_us_ + settings.time_left_us;
    door_ = settings.door;
    SetOutputPatience(door_ ? OutputPatience() : -1);  // an earlier session's is no more
    BeginSession(ports_);
    if (door_) {
      AskCaller(settings);
    } else {
      Ask(settings);
    }
    ReadSize();
  }

  ~TerminalHost() override { CloseSession(); }

  void Present(const platform::Frame& frame, const platform::Damage& damage) override {
    if (!SessionActive()) Resume();
    out_.clear();
    presenter_.Render(frame, damage, out_);
    Write();
    if (!cursor_changed_ && presenter_.ShapeChanged()) {
      cursor_changed_ = true;
      SetCursor();
    }
  }

  void Pump(int64_t timeout_us) override {
    const size_t room = platform::KeyBufferFree();
    if (input_.DeliverQueued()) {  // the machine has keys to read already
      NoteKeys(room);
      return;
    }
    // A look that does not wait costs a system call. A busy screen's key tests look
    // dozens of times in a burst and then wait for the frame's end, a wait that input
    // ends at once: a look so soon after the last one only tells what that wait will.
    if (timeout_us == 0 && NowUs() - looked_us_ < kLookGapUs) return;
    InputLoop::Ready ready = input_.Wait(WithinDoorLimits(timeout_us));
    looked_us_ = NowUs();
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
    NoteKeys(room);
    if (late_) TakeLateAnswers();
    WithinDoorLimits(0);
  }

  int64_t NowUs() override { return ports_.clock->NowUs(); }

  platform::TimeOfDay LocalTime() override {
    platform::TimeOfDay t;
    return ports_.clock->LocalTime(t) ? t : clock_.Now();
  }

  void Bell() override {
    if (SessionActive()) WriteOrEnd("\a");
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
    // Standard error is held while the screen is up: the line comes after it.
    if (verbose_) {
      std::string line = door_report_.empty() ? ColourReport(colour_in_, decision_) : door_report_;
      posix::WriteAll(ports_.err, line.data(), line.size());
    }
    EndSession(code, final_screen, options_);
  }

 private:
  // Asks the terminal (after raw mode, before the first frame) and chooses how to show
  // colours from its answers and the environment. A terminal that answers after the wait
  // (a slow link) is heard out later: see TakeLateAnswers.
  void Ask(const TerminalSettings& settings) {
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    colour_in_.term = term;
    colour_in_.colorterm = std::getenv("COLORTERM");
    colour_in_.no_color = no_color;
    colour_in_.term_program = std::getenv("TERM_PROGRAM");
    colour_in_.tmux = std::getenv("TMUX");
    colour_in_.konsole_version = std::getenv("KONSOLE_VERSION");
    colour_in_.choice = settings.colours;
    bool settled = settings.colours != ColourChoice::kAuto || (no_color && *no_color);
    // In GNU screen the palette is the outer terminal's, asked and set through screen.
    through_screen_ = !settled && InsideScreen(term, std::getenv("STY"));
    // With the palette chosen the terminal's own colours are still asked, to give back.
    bool ask = (!settled || settings.colours == ColourChoice::kPalette) && !IsLinuxConsole(term);
    const TerminalAnswers& answers =
        input_.Ask(through_screen_ ? ScreenQueryBurst()
                                   : QueryBurst(ask, ParsesStrings(term, colour_in_.terminfo)),
                   kQueryWaitUs);
    std::string refusal = RefusalAfterQueries(term, colour_in_.terminfo, answers);
    if (!refusal.empty()) {
      input_.AwaitOwedReplies();
      RefuseSession(refusal);
    }
    late_ = !settled && !answers.fenced;
    Choose(OptionsFor(answers));
  }

  // A door's caller: asked first only what every ANSI-BBS terminal takes without showing
  // anything, then what the terminal its answers named understands; shown as it can.
  void AskCaller(const TerminalSettings& settings) {
    const TerminalAnswers* answers = &input_.Ask(CallerQueries(), kCallerWaitUs);
    // Where the line tells no size, the report from the far corner; one from the first
    // row or column is from a terminal that did not move its cursor there.
    int cols = 0, rows = 0;
    if (!TerminalSize(ports_.size, cols, rows) && answers->cursor_row > 1 &&
        answers->cursor_column > 1) {
      answer_cols_ = answers->cursor_column;
      answer_rows_ = answers->cursor_row;
    }
    CallerTerminal caller = IdentifyCaller(*answers);
    std::string more = CallerFollowUp(caller, *answers);
    if (!more.empty()) {
      answers = &input_.Ask(more, kCallerWaitUs);
      caller = IdentifyCaller(*answers);
    }
    input_.SetCaller(caller);
    const CallerOutput shown = OutputFor(caller, *answers, settings.colours, settings.utf8);
    input_.SetText(shown.charset == Charset::kUtf8 ? InputText::kUtf8 : InputText::kCp437);
    charset_ = shown.charset == Charset::kUtf8 ? Charset::kUtf8 : Charset::kCp437Whole;
    colour_in_.answers = *answers;
    PresenterOptions o;
    o.depth = shown.depth;
    o.palette = PaletteKind::kOsc4Pc;
    o.charset = charset_;
    o.cut_fades = shown.cut_fades;
    o.synchronized = false;
    o.corner_by_insert = true;
    o.line_feed_alone = false;
    o.sgr_apart = shown.sgr_apart;
    o.bright = shown.bright;
    decision_.depth = o.depth;
    Choose(o);
    if (shown.bright_backgrounds) {
      // CTerm shows SGR 100-107 only with its mode 33 (blink as a bright background) set.
      restore_[restore_index_] += "\x1b[?33l";
      SetPaletteRestore(restore_[restore_index_].c_str());
      WriteOrEnd("\x1b[?33h");
    }
    xterm_js_ = caller == CallerTerminal::kXtermJs;
    SetCursor();
    door_report_ = DoorReport(caller, *answers, shown);
  }

  // --verbose in a door: which terminal the answers named, and how it is shown.
  std::string DoorReport(CallerTerminal caller, const TerminalAnswers& a,
                         const CallerOutput& shown) const {
    std::string line = "stormquill: the caller's terminal: ";
    line += CallerName(caller);
    if (a.fenced) {
      line += " (device attributes ";
      if (a.primary_marker) line += a.primary_marker;
      line += a.primary;
      if (a.has_secondary) line += ", secondary " + a.secondary;
      if (a.cterm_told) line += ", CTerm's own told";
      line += ")";
    }
    static constexpr const char* kDepths[] = {"16 colours", "256 colours", "direct colour",
                                              "palette", "monochrome"};
    line += "; colours: ";
    line += kDepths[static_cast<int>(shown.depth)];
    line += " (";
    line += shown.why;
    line += shown.cut_fades ? "), fades cut to black" : ")";
    line += shown.charset == Charset::kUtf8 ? "; characters in UTF-8" : "; characters in CP437";
    if (a.probe_column > 0) {
      line += " (one in UTF-8 moved the cursor " + std::to_string(a.probe_column - 1) + ")";
    }
    if (answer_rows_ > 0) {
      line += "; screen " + std::to_string(answer_cols_) + "x" + std::to_string(answer_rows_) +
              " by its cursor report";
    }
    line += "\n";
    return line;
  }

  static InputText DoorText(bool utf8) { return utf8 ? InputText::kUtf8 : InputText::kCp437; }

  // The presenter's options for the colours these answers and the environment give.
  PresenterOptions OptionsFor(const TerminalAnswers& answers) {
    colour_in_.answers = answers;
    ColourDecision d = DecideColours(colour_in_);
    decision_ = d;
    PresenterOptions o;
    o.depth = d.depth;
    o.palette = d.palette;
    o.redraw_after_slots = d.redraw_after_slots;
    o.erase_in_pen = colour_in_.terminfo.erase_in_pen;
    if (o.palette == PaletteKind::kLinux) {
      o.bright = BrightCodes::kBoldBlink;
    } else if (o.depth == ColourDepth::kAnsi16 && colour_in_.choice == ColourChoice::kAuto &&
               colour_in_.terminfo.found && colour_in_.terminfo.colours == 8 &&
               answers.slots_known == 0) {
      // The entry says eight colours and the terminal told none of its own: the bright
      // eight by bold, no code it may not know (90-107).
      o.bright = BrightCodes::kBold;
    }
    o.charset = charset_;
    o.slots_known = answers.slots_known;
    o.slots = answers.slots;
    o.slot_answers = answers.slot_answers;
    return o;
  }

  // Sets the presenter up for these options.
  void Choose(const PresenterOptions& options) {
    options_ = options;
    presenter_.SetOptions(options_);
    // The handlers may be writing the old text right now: the new one goes in the other
    // buffer, and the old one stays as it is.
    restore_index_ ^= 1;
    restore_[restore_index_] = PaletteRestore(options_);
    if (through_screen_) restore_[restore_index_] = ThroughScreen(restore_[restore_index_]);
    SetPaletteRestore(restore_[restore_index_].c_str());
    SetCursor();
  }

  // What gives the cursor's shape back, from the answers and whether it was changed.
  void SetCursor() {
    cursor_index_ ^= 1;
    cursor_back_[cursor_index_] =
        CursorRestore(colour_in_.answers, options_.palette, cursor_changed_);
    // A BBS terminal's own cursor is the PC's blinking underline; xterm.js has a default.
    if (door_ && cursor_changed_) cursor_back_[cursor_index_] = xterm_js_ ? "\x1b[0 q" : "\x1b[3 q";
    SetCursorRestore(cursor_back_[cursor_index_].c_str());
  }

  // The answers came after the wait: when they give another way to show colours, the
  // screen is shown that way from now on, at once. The start-up presentation begins on
  // a black screen, so usually nothing was seen in the old way.
  void TakeLateAnswers() {
    const TerminalAnswers& answers = input_.Answers();
    if (!answers.fenced) {
      if (!input_.AnswersDue()) late_ = false;
      return;
    }
    late_ = false;
    PresenterOptions next = OptionsFor(answers);
    if (next.depth == options_.depth && next.palette == options_.palette &&
        next.redraw_after_slots == options_.redraw_after_slots) {
      return;  // the same way: what shows stays
    }
    std::string old_restore = restore_[restore_index_];
    Choose(next);
    ReadSize();
    if (!SessionActive()) {
      // Stopped: the terminal has its own colours back already; the resume repaints.
      presenter_.Repaint(out_);
      out_.clear();
      presenter_.Invalidate();
      return;
    }
    out_.clear();
    presenter_.Repaint(out_);
    WrapForScreen();
    out_.insert(0, old_restore);  // the slots the old way set, given back first
    WriteOrEnd(out_);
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
    if (TerminalSize(ports_.size, cols, rows)) {
      presenter_.SetSize(cols, rows);
    } else if (answer_rows_ > 0) {  // the caller's terminal's own report
      presenter_.SetSize(answer_cols_, answer_rows_);
    } else if (given_rows_ > 0) {
      presenter_.SetSize(given_cols_, given_rows_);
    }
  }

  // A size told by other means than the line's own (a drop file), for a line that tells
  // none. It is trusted only as far as it can do no harm: a screen one row short gets the
  // 24-row page, any other the whole page, which a shorter or narrower one could not show
  // anyway; a larger one is not believed to place the page in its middle.
  void GiveSize(int cols, int rows) {
    if (cols <= 0 && rows <= 0) return;
    given_cols_ = platform::kColumns;
    given_rows_ = rows > 0 && rows < platform::kRows ? platform::kRows - 1 : platform::kRows;
  }

  // The palette's changes through GNU screen to the terminal it runs in.
  void WrapForScreen() {
    if (through_screen_ && options_.depth == ColourDepth::kPalette) out_ = ThroughScreen(out_);
  }

  void Write() {
    WrapForScreen();
    WriteOrEnd(out_);
  }

  // A terminal that does not take what is written is gone; a door's caller who stops
  // reading is so by the door's next end at the latest.
  void WriteOrEnd(const std::string& bytes) {
    if (door_) SetOutputPatience(OutputPatience());
    if (WriteToTerminal(bytes)) return;
    if (door_) WithinDoorLimits(0);
    HangUp();
  }

  // How long a door's write may wait for the caller to take it: until the door's next
  // end, and never longer than a line that takes nothing for minutes is still there.
  int64_t OutputPatience() {
    constexpr int64_t kStalledLineUs = 120'000'000;
    int64_t next = end_at_us_ > 0 ? end_at_us_ : std::numeric_limits<int64_t>::max();
    if (idle_limit_us_ > 0) next = std::min(next, last_key_us_ + idle_limit_us_);
    const int64_t now = NowUs();
    return next <= now ? 0 : std::min(kStalledLineUs, next - now);
  }

  [[noreturn]] void HangUp() {
    audio_.reset();
    HangUpSession();
  }

  // A key taken into the keyboard's buffer is the caller's activity; an answer is none.
  void NoteKeys(size_t room_before) {
    if (platform::KeyBufferFree() >= room_before) return;
    last_key_us_ = NowUs();
    if (platform::Notice() == kIdleNotice) platform::PostNotice(time_notice_);
  }

  // The wait bounded by a door's limits, ending the door once one has passed and warning
  // on the help line a minute before (at once when less is left).
  int64_t WithinDoorLimits(int64_t timeout_us) {
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    const int64_t idle_at = idle_limit_us_ > 0 ? last_key_us_ + idle_limit_us_ : kNone;
    const int64_t end_at = end_at_us_ > 0 ? end_at_us_ : kNone;
    if (std::min(idle_at, end_at) == kNone) return timeout_us;
    const int64_t now = NowUs();
    if (now >= end_at) EndDoor("\r\nYour time on the board is up: the door ends.\r\n");
    if (now >= idle_at) EndDoor("\r\nNo key for too long: the door ends.\r\n");
    int64_t deadline = std::min(idle_at, end_at);
    if (end_at != kNone && time_notice_ == nullptr) {
      if (now >= end_at - kWarningUs) {
        time_notice_ =
            end_at - now >= kWarningUs - kWarningSlackUs ? kMinuteNotice : kUnderMinuteNotice;
        if (platform::Notice() != kIdleNotice) platform::PostNotice(time_notice_);
      } else {
        deadline = std::min(deadline, end_at - kWarningUs);
      }
    }
    // A short idle limit is warned of half-way; the warning goes with the next key.
    if (idle_at != kNone && platform::Notice() != kIdleNotice) {
      const int64_t warn_at = idle_at - std::min(kWarningUs, idle_limit_us_ / 2);
      if (now >= warn_at) {
        platform::PostNotice(kIdleNotice);
      } else {
        deadline = std::min(deadline, warn_at);
      }
    }
    return timeout_us < 0 ? deadline - now : std::min(timeout_us, deadline - now);
  }

  // The terminal back as at a hang-up, a line for the caller, then the hang-up's end.
  [[noreturn]] void EndDoor(const char* why) {
    audio_.reset();
    CloseSession();
    WriteLastWords(why);
    HangUpSession();
  }

  Ports ports_;
  Charset charset_;
  std::string codeset_;  // the locale's character set, which the input is read in
  PresenterOptions options_;
  ColourInputs colour_in_;
  ColourDecision decision_;  // the last one taken
  std::string door_report_;  // --verbose in a door
  bool xterm_js_ = false;    // a door's caller's terminal is xterm.js
  int answer_cols_ = 0;      // a door's screen by the caller's cursor report; 0: none
  int answer_rows_ = 0;
  bool verbose_ = false;
  // Live as long as the process: the signal handlers write the one last set.
  std::string restore_[2];
  int restore_index_ = 0;
  std::string cursor_back_[2];  // likewise for the cursor's shape
  int cursor_index_ = 0;
  bool cursor_changed_ = false;  // a frame set the cursor's shape
  bool door_ = false;
  int given_cols_ = 0, given_rows_ = 0;  // see GiveSize; 0: none given
  int64_t idle_limit_us_ = 0;            // a door's limits, 0 for none (TerminalSettings)
  int64_t end_at_us_ = 0;
  int64_t last_key_us_ = 0;
  // The warnings on the help line before a door's end; the time's, once given, stays.
  static constexpr int64_t kWarningUs = 60'000'000;
  static constexpr int64_t kWarningSlackUs = 500'000;  // a wait's lateness is no less time
  static constexpr const char* kMinuteNotice =
      "One Minute Left On The Board... Press <ESC> To Keep Your Listing.";
  static constexpr const char* kUnderMinuteNotice =
      "Less Than A Minute Left On The Board... Press <ESC> To Keep Your Listing.";
  static constexpr const char* kIdleNotice =
      "No Key For A While... The Door Ends Soon Unless You Type.";
  const char* time_notice_ = nullptr;
  static constexpr int64_t kLookGapUs = 1'000;
  int64_t looked_us_ = std::numeric_limits<int64_t>::min() / 2;  // the end of the last look
  bool late_ = false;            // the queries' answers may still come
  bool through_screen_ = false;  // palette queries and changes go through GNU screen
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
  // The entry is read once, before the session takes its descriptors, so that a tight
  // limit on open files still finds it.
  const char* term = std::getenv("TERM");
  std::vector<uint8_t> entry;
  if (!FindTerminfo(term, entry)) entry.clear();
  TerminfoFacts facts = entry.empty() ? TerminfoFacts{} : ParseTerminfo(entry.data(), entry.size());
  std::string refusal = RefusalBeforeStart(term, facts);
  if (!refusal.empty()) {
    const Ports& ports = settings.ports;
    std::string line = refusal + "\n";
    if (ports.whole_process) {
      std::fputs(line.c_str(), stderr);
      std::exit(2);
    }
    posix::WriteAll(ports.err, line.data(), line.size());
    ports.end(2);
    std::abort();  // end never returns
  }
  return std::make_unique<TerminalHost>(settings, entry);
}

}  // namespace terminal
