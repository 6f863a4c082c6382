// The audio device of a real host, through SDL2.
#pragma once

#include <memory>

#include "platform/host.h"

namespace audio {

// A sink on the default audio device. Open fails quietly when there is none.
std::unique_ptr<platform::AudioSink> MakeSdlAudioSink();

}  // namespace audio
