// The FM music's player and its emulated chip, made by the sink that plays it: the real
// hosts' sound modules and the test host link it, the binary does not.
#pragma once

#include <memory>

#include "platform/host.h"

namespace fm {

// A player rendering at rate frames a second, with no module yet.
std::unique_ptr<platform::FmPlayer> MakePlayer(int rate);

}  // namespace fm
