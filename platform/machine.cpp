// The virtual PC's devices: video memory, the status port, the video BIOS, the
// keyboard buffer, the clock, random numbers, and the ends of a run.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pacing.h"
#include "platform/pc.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

constexpr uint8_t kNoScan = 0;
// The wait of a key read with an empty buffer: it only ends early with input.
constexpr int64_t kKeyReadWaitUs = 100'000;

// VGA attribute controller in text modes: colour index -> DAC register.
constexpr std::array<uint8_t, 16> kAttributePalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                       56, 57, 58, 59, 60, 61, 62, 63};

struct KeyEntry {
  uint8_t ch;
  uint8_t scan;
};

struct State {
  Host* host = nullptr;
  MachineConfig config;
  bool on = false;

  std::array<uint8_t, 0x10000> video{};  // B000:0000 .. B000:FFFF
  uint8_t mode = 3;
  uint8_t cursor_start = 6;
  uint8_t cursor_end = 7;
  std::array<uint8_t, 768> dac{};
  bool interrupts = true;
  uint32_t beam = 0;

  std::array<KeyEntry, kKeyBufferSize> keys{};
  size_t key_head = 0;
  size_t key_count = 0;
  bool scan_pending = false;
  uint8_t pending_scan = kNoScan;
  bool break_check = true;

  Frame presented;
  // Bumped by everything that can change the picture, so a poll can tell at a glance.
  uint64_t generation = 1;
  uint64_t seen_generation = 0;
  uint64_t presented_generation = 0;
  int64_t last_change_us = 0;
  pacing::KeyTestPacer key_test;
  bool presented_any = false;
  bool key_read_since_present = false;
  int64_t last_present_us = 0;
  int64_t next_dac_frame_us = 0;

  uint32_t random_state = 0;
};

State s;

size_t Linear(FarPtr at) {
  uint32_t linear = static_cast<uint32_t>(at.seg) * 16 + at.off;
  return (linear - static_cast<uint32_t>(kMonoSegment) * 16) & 0xFFFF;
}

void StandardPalette(std::array<uint8_t, 768>& dac) {
  dac.fill(0);
  for (int i = 0; i < 64; ++i) {
    uint8_t r = ((i & 4) ? 42 : 0) + ((i & 32) ? 21 : 0);
    uint8_t g = ((i & 2) ? 42 : 0) + ((i & 16) ? 21 : 0);
    uint8_t b = ((i & 1) ? 42 : 0) + ((i & 8) ? 21 : 0);
    dac[i * 3] = r;
    dac[i * 3 + 1] = g;
    dac[i * 3 + 2] = b;
  }
}

// A monochrome adapter knows only normal, bright, reverse and invisible cells.
uint8_t MonoToColour(uint8_t attr) {
  uint8_t blink = attr & 0x80;
  uint8_t a = attr & 0x77;
  if (a == 0x00) return blink;
  if (a == 0x70) return blink | 0x70;
  return blink | ((attr & 0x08) ? 0x0F : 0x07);
}

void Present(const Frame& f) {
  s.host->Present(f);
  s.presented_generation = s.generation;
  s.presented = f;
  s.presented_any = true;
  s.key_read_since_present = false;
  s.last_present_us = s.host->NowUs();
}

void SetDacBlock(const Registers& r) {
  if (r.es_dx == nullptr) return;
  for (int i = 0; i < r.cx; ++i) {
    int reg = (r.bx + i) & 0xFF;
    for (int c = 0; c < 3; ++c) s.dac[reg * 3 + c] = r.es_dx[i * 3 + c] & 0x3F;
  }
  internal::WaitUntil(s.next_dac_frame_us);
  Present(CurrentFrame());
  s.next_dac_frame_us = pacing::NextPaletteFrameUs(s.host->NowUs(), s.next_dac_frame_us);
}

