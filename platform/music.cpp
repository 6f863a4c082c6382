// The background music: an HSC module played by the FM player of the host's sink,
// driven from the sink's pull callback so the ticks follow the samples exactly.
#include <memory>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/music_engine.h"
#include "platform/pc.h"

namespace platform {
namespace {

using music::kChipRate;

struct MusicState {
  AudioSink* sink = nullptr;
  std::unique_ptr<FmPlayer> engine;  // set while the sink is open
};
MusicState s;

// The device is paused until the engine is in place, so a pull always finds one.
void Pull(int16_t* stereo, int frames, void* user) {
  static_cast<MusicState*>(user)->engine->Render(stereo, frames);
}

}  // namespace

void MusicStart(const uint8_t* module, size_t size) {
  MusicStop();
  if (module == nullptr || !IsPoweredOn()) return;
  AudioSink* sink = internal::TheHost().Audio();
  if (sink == nullptr) return;
  // The device is opened first: the player comes with it and renders at its rate.
  const int rate = sink->Open(kChipRate, &Pull, &s);
  if (rate <= 0) return;
  std::unique_ptr<FmPlayer> engine = sink->MakePlayer(rate);
  if (!engine || !engine->Load(module, size)) {
    sink->Close();  // never played: a module the player refuses sounds nothing
    return;
  }
  s.sink = sink;
  s.engine = std::move(engine);
  sink->Play();
}

void MusicFade() {
  if (!s.engine) return;
  s.sink->Lock();
  s.engine->Fade();
  s.sink->Unlock();
}

void MusicStop() {
  if (!s.engine) return;
  s.sink->Lock();
  s.engine->Stop();
  s.sink->Unlock();
  s.sink->Close();      // the device's last pull carries the ramp to zero
  s.engine->Silence();  // in case that pull never came; no pull runs after Close
  s.engine.reset();
  s.sink = nullptr;
}

namespace internal {
void MusicPowerOff() {
  MusicStop();
}
}  // namespace internal

namespace music {
Position CurrentPosition() {
  if (!s.engine) return {};
  s.sink->Lock();
  Position p = s.engine->Where();
  s.sink->Unlock();
  return p;
}
}  // namespace music

}  // namespace platform
