// The saver's module state, read by the tests and the measures; the program never does.
#pragma once

#include <cstdint>

namespace saver {

int16_t LastSecond();
int16_t IdleSeconds();
int16_t ClockX();
int16_t ClockY();

}  // namespace saver
