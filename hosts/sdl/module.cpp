// The SDL module's one entry point: the audio sink and the window host, for the port of
// the binary that maps it.
#include <cstring>

#include "hosts/audio/sdl_audio.h"
#include "hosts/sdl/module.h"
#include "hosts/window/window_host.h"

namespace {

const sdl::BinaryPort* binary = nullptr;

std::unique_ptr<platform::Host> MakeWindowHost(const window::WindowOptions& options,
                                               std::string& error) {
  return window::MakeWindowHost(options, binary->machine, error);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const sdl::ModuleEntries* stormquill_sdl_entries(
    const sdl::BinaryPort* port) {
  static const sdl::ModuleEntries entries{sdl::kModuleAbi, STORMQUILL_VERSION,
                                          &audio::MakeSdlAudioSink, &MakeWindowHost};
  if (port == nullptr || port->abi != sdl::kModuleAbi ||
      std::strcmp(port->version, STORMQUILL_VERSION) != 0) {
    return nullptr;
  }
  binary = port;
  return &entries;
}
