// Shared inside the platform only: the machine's pieces that other platform files use.
#pragma once

#include "platform/host.h"

namespace platform::internal {

Host& TheHost();
// Called by PowerOff (and so by Halt and RunError): nothing may go on sounding.
void MusicPowerOff();

// The console's start state and its cursor, which is also the hardware cursor.
void ConsoleReset();
int CursorColumn();
int CursorRow();
// The segment console output writes to: the one the current video mode shows.
uint16_t DisplaySegment();
// Presents the screen if it changed since the last frame.
void PresentIfChanged();
// Tells the machine that the picture may have changed (the console's cursor moved).
void MarkChanged();
// Waits, pumping host input, until the host clock reaches the deadline.
void WaitUntil(int64_t deadline_us);

void HeapReset(size_t bytes);
void FilesReset();

}  // namespace platform::internal
