// The keyboard: the BIOS's key buffer the host fills, the break check, and the key test
// and key read that let time pass while the program waits for a key.
#include <array>
#include <new>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pacing.h"
#include "platform/pc.h"

namespace platform {
namespace {

constexpr uint8_t kNoScan = 0;
// The wait of a key read with an empty buffer: it only ends early with input.
constexpr int64_t kKeyReadWaitUs = 100'000;

struct KeyEntry {
  uint8_t ch;
  uint8_t scan;
};

struct State {
  std::array<KeyEntry, kKeyBufferSize> keys{};
  size_t key_head = 0;
  size_t key_count = 0;
  bool scan_pending = false;
  uint8_t pending_scan = kNoScan;
  bool break_check = true;
  const char* notice = nullptr;
};

State s;

// Enough to reach the clock's next second: the hundredths it shows have begun already.
int64_t UsToNextSecond() {
  return (100 - internal::TheHost().LocalTime().hundredths) * int64_t{10000};
}

}  // namespace

namespace internal {

void KeyboardReset() {
  s.~State();
  new (&s) State();
}

}  // namespace internal

bool PushKey(uint8_t ch, uint8_t scan) {
  if (s.key_count == kKeyBufferSize) return false;
  if (s.break_check && ch == 3 && IsPoweredOn()) internal::EndRun(255);
  s.keys[(s.key_head + s.key_count) % kKeyBufferSize] = {ch, scan};
  ++s.key_count;
  return true;
}

size_t KeyBufferFree() {
  return kKeyBufferSize - s.key_count;
}

bool KeyPressed() {
  if (s.scan_pending || s.key_count > 0) return true;
  internal::PresentIfChanged();
  Host& host = internal::TheHost();
  int64_t now = host.NowUs();
  host.Pump(pacing::KeyTestWaitUs(internal::KeyTest(), now, internal::UsSinceChange(now),
                                  internal::KeyReadSincePresent(), &UsToNextSecond));
  return s.key_count > 0;
}

uint8_t ReadKey() {
  if (s.scan_pending) {
    s.scan_pending = false;
    return s.pending_scan;
  }
  while (s.key_count == 0) {
    internal::PresentIfChanged();
    internal::TheHost().Pump(kKeyReadWaitUs);
  }
  KeyEntry k = s.keys[s.key_head];
  s.key_head = (s.key_head + 1) % kKeyBufferSize;
  --s.key_count;
  internal::NoteKeyRead();
  if (k.ch == 0) {
    s.scan_pending = true;
    s.pending_scan = k.scan;
  }
  return k.ch;
}

void SetBreakCheck(bool on) {
  s.break_check = on;
}
bool BreakCheck() {
  return s.break_check;
}

void PostNotice(const char* text) {
  s.notice = text;
}
const char* Notice() {
  return s.notice;
}

}  // namespace platform
