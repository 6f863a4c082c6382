// Finds the SDL module only beside the running binary or where the install puts it,
// relative to the binary: never from the environment or the current directory.
#include "hosts/sdl/loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "hosts/sdl/module.h"

namespace sdl {
namespace {

// The binary's folder, from the kernel's link to it.
std::string BinaryFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string s(path, static_cast<size_t>(n));
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

struct Loaded {
  const ModuleEntries* entries = nullptr;
  std::string error;
};

// Mapped once and kept for the life of the process: SDL's threads run from it. The port
// it is handed lives as long.
const Loaded& Load(const window::MachinePort& machine) {
  static const BinaryPort port{kModuleAbi, STORMQUILL_VERSION, machine};
  static const Loaded loaded = [] {
    Loaded l;
    const std::string folder = BinaryFolder();
    if (folder.empty()) {
      l.error = "cannot find the program's own folder";
      return l;
    }
    const std::string places[] = {
        folder + "/" + kModuleFile,
        folder + "/" + STORMQUILL_MODULE_FROM_BIN + "/" + kModuleFile,
    };
    void* handle = nullptr;
    std::string why;
    for (const std::string& place : places) {
      if (access(place.c_str(), F_OK) != 0) continue;
      handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      const char* e = dlerror();
      why = e ? e : place;
    }
    if (handle == nullptr) {
      l.error = why.empty()
                    ? std::string("cannot find ") + kModuleFile + " beside the program or in " +
                          places[1].substr(0, places[1].rfind('/'))
                    : "cannot load " + why;
      return l;
    }
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, kModuleEntry));
    const ModuleEntries* entries = entry ? entry(&port) : nullptr;
    if (entries == nullptr || entries->abi != kModuleAbi ||
        std::strcmp(entries->version, STORMQUILL_VERSION) != 0) {
      l.error = std::string(kModuleFile) + " belongs to another build of the program";
      return l;
    }
    l.entries = entries;
    return l;
  }();
  return loaded;
}

class LazyAudioSink final : public platform::AudioSink {
 public:
  explicit LazyAudioSink(const window::MachinePort& machine) : machine_(machine) {}

  int Open(int rate, platform::AudioPull pull, void* user) override {
    if (!inner_) {
      const Loaded& l = Load(machine_);
      if (l.entries == nullptr) return 0;
      inner_ = l.entries->make_audio_sink();
      if (!inner_) return 0;
    }
    return inner_->Open(rate, pull, user);
  }
  void Play() override {
    if (inner_) inner_->Play();
  }
  void Close() override {
    if (inner_) inner_->Close();
  }
  void Lock() override {
    if (inner_) inner_->Lock();
  }
  void Unlock() override {
    if (inner_) inner_->Unlock();
  }

 private:
  const window::MachinePort& machine_;
  std::unique_ptr<platform::AudioSink> inner_;
};

}  // namespace

std::unique_ptr<platform::AudioSink> MakeLazyAudioSink(const window::MachinePort& machine) {
  return std::make_unique<LazyAudioSink>(machine);
}

std::unique_ptr<platform::Host> MakeWindowHost(const window::WindowOptions& options,
                                               const window::MachinePort& machine,
                                               std::string& error) {
  const Loaded& l = Load(machine);
  if (l.entries == nullptr) {
    error = "no window: " + l.error;
    return nullptr;
  }
  return l.entries->make_window_host(options, error);
}

}  // namespace sdl
