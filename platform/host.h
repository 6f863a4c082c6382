// What a host gives the virtual PC: a place to show frames, input, time and sound.
// The machine calls the host; the host pushes keys back with PushKey.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/music_engine.h"
#include "platform/pc.h"

namespace platform {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class CursorShape : uint8_t { kHidden, kUnderline, kBlock };

// One picture of the display: the shown page and how to colour it.
struct Frame {
  std::array<uint8_t, kPageBytes> cells{};  // character, attribute; row after row
  std::array<Rgb, 16> colours{};            // attribute colour index -> 8-bit RGB
  int cursor_x = 1;                         // 1-based
  int cursor_y = 1;
  CursorShape cursor = CursorShape::kUnderline;
  // The scan lines the cursor-shape call set (CH start, CL end), for a host that draws them.
  uint8_t cursor_start = 6;
  uint8_t cursor_end = 7;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// What changed in a frame since the one presented before it: in each row the columns
// from begin to end (end not included; an unchanged row has begin == end), and whether
// the cursor or the colours changed. The machine works it out once, for every host.
struct Damage {
  std::array<uint8_t, kRows> begin{};
  std::array<uint8_t, kRows> end{};
  bool cursor = false;
  bool colours = false;

  // Everything: the first frame, or a host that lost what it showed.
  static Damage All() {
    Damage d;
    d.end.fill(kColumns);
    d.cursor = d.colours = true;
    return d;
  }
  bool RowChanged(int row) const { return begin[row] < end[row]; }
  bool Cells() const {
    for (int y = 0; y < kRows; ++y) {
      if (RowChanged(y)) return true;
    }
    return false;
  }
  bool Any() const { return cursor || colours || Cells(); }
  // Also what other changed: the damage of two frames in a row.
  void Add(const Damage& other) {
    for (int y = 0; y < kRows; ++y) {
      if (!other.RowChanged(y)) continue;
      begin[y] = RowChanged(y) && begin[y] < other.begin[y] ? begin[y] : other.begin[y];
      end[y] = end[y] > other.end[y] ? end[y] : other.end[y];
    }
    cursor = cursor || other.cursor;
    colours = colours || other.colours;
  }
};

// What changed from one frame to the next, as the machine tells its hosts.
inline Damage DamageBetween(const Frame& before, const Frame& after) {
  Damage d;
  for (int y = 0; y < kRows; ++y) {
    const uint8_t* a = &before.cells[static_cast<size_t>(y) * kColumns * 2];
    const uint8_t* b = &after.cells[static_cast<size_t>(y) * kColumns * 2];
    int x0 = 0, x1 = kColumns;
    while (x0 < x1 && a[2 * x0] == b[2 * x0] && a[2 * x0 + 1] == b[2 * x0 + 1]) ++x0;
    while (x1 > x0 && a[2 * x1 - 2] == b[2 * x1 - 2] && a[2 * x1 - 1] == b[2 * x1 - 1]) --x1;
    d.begin[y] = static_cast<uint8_t>(x0);
    d.end[y] = static_cast<uint8_t>(x1);
  }
  d.colours = before.colours != after.colours;
  d.cursor = before.cursor_x != after.cursor_x || before.cursor_y != after.cursor_y ||
             before.cursor != after.cursor || before.cursor_start != after.cursor_start ||
             before.cursor_end != after.cursor_end;
  return d;
}

// Pulls interleaved signed 16-bit stereo samples; runs on the audio thread.
using AudioPull = void (*)(int16_t* stereo, int frames, void* user);

// The FM music's player and its emulated chip, rendering one module at one rate. The
// sink that plays it makes it (the real hosts' from the module that holds the device).
class FmPlayer {
 public:
  virtual ~FmPlayer() = default;
  virtual bool Load(const uint8_t* module, size_t size) = 0;  // false: a module it refuses
  virtual void Render(int16_t* stereo, int frames) = 0;
  virtual void Fade() = 0;  // one step of attenuation a tick from now on
  // Ends the sound over the next few milliseconds, then resets the chip.
  virtual void Stop() = 0;
  virtual void Silence() = 0;  // at once: notes off, registers cleared, chip reset
  virtual music::Position Where() = 0;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Opens the device paused, asking for the given rate but taking the device's own;
  // returns the rate it plays at, 0 when there is no device.
  virtual int Open(int rate, AudioPull pull, void* user) = 0;
  // The FM player for an open device's rate; null when there is none.
  virtual std::unique_ptr<FmPlayer> MakePlayer(int rate) = 0;
  virtual void Play() = 0;  // starts pulling
  // In place of Play, for a caller that has a thread of its own to give (the one that
  // opened the device): the pulling, to run on that thread until Close stops it or the
  // device gives up. Empty when the sink pulls on a thread of its own (then Play).
  virtual std::function<void()> TakePulling() { return {}; }
  // Lets one more pull reach the device, so the player can end its sound softly, then
  // stops pulling.
  virtual void Close() = 0;
  // Holds the audio thread off while the machine changes the player's state.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // Shows frame; damage says what changed since the frame presented before it.
  virtual void Present(const Frame& frame, const Damage& damage) = 0;
  // Waits up to timeout_us for input and pushes what arrived with PushKey.
  virtual void Pump(int64_t timeout_us) = 0;
  virtual int64_t NowUs() = 0;  // monotonic
  virtual TimeOfDay LocalTime() = 0;
  virtual void Bell() = 0;
  virtual AudioSink* Audio() = 0;  // nullptr: no sound
  // Told of every video BIOS call, after it was carried out (the test host logs them).
  virtual void TraceVideoBios(const Registers& before, const Registers& after) {
    (void)before;
    (void)after;
  }
  // Told of every read of the status port, with the interrupt flag at that moment.
  virtual void TraceStatusRead(uint8_t value, bool interrupts_enabled) {
    (void)value;
    (void)interrupts_enabled;
  }
  // Ends the process (or the run, on the test host) after the machine powered off.
  // final_screen is the console screen as it stands at the end.
  [[noreturn]] virtual void Exit(int code, const Frame& final_screen) = 0;
};

// For hosts: a decoded key into the keyboard buffer (character 0 + scan code for an
// extended key). Returns false when the buffer is full and the key was not taken.
bool PushKey(uint8_t ch, uint8_t scan = 0);
size_t KeyBufferFree();
constexpr size_t kKeyBufferSize = 4096;

// For hosts and tests: the frame as it would be presented now.
Frame CurrentFrame();

// For a host's signal handler: the temporary file an unfinished listing is being
// written to, to be removed when the process is killed (nullptr when there is none).
const char* PendingOutputFile();
// For hosts: what the machine has to say on standard error once the screen is gone (the
// system's reason a file could not be created), one line or empty.
const char* WordsForStderr();
// For a host's end of the run (a signal, a hang-up); safe in a signal handler. Removes
// the temporary file of a listing cut off half-way and writes whole the file the program
// promised (PromiseFile), if it has not written it itself yet.
void SettleFilesAtEnd();

}  // namespace platform
