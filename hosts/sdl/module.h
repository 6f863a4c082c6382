// What the SDL module gives the launcher: the parts of the real hosts that need SDL.
#pragma once

#include <memory>
#include <string>

#include "hosts/window/window_host.h"
#include "platform/host.h"

namespace sdl {

constexpr int kModuleAbi = 1;
constexpr char kModuleFile[] = "stormquill-sdl.so";
constexpr char kModuleEntry[] = "stormquill_sdl_entries";

struct ModuleEntries {
  int abi;              // kModuleAbi of the module's build
  const char* version;  // the program's version it was built with
  std::unique_ptr<platform::AudioSink> (*make_audio_sink)();
  std::unique_ptr<platform::Host> (*make_window_host)(const window::WindowOptions& options,
                                                      std::string& error);
};

}  // namespace sdl
