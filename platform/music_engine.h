// The music player's clock and a view of its state, shared with its tests.
#pragma once

#include <cstdint>

namespace platform::music {

// The OPL's own output rate, asked of the device first; the device may have another.
constexpr int kChipRate = 49716;

// Tick k of the player falls on this output frame: 18.2 ticks a second, no drift.
constexpr int64_t TickFrame(int64_t tick, int rate = kChipRate) {
  return tick * rate * 10 / 182;
}

// A stop ramps the output to zero over this long before the chip is reset.
constexpr int kStopRampMs = 8;
constexpr int StopRampFrames(int rate) {
  return rate * kStopRampMs / 1000;
}

constexpr int kFadeSteps = 63;

struct Position {
  bool playing = false;  // between a successful MusicStart and MusicStop
  int64_t frames = 0;    // output frames rendered since MusicStart
  int64_t ticks = 0;     // player ticks run since MusicStart
  unsigned order = 0;    // order-list entry and row the next row comes from
  unsigned row = 0;
  int fade_step = 0;  // 0 until MusicFade, then one more each tick up to kFadeSteps
  int rate = 0;       // output frames a second
};

// Read under the audio lock.
Position CurrentPosition();

}  // namespace platform::music
