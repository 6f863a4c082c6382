// The idle screen saver with its wandering clock.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace saver {

using platform::Text;

void InitSaver();
void SaverStart();
void SaverTick(int16_t delay);

}  // namespace saver
