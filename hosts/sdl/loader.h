// The real hosts' SDL parts, from the module that holds them, loaded on first use.
#pragma once

#include <memory>
#include <string>

#include "hosts/window/machine_port.h"
#include "hosts/window/window_host.h"
#include "platform/host.h"

namespace sdl {

// The module is mapped once, with the machine port of the first call; the module reaches
// the machine only through it.

// Before a module is mapped, the binary maps it in a process of its own first (its trial
// mode), so that one whose constructors end the process ends only that one. The trial runs
// the binary with this one argument; the module is on kModuleTrialFd, and the trial
// answers on the descriptor after it.
inline constexpr char kModuleTrialArgument[] = "--module-trial";
inline constexpr int kModuleTrialFd = 3;
bool IsModuleTrial(int argc, char** argv);
// Maps the module and says so; never returns.
[[noreturn]] void RunModuleTrial();

// A sink that maps the module when the music first opens it. Without the module, or
// without a device, it opens nothing and says nothing, as a missing device does.
std::unique_ptr<platform::AudioSink> MakeLazyAudioSink(const window::MachinePort& machine);

// Maps the module and opens the window. On failure returns null and sets error to one
// line for the user.
std::unique_ptr<platform::Host> MakeWindowHost(const window::WindowOptions& options,
                                               const window::MachinePort& machine,
                                               std::string& error);

}  // namespace sdl
