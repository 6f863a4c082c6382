// Direct access to the text screen, framed windows and palette fades.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/text.h"

namespace screen {

using platform::FarPtr;
using platform::Text;

// ---- Screen access ----

void InitScreen();
uint8_t MakeAttr(uint8_t fore, uint8_t back);
void WriteAt(int16_t x, int16_t y, int16_t fore, int16_t back, Text text);
void WriteAttrAt(uint8_t x, uint8_t y, uint8_t attr, const Text& text);
uint8_t ReadCell(uint8_t x, uint8_t y);
void SaveRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, void* buffer);
void SaveScreenSlot(int16_t slot);
void RestoreScreenSlot(int16_t slot);
void CursorHidden();
void CursorNormal();
void CursorInsert();
void ScreenToBuffer(FarPtr source, void* dest, uint16_t count);
void BufferToScreen(const void* source, FarPtr dest, uint16_t count);

// ---- Windows ----

struct WindowRec {
  platform::HeapAddr save_area;  // SaveArea
  uint8_t x1, y1, x2, y2;        // the saved rectangle
  uint8_t reserved[4];
};
static_assert(sizeof(WindowRec) == 12);

void InitWindows();
void OpenWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fore, int16_t back,
                int16_t style);
void DrawFrame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fore, int16_t back,
               int16_t style);
void FillWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fore, int16_t back);
uint8_t WindowCount();
// Place n (1-based) of the window table: the record's far address, 0 while unused.
platform::HeapAddr WindowTable(int n);

// ---- Palette fades ----

constexpr int kPaletteBytes = 765;  // registers 0..254, three bytes each
void InitFades();
void FadeOut();
void FadeIn();
const uint8_t* FadePalette();
const uint8_t* SavedPalette();

}  // namespace screen
