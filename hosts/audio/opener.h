// An audio sink whose device is opened off the main thread: a device that hangs while it
// opens (a FIFO as SDL's disk file, a stuck sound server) costs the program at most a
// short wait, once, and then it runs silently.
#pragma once

#include <memory>

#include "platform/host.h"

namespace audio {

// How long the machine waits for the device to open before it goes on without sound.
constexpr int kOpenWaitMs = 1000;

// Whether a sound device may be there, from a few cheap looks: a driver of SDL's named,
// a sound server's address or socket, ALSA's devices or a configuration of its own.
// False means the music would find nothing: no module is mapped, no thread started.
bool SoundDeviceLikely();

// Wraps the sink make() gives; make() and the device's opening run on a thread of their
// own with every signal blocked (so are the threads the device starts), so that signals
// reach the main thread alone. Once the device opened, that thread does the sink's
// pulling when the sink gives it (TakePulling), else it ends when the sound starts.
std::unique_ptr<platform::AudioSink> MakeOpenedAside(
    std::unique_ptr<platform::AudioSink> (*make)());

}  // namespace audio
