// Shared inside the platform only: the machine's pieces that other platform files use.
#pragma once

#include "platform/host.h"

namespace platform::internal {

Host& TheHost();
// Called by PowerOff (and so by Halt and RunError): nothing may go on sounding.
void MusicPowerOff();

}  // namespace platform::internal
