// The sound module's one entry point: the terminal host's audio sink on ALSA, with the
// FM player, for the port of the binary that maps it.
#include <cstring>

#include "hosts/audio/alsa_audio.h"
#include "hosts/sdl/module.h"

extern "C" __attribute__((visibility("default"))) const sdl::SoundEntries* stormquill_sound_entries(
    const sdl::BinaryPort* port) {
  static const sdl::SoundEntries entries{sdl::kModuleAbi, STORMQUILL_VERSION,
                                         &audio::MakeAlsaAudioSink};
  if (port == nullptr || port->abi != sdl::kModuleAbi ||
      std::strcmp(port->version, STORMQUILL_VERSION) != 0) {
    return nullptr;
  }
  return &entries;
}
