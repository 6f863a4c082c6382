// The SDL module's entry point, mapped as the binary maps it: it answers only the port of
// its own build, and with the table of its own build.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "hosts/sdl/module.h"
#include "hosts/window/machine_port.h"

namespace {

const window::MachinePort kMachine{
    [](uint8_t, uint8_t) { return true; },
    [] {},
    [](int) {},
    [](const platform::Frame&) {},
};

TEST(ModuleEntry, AnswersOnlyThePortOfItsOwnBuild) {
  void* handle = dlopen(STORMQUILL_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<sdl::ModuleEntry>(dlsym(handle, sdl::kModuleEntry));
  ASSERT_NE(entry, nullptr) << sdl::kModuleEntry << " is not exported";
  EXPECT_EQ(entry(nullptr), nullptr);
  // The module keeps the port it answered, so the ports live as long as the process.
  static const sdl::BinaryPort ports[] = {
      {sdl::kModuleAbi + 1, STORMQUILL_VERSION, kMachine},
      {sdl::kModuleAbi - 1, STORMQUILL_VERSION, kMachine},
      {sdl::kModuleAbi, "0.0.0", kMachine},
      {sdl::kModuleAbi, STORMQUILL_VERSION, kMachine},
  };
  for (const sdl::BinaryPort& port : ports) {
    const bool own = port.abi == sdl::kModuleAbi && std::string(port.version) == STORMQUILL_VERSION;
    const sdl::ModuleEntries* entries = entry(&port);
    if (!own) {
      EXPECT_EQ(entries, nullptr) << "port " << port.abi << " " << port.version;
      continue;
    }
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->abi, sdl::kModuleAbi);
    EXPECT_STREQ(entries->version, STORMQUILL_VERSION);
    EXPECT_NE(entries->make_audio_sink, nullptr);
    EXPECT_NE(entries->make_window_host, nullptr);
  }
}

}  // namespace
