// The headless test host: a virtual PC with a virtual clock and scripted keys, for
// driving a procedure, or the whole program, inside a test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"

namespace testhost {

// Thrown out of the program when it ends (Halt, RunError), caught by Machine::Run.
struct Halted {
  int code;
};
// Thrown when the program waits for a key that the script will never give.
struct OutOfKeys {};

struct BiosCall {
  platform::Registers before;
  platform::Registers after;
  std::vector<uint8_t> dac;  // all 768 DAC bytes right after the call
  int64_t at_us = 0;         // virtual time right after the call
  bool audio_open = false;   // the music was playing (offline audio only)
  // The colour page right after a DAC set, the call that presents a frame; else empty.
  std::vector<uint8_t> page;
};

struct StatusRead {
  uint8_t value;
  bool interrupts_enabled;
};

struct Options {
  platform::MachineConfig machine;
  platform::TimeOfDay start_time{12, 0, 0, 0};
  // How long (virtual) the program may wait with no scripted key left before
  // OutOfKeys ends the run.
  int64_t idle_limit_us = 10LL * 60 * 1000 * 1000;
  // Pull audio through an offline sink (Machine::RenderAudio) instead of no sound.
  bool offline_audio = false;
  // The offline device's own rate; 0 takes the rate the player asks for.
  int audio_rate = 0;
};

// One virtual PC on the test host. Constructing it powers the machine on, with the
// platform's state fresh; the destructor powers it off. One at a time.
class Machine {
 public:
  explicit Machine(const Options& options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- Keys. Untimed keys reach the keyboard buffer at the program's next poll. ----
  void Type(std::string_view cp437);  // ordinary keys, one per byte
  void Key(uint8_t ch);               // one ordinary key
  void Extended(uint8_t scan);        // one extended key (0 + scan code)
  // A key that arrives at the given virtual time, in microseconds since power on.
  void KeyAt(int64_t at_us, uint8_t ch, uint8_t scan = 0);
  size_t PendingKeys() const;

  // Runs fn on the machine. Returns the exit code when the program ended through
  // Halt or RunError, kReturned when fn returned, kOutOfKeys when it waited in vain.
  static constexpr int kReturned = -1;
  static constexpr int kOutOfKeys = -2;
  int Run(const std::function<void()>& fn);

  // ---- What the machine shows ----
  const uint8_t* Page(uint16_t segment = platform::kColourSegment) const;  // 4000 bytes
  uint8_t CharAt(int x, int y, uint16_t segment = platform::kColourSegment) const;
  uint8_t AttrAt(int x, int y, uint16_t segment = platform::kColourSegment) const;
  // Characters of columns x .. x+count-1 of a row, as CP437 bytes.
  std::string Chars(int x, int y, int count, uint16_t segment = platform::kColourSegment) const;
  int CursorX() const;
  int CursorY() const;
  platform::CursorShape Cursor() const;
  const uint8_t* Dac() const;  // 768 bytes
  const std::vector<BiosCall>& BiosLog() const { return bios_log_; }
  void ClearBiosLog() { bios_log_.clear(); }
  const std::vector<StatusRead>& StatusLog() const { return status_log_; }
  void ClearStatusLog() { status_log_.clear(); }
  int Bells() const { return bells_; }
  int Presents() const { return presents_; }
  const platform::Frame& LastPresented() const { return last_presented_; }
  // What the machine said changed with the last frame.
  const platform::Damage& LastDamage() const { return last_damage_; }
  // The console screen handed to the host when the program ended.
  const platform::Frame& FinalScreen() const { return final_screen_; }
  int64_t NowUs() const { return now_us_; }
  void Advance(int64_t us) { now_us_ += us; }
  // Interleaved stereo samples pulled from the offline sink (Options::offline_audio).
  std::vector<int16_t> RenderAudio(int frames);
  bool AudioOpen() const;
  int AudioRate() const;  // the rate the offline device opened at
  // What the device pulled as it closed (one block), the last sound it played.
  std::vector<int16_t> LastAudioPull() const;

 private:
  class Host;
  friend class Host;
  struct Scripted {
    int64_t at_us;
    uint8_t ch;
    uint8_t scan;
  };

  Options options_;
  std::unique_ptr<Host> host_;
  std::vector<Scripted> script_;
  size_t next_key_ = 0;
  int64_t now_us_ = 0;
  int64_t last_key_us_ = 0;
  int bells_ = 0;
  int presents_ = 0;
  platform::Frame last_presented_;
  platform::Damage last_damage_;
  platform::Frame final_screen_;
  std::vector<BiosCall> bios_log_;
  std::vector<StatusRead> status_log_;
};

}  // namespace testhost
