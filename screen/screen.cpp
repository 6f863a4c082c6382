// Direct access to the text screen: cell writes and reads, rectangle and whole-page
// saves, cursor shapes. Every cell access can wait for the retrace so a CGA shows no snow.
#include <cstring>

#include "screen/screen.h"
#include "screen/test_seam.h"

namespace screen {
namespace {

constexpr int kSlots = 10;
constexpr uint16_t kPageCells = platform::kPageCells;
constexpr uint16_t kPageBytes = platform::kPageBytes;
constexpr uint16_t kSlotHandleBytes = 4;

struct ScreenState {
  uint16_t video_seg = platform::kColourSegment;
  uint16_t draw_seg = platform::kColourSegment;
  uint16_t page_offset = 0;
  uint8_t retrace_wait = 0;
  // Each taken slot is a 4-byte heap block holding the address of its 4000-byte copy.
  platform::HeapAddr slots[kSlots] = {};
  uint8_t slot_cursor_x = 0;
  uint8_t slot_cursor_y = 0;
  platform::Registers regs;  // for the cursor-shape and mode requests
};

ScreenState state;

bool Waiting() {
  return (state.retrace_wait & 1) != 0;
}

// Masks interrupts and returns at the start of a vertical retrace or of a fresh
// horizontal one; the caller makes its one access and then unmasks.
void AwaitRetrace() {
  platform::DisableInterrupts();
  for (;;) {
    uint8_t status = platform::InPort(platform::kStatusPort);
    if (status & 0x08) return;
    if (status & 0x01) continue;  // late in a running retrace: wait for the next one
    while ((platform::InPort(platform::kStatusPort) & 0x01) == 0) {
    }
    return;
  }
}

platform::FarPtr CellAddress(uint8_t x, uint8_t y) {
  uint16_t off =
      static_cast<uint16_t>(((y - 1) * platform::kColumns + (x - 1)) * 2 + state.page_offset);
  return {state.draw_seg, off};
}

platform::FarPtr Step(platform::FarPtr at, uint16_t words) {
  return {at.seg, static_cast<uint16_t>(at.off + words * 2)};
}

bool ValidSlot(int16_t slot) {
  return slot >= 1 && slot <= kSlots;
}

void SetCursorShape(uint8_t start, uint8_t end) {
  state.regs.set_ah(0x01);
  state.regs.set_ch(start);
  state.regs.set_cl(end);
  platform::VideoInterrupt(state.regs);
}

}  // namespace

void InitScreen() {
  state = ScreenState{};
  state.regs.ax = 0x0F00;
  platform::VideoInterrupt(state.regs);
  state.video_seg = state.regs.al() == 7 ? platform::kMonoSegment : platform::kColourSegment;
  state.draw_seg = state.video_seg;
  state.page_offset = 0;
}

uint8_t MakeAttr(uint8_t fore, uint8_t back) {
  return static_cast<uint8_t>(fore | (back << 4));
}

void WriteAt(int16_t x, int16_t y, int16_t fore, int16_t back, Text text) {
  uint8_t attr = MakeAttr(static_cast<uint8_t>(fore), static_cast<uint8_t>(back));
  WriteAttrAt(static_cast<uint8_t>(x), static_cast<uint8_t>(y), attr, text);
}

void WriteAttrAt(uint8_t x, uint8_t y, uint8_t attr, const Text& text) {
  platform::FarPtr at = CellAddress(x, y);
  for (int i = 0; i < text.len; ++i) {
    uint16_t cell = static_cast<uint16_t>(text.ch[i] | (attr << 8));
    if (Waiting()) {
      AwaitRetrace();
      platform::PokeWord(at, cell);
      platform::EnableInterrupts();
    } else {
      platform::PokeWord(at, cell);
    }
    at = Step(at, 1);
  }
}

uint8_t ReadCell(uint8_t x, uint8_t y) {
  uint8_t cell[2] = {};
  ScreenToBuffer(CellAddress(x, y), cell, 1);
  return cell[0];
}

void SaveRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, void* buffer) {
  uint8_t w = static_cast<uint8_t>(x2 - x1 + 1);
  if (y1 > y2) return;
  auto* out = static_cast<uint8_t*>(buffer);
  for (int r = y1; r <= y2; ++r) {
    ScreenToBuffer(CellAddress(x1, static_cast<uint8_t>(r)), out + (r - y1) * w * 2, w);
  }
}

void SaveScreenSlot(int16_t slot) {
  if (!ValidSlot(slot)) return;  // a slot outside the table would overwrite other state
  state.slot_cursor_x = static_cast<uint8_t>(platform::WhereX());
  state.slot_cursor_y = static_cast<uint8_t>(platform::WhereY());
  state.retrace_wait = platform::SnowCheck() ? 1 : 0;
  platform::HeapAddr handle = platform::GetMem(kSlotHandleBytes);
  state.slots[slot - 1] = handle;
  platform::HeapAddr buffer = platform::GetMem(kPageBytes);
  std::memcpy(platform::HeapBytes(handle), &buffer, sizeof buffer);
  ScreenToBuffer({state.video_seg, 0}, platform::HeapBytes(buffer), kPageCells);
}

void RestoreScreenSlot(int16_t slot) {
  // Restoring a slot that holds no page has nothing to put back.
  if (!ValidSlot(slot) || state.slots[slot - 1] == 0) return;
  platform::HeapAddr handle = state.slots[slot - 1];
  platform::HeapAddr buffer = 0;
  std::memcpy(&buffer, platform::HeapBytes(handle), sizeof buffer);
  BufferToScreen(platform::HeapBytes(buffer), {state.video_seg, 0}, kPageCells);
  platform::FreeMem(buffer, kPageBytes);
  platform::FreeMem(handle, kSlotHandleBytes);
  state.slots[slot - 1] = 0;
  platform::GotoXY(state.slot_cursor_x, state.slot_cursor_y);
}

void CursorHidden() {
  SetCursorShape(0x16, 0);
}
void CursorNormal() {
  SetCursorShape(6, 7);
}
void CursorInsert() {
  SetCursorShape(4, 7);
}

void ScreenToBuffer(FarPtr source, void* dest, uint16_t count) {
  if (!Waiting()) {
    platform::MoveFromVideo(source, dest, count);
    return;
  }
  auto* out = static_cast<uint8_t*>(dest);
  for (uint16_t i = 0; i < count; ++i) {
    AwaitRetrace();
    uint16_t cell = platform::PeekWord(Step(source, i));
    platform::EnableInterrupts();
    out[i * 2] = static_cast<uint8_t>(cell);
    out[i * 2 + 1] = static_cast<uint8_t>(cell >> 8);
  }
}

void BufferToScreen(const void* source, FarPtr dest, uint16_t count) {
  if (!Waiting()) {
    platform::MoveToVideo(source, dest, count);
    return;
  }
  const auto* in = static_cast<const uint8_t*>(source);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t cell = static_cast<uint16_t>(in[i * 2] | (in[i * 2 + 1] << 8));
    AwaitRetrace();
    platform::PokeWord(Step(dest, i), cell);
    platform::EnableInterrupts();
  }
}

uint16_t VideoSeg() {
  return state.video_seg;
}
uint16_t DrawSeg() {
  return state.draw_seg;
}
uint16_t PageOffset() {
  return state.page_offset;
}
uint8_t RetraceWait() {
  return state.retrace_wait;
}
bool SlotTaken(int16_t slot) {
  return ValidSlot(slot) && state.slots[slot - 1] != 0;
}

}  // namespace screen
