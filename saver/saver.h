// The idle screen saver with its wandering clock.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace saver {

using platform::Text;

void InitSaver();
void SaverStart();
void SaverTick(int16_t delay);

// Module state, read by tests.
int16_t LastSecond();
int16_t IdleSeconds();
int16_t ClockX();
int16_t ClockY();

}  // namespace saver
