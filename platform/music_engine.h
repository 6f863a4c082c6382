// The music player's clock and a view of its state, shared with its tests.
#pragma once

#include <cstdint>

namespace platform::music {

// The OPL's own output rate, so the emulator never resamples.
constexpr int kSampleRate = 49716;

// Tick k of the player falls on this output frame: 18.2 ticks a second, no drift.
constexpr int64_t TickFrame(int64_t tick) {
  return tick * kSampleRate * 10 / 182;
}

constexpr int kFadeSteps = 63;

struct Position {
  bool playing = false;  // between a successful MusicStart and MusicStop
  int64_t frames = 0;    // output frames rendered since MusicStart
  int64_t ticks = 0;     // player ticks run since MusicStart
  unsigned order = 0;    // order-list entry and row the next row comes from
  unsigned row = 0;
  int fade_step = 0;  // 0 until MusicFade, then one more each tick up to kFadeSteps
};

// Read under the audio lock.
Position CurrentPosition();

}  // namespace platform::music
