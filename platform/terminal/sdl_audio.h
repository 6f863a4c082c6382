// The audio device of the terminal host, through SDL2.
#pragma once

#include <memory>

#include "platform/host.h"

namespace terminal {

// A sink on the default audio device. Open fails quietly when there is none.
std::unique_ptr<platform::AudioSink> MakeSdlAudioSink();

}  // namespace terminal
