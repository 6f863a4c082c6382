// The glue between the devices and the host's frames: what changed since the last frame,
// and when the next goes out (the rules themselves are pacing's).
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pacing.h"
#include "platform/pc.h"

namespace platform {
namespace {

struct State {
  Frame presented;
  // Bumped by everything that can change the picture, so a poll can tell at a glance.
  uint64_t generation = 1;
  uint64_t seen_generation = 0;
  uint64_t presented_generation = 0;
  int64_t last_change_us = 0;
  pacing::KeyTestPacer key_test;
  bool presented_any = false;
  bool key_read_since_present = false;
  int64_t last_present_us = 0;
};

State s;

void Show(const Frame& f, const Damage& d) {
  Host& host = internal::TheHost();
  host.Present(f, d);
  s.presented_generation = s.generation;
  s.presented = f;
  s.presented_any = true;
  s.key_read_since_present = false;
  s.last_present_us = host.NowUs();
}

}  // namespace

namespace internal {

void PresentReset() {
  s = State{};
}

void MarkChanged() {
  ++s.generation;
}

void PresentNow(const Frame& f) {
  Show(f, s.presented_any ? DamageBetween(s.presented, f) : Damage::All());
}

void PresentIfChanged() {
  if (!IsPoweredOn()) return;
  Host& host = TheHost();
  if (s.generation != s.seen_generation) {
    s.seen_generation = s.generation;
    s.last_change_us = host.NowUs();
  }
  if (s.presented_any) {
    if (s.generation == s.presented_generation) return;
    if (!pacing::PresentDue(s.key_read_since_present, host.NowUs() - s.last_present_us)) {
      return;
    }
  }
  Frame f = CurrentFrame();
  if (!s.presented_any) {
    Show(f, Damage::All());
    return;
  }
  Damage d = DamageBetween(s.presented, f);
  if (!d.Any()) {
    s.presented_generation = s.generation;
    return;
  }
  Show(f, d);
}

int64_t UsSinceChange(int64_t now_us) {
  return now_us - s.last_change_us;
}

bool KeyReadSincePresent() {
  return s.key_read_since_present;
}

void NoteKeyRead() {
  s.key_read_since_present = true;
}

pacing::KeyTestPacer& KeyTest() {
  return s.key_test;
}

}  // namespace internal

}  // namespace platform
