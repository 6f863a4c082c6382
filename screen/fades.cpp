// Palette fades: every colour component moves one unit per step towards black or
// back to the saved colours, with one block write of registers 0..254 per step.
#include <cstring>

#include "screen/screen.h"

namespace screen {
namespace {

constexpr uint16_t kReadBlock = 0x1017;
constexpr uint16_t kSetBlock = 0x1012;
constexpr uint16_t kRegisters = 255;  // register 255 is left alone

struct FadeState {
  uint8_t fade_palette[kPaletteBytes] = {};
  uint8_t saved_palette[kPaletteBytes] = {};
  platform::Registers regs;  // apart from the cursor-shape requests
};

FadeState state;

void Block(uint16_t function) {
  state.regs.ax = function;
  state.regs.bx = 0;
  state.regs.cx = kRegisters;
  state.regs.es_dx = state.fade_palette;
  platform::VideoInterrupt(state.regs);
}

}  // namespace

void InitFades() {
  state = FadeState{};
}

void FadeOut() {
  Block(kReadBlock);
  std::memcpy(state.saved_palette, state.fade_palette, kPaletteBytes);
  bool done = false;
  while (!done) {
    for (uint8_t& v : state.fade_palette) {
      if (v != 0) --v;
    }
    done = true;
    for (uint8_t v : state.fade_palette) {
      if (v != 0) done = false;
    }
    Block(kSetBlock);
  }
}

void FadeIn() {
  std::memset(state.fade_palette, 0, kPaletteBytes);
  bool done = false;
  while (!done) {
    for (int i = 0; i < kPaletteBytes; ++i) {
      if (state.fade_palette[i] < state.saved_palette[i]) ++state.fade_palette[i];
    }
    done = true;
    for (int i = 0; i < kPaletteBytes; ++i) {
      if (state.fade_palette[i] < state.saved_palette[i]) done = false;
    }
    Block(kSetBlock);
  }
}

const uint8_t* FadePalette() {
  return state.fade_palette;
}
const uint8_t* SavedPalette() {
  return state.saved_palette;
}

}  // namespace screen
