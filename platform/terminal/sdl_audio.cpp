/*
 * Supplies a null audio sink, which the terminal host's Audio passes on.
 */
#include "platform/terminal/sdl_audio.h"

namespace terminal {

std::unique_ptr<platform::AudioSink> MakeSdlAudioSink() { return nullptr; }

}  // namespace terminal
