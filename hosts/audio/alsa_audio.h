// The audio device of the terminal host, through ALSA's library alone: its default
// device, which on a desktop reaches PipeWire or PulseAudio, without a display stack.
#pragma once

#include <memory>

#include "platform/host.h"

namespace audio {

// A sink on ALSA's default device. Open fails quietly when there is none.
std::unique_ptr<platform::AudioSink> MakeAlsaAudioSink();

}  // namespace audio
