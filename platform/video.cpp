// Video memory (B000:0000 to B000:FFFF, the mono and the colour pages alike) and the
// status port with its simulated beam.
#include <array>
#include <cstring>
#include <new>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pc.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

struct State {
  std::array<uint8_t, 0x10000> video{};
  bool interrupts = true;
  uint32_t beam = 0;
};

State s;

size_t Linear(FarPtr at) {
  uint32_t linear = static_cast<uint32_t>(at.seg) * 16 + at.off;
  return (linear - static_cast<uint32_t>(kMonoSegment) * 16) & 0xFFFF;
}

}  // namespace

namespace internal {

void VideoReset() {
  // Built in place: a temporary of this size would not fit a small stack.
  s.~State();
  new (&s) State();
  for (int i = 0; i < 0x8000; ++i) {
    s.video[i * 2] = 0x20;
    s.video[i * 2 + 1] = 0x07;
  }
}

}  // namespace internal

uint16_t PeekWord(FarPtr at) {
  size_t i = Linear(at);
  return static_cast<uint16_t>(s.video[i] | (s.video[(i + 1) & 0xFFFF] << 8));
}

void PokeWord(FarPtr at, uint16_t cell) {
  size_t i = Linear(at);
  size_t j = (i + 1) & 0xFFFF;
  // Only a real change counts: the saver keeps blanking cells that are blank already.
  if (s.video[i] == static_cast<uint8_t>(cell) && s.video[j] == static_cast<uint8_t>(cell >> 8)) {
    return;
  }
  internal::MarkChanged();
  s.video[i] = static_cast<uint8_t>(cell);
  s.video[j] = static_cast<uint8_t>(cell >> 8);
}

void MoveFromVideo(FarPtr from, void* dest, size_t words) {
  auto* out = static_cast<uint8_t*>(dest);
  size_t i = Linear(from);
  if (i + words * 2 <= s.video.size()) {
    std::memcpy(out, &s.video[i], words * 2);
    return;
  }
  for (size_t n = 0; n < words * 2; ++n) out[n] = s.video[(i + n) & 0xFFFF];
}

void MoveToVideo(const void* src, FarPtr to, size_t words) {
  const auto* in = static_cast<const uint8_t*>(src);
  size_t i = Linear(to);
  if (i + words * 2 <= s.video.size()) {
    if (std::memcmp(&s.video[i], in, words * 2) == 0) return;
    std::memcpy(&s.video[i], in, words * 2);
  } else {
    for (size_t n = 0; n < words * 2; ++n) s.video[(i + n) & 0xFFFF] = in[n];
  }
  internal::MarkChanged();
}

uint8_t InPort(uint16_t port) {
  if (port != kStatusPort) return 0xFF;
  // A simulated beam: 32 lines of 16 reads, the last 4 reads of a line in horizontal
  // retrace, the last 2 lines in vertical retrace.
  uint32_t pos = s.beam++ % (32 * 16);
  bool vertical = pos >= 30 * 16;
  bool horizontal = pos % 16 >= 12;
  auto value = static_cast<uint8_t>(((vertical || horizontal) ? 0x01 : 0) | (vertical ? 0x08 : 0));
  if (Host* host = internal::HostIfAny()) host->TraceStatusRead(value, s.interrupts);
  return value;
}

void DisableInterrupts() {
  s.interrupts = false;
}
void EnableInterrupts() {
  s.interrupts = true;
}
bool InterruptsEnabled() {
  return s.interrupts;
}

const uint8_t* VideoBank(uint16_t segment) {
  return &s.video[Linear({segment, 0})];
}

}  // namespace platform
