// Shared inside the platform only: the machine's pieces that other platform files use.
#pragma once

#include "platform/host.h"
#include "platform/pacing.h"

namespace platform::internal {

// machine.cpp: the power, the host, the ends of a run.
Host& TheHost();
Host* HostIfAny();  // null before the first PowerOn
const MachineConfig& Config();
// Waits, pumping host input, until the host clock reaches the deadline.
void WaitUntil(int64_t deadline_us);
// The run's end with a code: the final screen to the host, which ends the process.
[[noreturn]] void EndRun(int code);
// Called by PowerOff (and so by Halt and RunError): nothing may go on sounding.
void MusicPowerOff();

// The devices' start states, in the order PowerOn sets them up.
void VideoReset();
void VideoBiosReset(bool mono, int64_t now_us);
void KeyboardReset();
void RandomReset();
void PresentReset();
void HeapReset(size_t bytes);
void FilesReset(bool keep_existing = false, const std::string& sender_record = {});

// The console's start state and its cursor, which is also the hardware cursor.
void ConsoleReset();
int CursorColumn();
int CursorRow();
// video_bios.cpp: the segment console output writes to: the one the current mode shows.
uint16_t DisplaySegment();

// present.cpp: the glue between the devices and the host's frames, paced by pacing.
// Tells the machine that the picture may have changed (the console's cursor moved).
void MarkChanged();
// Presents the screen if it changed since the last frame (and a frame is due).
void PresentIfChanged();
// Presents this frame now, with what changed since the last (a palette change: one frame
// per step).
void PresentNow(const Frame& f);
// What the keyboard's waits are paced by.
int64_t UsSinceChange(int64_t now_us);
bool KeyReadSincePresent();
void NoteKeyRead();
pacing::KeyTestPacer& KeyTest();

}  // namespace platform::internal
