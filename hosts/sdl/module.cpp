// The SDL module's one entry point: the audio sink and the window host.
#include "hosts/sdl/module.h"
#include "hosts/audio/sdl_audio.h"
#include "hosts/window/window_host.h"

extern "C" __attribute__((visibility("default"))) const sdl::ModuleEntries*
stormquill_sdl_entries() {
  static const sdl::ModuleEntries entries{sdl::kModuleAbi, STORMQUILL_VERSION,
                                          &audio::MakeSdlAudioSink, &window::MakeWindowHost};
  return &entries;
}
