// The modules and the binary meet through tables: the binary hands the SDL module its
// port when it maps it, and a module answers with what it makes. Nothing else crosses:
// each module exports its entry point alone, and the binary exports nothing.
#pragma once

#include <memory>
#include <string>

#include "hosts/window/machine_port.h"
#include "hosts/window/window_host.h"
#include "platform/host.h"

namespace sdl {

// Bumped whenever either table or the Host interface changes; each side refuses the
// other's on a mismatch.
constexpr int kModuleAbi = 4;
constexpr char kModuleFile[] = "stormquill-sdl.so";
constexpr char kModuleEntry[] = "stormquill_sdl_entries";
// The terminal's sound alone, on ALSA: no display stack, none of the machine.
constexpr char kSoundModuleFile[] = "stormquill-sound.so";
constexpr char kSoundModuleEntry[] = "stormquill_sound_entries";

// What the binary gives the module: the only way the module reaches the machine.
struct BinaryPort {
  int abi;              // kModuleAbi of the binary's build
  const char* version;  // the program's version the binary was built with
  window::MachinePort machine;
};

struct ModuleEntries {
  int abi;              // kModuleAbi of the module's build
  const char* version;  // the program's version it was built with
  std::unique_ptr<platform::AudioSink> (*make_audio_sink)();
  std::unique_ptr<platform::Host> (*make_window_host)(const window::WindowOptions& options,
                                                      std::string& error);
};

// The entry point: the module's table for the binary's port, or nullptr when the port is
// of another build. The port must outlive the module's use.
using ModuleEntry = const ModuleEntries* (*)(const BinaryPort* port);

struct SoundEntries {
  int abi;              // kModuleAbi of the module's build
  const char* version;  // the program's version it was built with
  std::unique_ptr<platform::AudioSink> (*make_audio_sink)();
};

// The sound module needs nothing of the machine: the port is checked for its build only.
using SoundEntry = const SoundEntries* (*)(const BinaryPort* port);

}  // namespace sdl
