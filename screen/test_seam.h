// The screen module's state, read by the tests; the program never does.
#pragma once

#include <cstdint>

namespace screen {

uint16_t VideoSeg();
uint16_t DrawSeg();
uint16_t PageOffset();
uint8_t RetraceWait();
bool SlotTaken(int16_t slot);

}  // namespace screen