void ReadDacBlock(const Registers& r) {
  if (r.es_dx == nullptr) return;
  for (int i = 0; i < r.cx; ++i) {
    int reg = (r.bx + i) & 0xFF;
    for (int c = 0; c < 3; ++c) r.es_dx[i * 3 + c] = s.dac[reg * 3 + c];
  }
}

void SetMode(uint8_t mode, bool clear) {
  s.mode = mode;
  s.cursor_start = mode == 7 ? 11 : 6;
  s.cursor_end = mode == 7 ? 12 : 7;
  if (clear) {
    uint16_t seg = mode == 7 ? kMonoSegment : kColourSegment;
    for (int i = 0; i < 0x4000; ++i) PokeWord({seg, static_cast<uint16_t>(i * 2)}, 0x0720);
  }
  internal::ConsoleReset();
}

[[noreturn]] void EndRun(int code) {
  Frame final_screen = CurrentFrame();
  PowerOff();
  s.host->Exit(code, final_screen);
  std::abort();  // a host's Exit does not come back
}

// Enough to reach the clock's next second: the hundredths it shows have begun already.
int64_t UsToNextSecond() {
  return (100 - s.host->LocalTime().hundredths) * int64_t{10000};
}

const char* RunErrorReason(int code) {
  switch (code) {
    case 101:
      return "disk write error";
    case 102:
      return "file not assigned";
    case 103:
      return "file not open";
    case 105:
      return "file not open for output";
    case 203:
      return "heap overflow error";
    case 204:
      return "invalid pointer operation";
    default:
      return "error";
  }
}

}  // namespace

namespace internal {

Host& TheHost() {
  return *s.host;
}

uint16_t DisplaySegment() {
  return s.mode == 7 ? kMonoSegment : kColourSegment;
}

void PresentIfChanged() {
  if (!s.on) return;
  if (s.generation != s.seen_generation) {
    s.seen_generation = s.generation;
    s.last_change_us = s.host->NowUs();
  }
  if (s.presented_any) {
    if (s.generation == s.presented_generation) return;
    if (!pacing::PresentDue(s.key_read_since_present, s.host->NowUs() - s.last_present_us)) {
      return;
    }
  }
  Frame f = CurrentFrame();
  if (s.presented_any && f == s.presented) {
    s.presented_generation = s.generation;
    return;
  }
  Present(f);
}

void MarkChanged() {
  ++s.generation;
}

void WaitUntil(int64_t deadline_us) {
  for (int64_t now = s.host->NowUs(); now < deadline_us; now = s.host->NowUs()) {
    s.host->Pump(deadline_us - now);
  }
}

}  // namespace internal

void PowerOn(Host& host, const MachineConfig& config) {
  // Built in place: a temporary of this size would not fit a small stack.
  s.~State();
  new (&s) State();
  s.host = &host;
  s.config = config;
  s.on = true;
  StandardPalette(s.dac);
  for (int i = 0; i < 0x8000; ++i) {
    s.video[i * 2] = 0x20;
    s.video[i * 2 + 1] = 0x07;
  }
  SetMode(config.adapter == Adapter::kMono ? 7 : 3, false);
  internal::HeapReset(config.heap_bytes);
  internal::FilesReset();
  s.next_dac_frame_us = host.NowUs();
}

void PowerOff() {
  if (!s.on) return;
  internal::MusicPowerOff();
  s.on = false;
}

bool IsPoweredOn() {
  return s.on;
}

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
  ++s.generation;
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
  ++s.generation;
}

