// Video memory (B000:0000 to B000:FFFF, the mono and the colour pages alike) and the
// status port with its simulated beam.
#include <cstring>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pc.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

struct State {
  bool interrupts = true;
  uint32_t beam = 0;
  uint16_t filled = 0;  // a bit for each 4 KiB of video memory that holds its cells
};

State s;

// Video memory holds blank cells (space, 7 on 0) until it is written. Each 4 KiB is filled
// with them when first used, so memory the program never touches, such as the mono bank
// on a colour adapter, never takes a page.
constexpr size_t kVideoBytes = 0x10000;
constexpr size_t kChunkBytes = 0x1000;
alignas(kChunkBytes) uint8_t video[kVideoBytes];

// Ready for use: the bytes from i (wrapping at 64 KiB) to n further.
void Use(size_t i, size_t n) {
  for (size_t c = i / kChunkBytes; c <= (i + n - 1) / kChunkBytes; ++c) {
    const size_t chunk = c % (kVideoBytes / kChunkBytes);
    if (s.filled >> chunk & 1) continue;
    s.filled = static_cast<uint16_t>(s.filled | 1u << chunk);
    for (size_t at = chunk * kChunkBytes; at < (chunk + 1) * kChunkBytes; at += 2) {
      video[at] = 0x20;
      video[at + 1] = 0x07;
    }
  }
}

size_t Linear(FarPtr at) {
  uint32_t linear = static_cast<uint32_t>(at.seg) * 16 + at.off;
  return (linear - static_cast<uint32_t>(kMonoSegment) * 16) & 0xFFFF;
}

}  // namespace

namespace internal {

void VideoReset() {
  s = State{};
}

}  // namespace internal

uint16_t PeekWord(FarPtr at) {
  size_t i = Linear(at);
  Use(i, 2);
  return static_cast<uint16_t>(video[i] | (video[(i + 1) & 0xFFFF] << 8));
}

void PokeWord(FarPtr at, uint16_t cell) {
  size_t i = Linear(at);
  size_t j = (i + 1) & 0xFFFF;
  Use(i, 2);
  // Only a real change counts: the saver keeps blanking cells that are blank already.
  if (video[i] == static_cast<uint8_t>(cell) && video[j] == static_cast<uint8_t>(cell >> 8)) {
    return;
  }
  internal::MarkChanged();
  video[i] = static_cast<uint8_t>(cell);
  video[j] = static_cast<uint8_t>(cell >> 8);
}

void MoveFromVideo(FarPtr from, void* dest, size_t words) {
  auto* out = static_cast<uint8_t*>(dest);
  size_t i = Linear(from);
  if (words == 0) return;
  Use(i, words * 2);
  if (i + words * 2 <= kVideoBytes) {
    std::memcpy(out, &video[i], words * 2);
    return;
  }
  for (size_t n = 0; n < words * 2; ++n) out[n] = video[(i + n) & 0xFFFF];
}

void MoveToVideo(const void* src, FarPtr to, size_t words) {
  const auto* in = static_cast<const uint8_t*>(src);
  size_t i = Linear(to);
  if (words == 0) return;
  Use(i, words * 2);
  if (i + words * 2 <= kVideoBytes) {
    if (std::memcmp(&video[i], in, words * 2) == 0) return;
    std::memcpy(&video[i], in, words * 2);
  } else {
    for (size_t n = 0; n < words * 2; ++n) video[(i + n) & 0xFFFF] = in[n];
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
  size_t i = Linear({segment, 0});
  Use(i, 0x8000);
  return &video[i];
}

}  // namespace platform
