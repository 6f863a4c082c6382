// The virtual PC itself: its power, the host it runs on, the waits that let time pass,
// and the end of a run. The devices have files of their own.
#include <cstdlib>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace platform {
namespace {

struct State {
  Host* host = nullptr;
  MachineConfig config;
  bool on = false;
};

State s;

}  // namespace

namespace internal {

Host& TheHost() {
  return *s.host;
}

Host* HostIfAny() {
  return s.host;
}

const MachineConfig& Config() {
  return s.config;
}

void WaitUntil(int64_t deadline_us) {
  // Pump may come back early when input arrives, so the clock is read again until the deadline; a
  // deadline already past returns without pumping.
  for (int64_t now = s.host->NowUs(); now < deadline_us; now = s.host->NowUs()) {
    s.host->Pump(deadline_us - now);
  }
}

void EndRun(int code) {
  Frame final_screen = CurrentFrame();
  PowerOff();
  s.host->Exit(code, final_screen);
  std::abort();  // a host's Exit does not come back
}

}  // namespace internal

void PowerOn(Host& host, const MachineConfig& config) {
  s = State{};
  s.host = &host;
  s.config = config;
  s.on = true;
  internal::VideoReset();
  internal::KeyboardReset();
  internal::RandomReset();
  internal::PresentReset();
  internal::VideoBiosReset(config.adapter == Adapter::kMono, host.NowUs());
  internal::HeapReset(config.heap_bytes);
  internal::FilesReset(config.keep_existing, config.sender_record);
}

void PowerOff() {
  if (!s.on) return;
  internal::MusicPowerOff();
  s.on = false;
}

bool IsPoweredOn() {
  return s.on;
}

bool SnowCheck() {
  return s.config.adapter == Adapter::kCga;
}

void Delay(unsigned ms) {
  internal::PresentIfChanged();
  internal::WaitUntil(s.host->NowUs() + static_cast<int64_t>(ms) * 1000);
}

}  // namespace platform