uint8_t InPort(uint16_t port) {
  if (port != kStatusPort) return 0xFF;
  // A simulated beam: 32 lines of 16 reads, the last 4 reads of a line in horizontal
  // retrace, the last 2 lines in vertical retrace.
  uint32_t pos = s.beam++ % (32 * 16);
  bool vertical = pos >= 30 * 16;
  bool horizontal = pos % 16 >= 12;
  auto value = static_cast<uint8_t>(((vertical || horizontal) ? 0x01 : 0) | (vertical ? 0x08 : 0));
  if (s.host != nullptr) s.host->TraceStatusRead(value, s.interrupts);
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

void VideoInterrupt(Registers& regs) {
  Registers before = regs;
  if (regs.ah() != 0x0F) ++s.generation;
  switch (regs.ah()) {
    case 0x00:
      SetMode(regs.al() & 0x7F, (regs.al() & 0x80) == 0);
      break;
    case 0x01:
      s.cursor_start = regs.ch();
      s.cursor_end = regs.cl();
      break;
    case 0x0F:
      regs.set_al(s.mode);
      regs.set_ah(80);
      regs.bx = static_cast<uint16_t>(regs.bx & 0x00FF);
      break;
    case 0x10:
      if (regs.al() == 0x12) SetDacBlock(regs);
      if (regs.al() == 0x17) ReadDacBlock(regs);
      break;
    default:
      break;
  }
  s.host->TraceVideoBios(before, regs);
}

bool SnowCheck() {
  return s.config.adapter == Adapter::kCga;
}

void Delay(unsigned ms) {
  internal::PresentIfChanged();
  internal::WaitUntil(s.host->NowUs() + static_cast<int64_t>(ms) * 1000);
}

bool PushKey(uint8_t ch, uint8_t scan) {
  if (s.key_count == kKeyBufferSize) return false;
  if (s.break_check && ch == 3 && s.on) EndRun(255);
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
  int64_t now = s.host->NowUs();
  s.host->Pump(pacing::KeyTestWaitUs(s.key_test, now, now - s.last_change_us,
                                     s.key_read_since_present, &UsToNextSecond));
  return s.key_count > 0;
}

uint8_t ReadKey() {
  if (s.scan_pending) {
    s.scan_pending = false;
    return s.pending_scan;
  }
  while (s.key_count == 0) {
    internal::PresentIfChanged();
    s.host->Pump(kKeyReadWaitUs);
  }
  KeyEntry k = s.keys[s.key_head];
  s.key_head = (s.key_head + 1) % kKeyBufferSize;
  --s.key_count;
  s.key_read_since_present = true;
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

TimeOfDay GetTime() {
  return s.host->LocalTime();
}

int Random(int n) {
  s.random_state = s.random_state * 134775813u + 1u;
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<uint64_t>(s.random_state) * static_cast<uint32_t>(n)) >> 32);
}

void Halt(int code) {
  EndRun(code);
}

void RunError(int code) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d: %s.", code, RunErrorReason(code));
  ConsoleWrite(Text(line));
  ConsoleLineEnd();
  EndRun(code);
}

Frame CurrentFrame() {
  Frame f;
  bool mono = s.mode == 7;
  const uint8_t* page = &s.video[Linear({internal::DisplaySegment(), 0})];
  std::memcpy(f.cells.data(), page, kPageBytes);
  if (mono) {
    for (int i = 1; i < kPageBytes; i += 2) f.cells[i] = MonoToColour(f.cells[i]);
  }
  for (int c = 0; c < 16; ++c) {
    const uint8_t* rgb = &s.dac[kAttributePalette[c] * 3];
    f.colours[c] = {static_cast<uint8_t>((rgb[0] * 255 + 31) / 63),
                    static_cast<uint8_t>((rgb[1] * 255 + 31) / 63),
                    static_cast<uint8_t>((rgb[2] * 255 + 31) / 63)};
  }
  f.cursor_x = internal::CursorColumn();
  f.cursor_y = internal::CursorRow();
  uint8_t start = s.cursor_start;
  uint8_t end = s.cursor_end;
  f.cursor_start = start;
  f.cursor_end = end;
  if ((start & 0x20) || (start & 0x1F) > end) {
    f.cursor = CursorShape::kHidden;
  } else {
    f.cursor = end - (start & 0x1F) >= 3 ? CursorShape::kBlock : CursorShape::kUnderline;
  }
  return f;
}

const uint8_t* VideoBank(uint16_t segment) {
  return &s.video[Linear({segment, 0})];
}
const uint8_t* Dac() {
  return s.dac.data();
}

}  // namespace platform
