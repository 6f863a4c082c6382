// The PC's clock (the host's local time) and its random numbers.
#include <cstdint>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace platform {
namespace {

struct State {
  uint32_t random_state = 0;
};

State s;

}  // namespace

namespace internal {

void RandomReset() {
  s = State{};
}

}  // namespace internal

TimeOfDay GetTime() {
  return internal::TheHost().LocalTime();
}

int Random(int n) {
  s.random_state = s.random_state * 134775813u + 1u;
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<uint64_t>(s.random_state) * static_cast<uint32_t>(n)) >> 32);
}

}  // namespace platform
