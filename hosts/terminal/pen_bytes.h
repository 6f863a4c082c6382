// What the pen costs: the bytes SetPen writes and the pen it leaves, for the writer's
// choice of the fewest bytes (cell_runs.cpp).
#pragma once

#include <cstdint>

#include "hosts/terminal/output_options.h"
#include "hosts/terminal/sequence_writer.h"

namespace terminal {

constexpr uint8_t kFullBlock = 219;

// A pen value that names one colour whether it stands for a foreground or a background.
bool IsColour(uint32_t pen);
// One of the 16 slots (ANSI order).
inline bool IsSlot(uint32_t pen) {
  return (pen & kPenKindMask) == kPenSlot;
}
// The bytes SetPen writes to take the pen to look's colours.
unsigned PenBytes(const Pen& pen, const Look& look, BrightCodes bright);
// The pen after SetPen(look).
Pen PenAfter(Pen pen, const Look& look, BrightCodes bright);

}  // namespace terminal
