// Finds the SDL module only beside the running binary or where the install puts it,
// relative to the binary: never from the environment or the current directory.
#include "hosts/sdl/loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/audio/opener.h"
#include "hosts/sdl/module.h"

namespace sdl {
namespace {

// The binary's path, from the kernel's link to it.
std::string BinaryPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

// The binary's folder.
std::string BinaryFolder() {
  std::string s = BinaryPath();
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

// Reads exactly size bytes at offset; false on a short file.
bool ReadAt(int fd, void* to, size_t size, off_t offset) {
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// A module the loader may map: a regular file (a FIFO or a device would block or lie),
// an ELF object of this machine whose program headers and loaded segments all lie
// inside the file (a truncated one would fault when touched). Empty when it will do,
// else why not.
std::string Unfit(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  Elf64_Ehdr eh{};
  if (!ReadAt(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr)) {
    return "is not a loadable module";
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (eh.e_phoff > size || uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr) > size - eh.e_phoff) {
    return "is cut short (an unfinished install?)";
  }
  std::vector<Elf64_Phdr> headers(eh.e_phnum);
  if (!ReadAt(fd, headers.data(), headers.size() * sizeof(Elf64_Phdr),
              static_cast<off_t>(eh.e_phoff))) {
    return "is cut short (an unfinished install?)";
  }
  for (const Elf64_Phdr& ph : headers) {
    if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC) continue;
    if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset) {
      return "is cut short (an unfinished install?)";
    }
  }
  return {};
}

// How long a module's constructors may take in the trial before it is given up.
constexpr unsigned kTrialSeconds = 5;

// A module's constructors run as it is mapped, and one that ends the process there (a
// module of another build, whose sanitizer runtime refuses to start; a library that
// aborts) would take the program with it, the terminal still raw. So the module is first
// mapped in a process of its own that holds nothing: the binary started afresh in its
// trial mode (RunModuleTrial), with every signal at its default and none blocked, no
// terminal, no file but the module and the pipe it answers on. Started by posix_spawn, not
// fork: a fork would run the C library's fork handlers here, and their pages would stay
// resident in this process for nothing. Empty when the trial lived through the mapping,
// else how it ended.
std::string EndsAsItLoads(int fd) {
  // The trial says on a pipe that the mapping returned: an exit of the module's own,
  // whatever its code, is no success.
  int said[2];
  if (pipe2(said, O_CLOEXEC) != 0) return std::string("cannot be tried: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int std_fd = 0; std_fd < 3; ++std_fd) {
    posix_spawn_file_actions_addopen(&actions, std_fd, "/dev/null", O_RDWR, 0);
  }
  // Copies above the two places, so that neither lands on the other's.
  const int module = fcntl(fd, F_DUPFD_CLOEXEC, kModuleTrialFd + 2);
  const int answer = fcntl(said[1], F_DUPFD_CLOEXEC, kModuleTrialFd + 2);
  close(said[1]);
  posix_spawn_file_actions_adddup2(&actions, module, kModuleTrialFd);
  posix_spawn_file_actions_adddup2(&actions, answer, kModuleTrialFd + 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, kModuleTrialFd + 2);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char name[] = "stormquill";
  char mode[sizeof kModuleTrialArgument];
  std::memcpy(mode, kModuleTrialArgument, sizeof mode);
  char* argv[] = {name, mode, nullptr};
  pid_t pid = -1;
  // The binary by its name where it still has one (a tool that runs the program, such as
  // valgrind, shows it there), else through the kernel's link to it.
  std::string exe = BinaryPath();
  struct stat st {};
  if (exe.empty() || stat(exe.c_str(), &st) != 0) exe = "/proc/self/exe";
  const int spawned = module < 0 || answer < 0
                          ? errno
                          : posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (module >= 0) close(module);
  if (answer >= 0) close(answer);
  if (spawned != 0) {
    close(said[0]);
    return std::string("cannot be tried: ") + std::strerror(spawned);
  }
  char returned = 0;
  ssize_t n;
  while ((n = read(said[0], &returned, 1)) < 0 && errno == EINTR) {
  }
  close(said[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("cannot be tried: ") + std::strerror(errno);
  }
  if (n == 1) return {};
  char how[64];
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    std::snprintf(how, sizeof how, "hangs as it loads");
  } else if (WIFSIGNALED(status)) {
    std::snprintf(how, sizeof how, "ends the program as it loads (signal %d)", WTERMSIG(status));
  } else {
    std::snprintf(how, sizeof how, "ends the program as it loads (exit %d)", WEXITSTATUS(status));
  }
  return how;
}

// Maps the module at place through the file checked, so that what is mapped is what
// was checked, once it has been seen to map in a child. Null with why set when it will
// not do.
void* Map(const std::string& place, std::string& why) {
  int fd = open(place.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = place + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  std::string unfit = fstat(fd, &st) != 0 ? std::strerror(errno) : Unfit(fd, st);
  if (unfit.empty()) unfit = EndsAsItLoads(fd);
  void* handle = nullptr;
  if (unfit.empty()) {
    char by_fd[32];
    std::snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", fd);
    handle = dlopen(by_fd, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = dlerror();
      why = place + ": " + (e ? e : "cannot be loaded");
    }
  } else {
    why = place + " " + unfit;
  }
  close(fd);
  return handle;
}

// A module mapped and its entry point found; or why not, in one line.
struct Mapped {
  void* entry = nullptr;
  std::string error;
};

// Maps the module file found beside the binary or where the install puts it, once per
// file for the life of the process (its threads run from it), and finds its entry point.
Mapped MapModule(const char* file, const char* entry) {
  Mapped m;
  const std::string folder = BinaryFolder();
  if (folder.empty()) {
    m.error = "cannot find the program's own folder";
    return m;
  }
  const std::string places[] = {
      folder + "/" + file,
      folder + "/" + STORMQUILL_MODULE_FROM_BIN + "/" + file,
  };
  void* handle = nullptr;
  std::string why;
  for (const std::string& place : places) {
    struct stat st {};
    if (lstat(place.c_str(), &st) != 0) continue;
    handle = Map(place, why);
    if (handle != nullptr) break;
  }
  if (handle == nullptr) {
    m.error = why.empty() ? std::string("cannot find ") + file + " beside the program or in " +
                                places[1].substr(0, places[1].rfind('/'))
                          : why;
    return m;
  }
  m.entry = dlsym(handle, entry);
  if (m.entry == nullptr) m.error = std::string(file) + " belongs to another build of the program";
  return m;
}

std::string OtherBuild(const char* file) {
  return std::string(file) + " belongs to another build of the program";
}

// The machine port of the first use, handed to the module when it is mapped.
const window::MachinePort* given = nullptr;

void Give(const window::MachinePort& machine) {
  if (given == nullptr) given = &machine;
}

const BinaryPort& Port() {
  static const BinaryPort port{kModuleAbi, STORMQUILL_VERSION, *given};
  return port;
}

struct Loaded {
  const ModuleEntries* entries = nullptr;
  std::string error;
};

// The SDL module, mapped once and kept for the life of the process. The port it is
// handed lives as long.
const Loaded& Load() {
  static const Loaded loaded = [] {
    Loaded l;
    Mapped m = MapModule(kModuleFile, kModuleEntry);
    const ModuleEntries* entries =
        m.entry != nullptr ? reinterpret_cast<ModuleEntry>(m.entry)(&Port()) : nullptr;
    if (entries == nullptr || entries->abi != kModuleAbi ||
        std::strcmp(entries->version, STORMQUILL_VERSION) != 0) {
      l.error = m.error.empty() ? OtherBuild(kModuleFile) : m.error;
      return l;
    }
    l.entries = entries;
    return l;
  }();
  return loaded;
}

// The SDL module's sink, mapping the module first; null without it. Runs on the
// opening thread, after the port was given.
std::unique_ptr<platform::AudioSink> ModuleAudioSink() {
  const Loaded& l = Load();
  return l.entries == nullptr ? nullptr : l.entries->make_audio_sink();
}

// The sound module's sink (ALSA alone), the same way.
std::unique_ptr<platform::AudioSink> SoundModuleAudioSink() {
  static const SoundEntries* const entries = [] {
    Mapped m = MapModule(kSoundModuleFile, kSoundModuleEntry);
    const SoundEntries* e =
        m.entry != nullptr ? reinterpret_cast<SoundEntry>(m.entry)(&Port()) : nullptr;
    return e != nullptr && e->abi == kModuleAbi && std::strcmp(e->version, STORMQUILL_VERSION) == 0
               ? e
               : nullptr;
  }();
  return entries == nullptr ? nullptr : entries->make_audio_sink();
}

}  // namespace

bool IsModuleTrial(int argc, char** argv) {
  return argc == 2 && std::strcmp(argv[1], kModuleTrialArgument) == 0;
}

void RunModuleTrial() {
  const struct rlimit no_core {};
  setrlimit(RLIMIT_CORE, &no_core);
  prctl(PR_SET_DUMPABLE, 0);
  alarm(kTrialSeconds);
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", kModuleTrialFd);
  // Mapped or refused, the mapping returned; a refusal is told when mapped for real.
  const char returned = dlopen(path, RTLD_NOW | RTLD_LOCAL) != nullptr;
  _exit(write(kModuleTrialFd + 1, &returned, 1) == 1 ? 0 : 126);
}

std::unique_ptr<platform::AudioSink> MakeLazyAudioSink(const window::MachinePort& machine) {
  // Without a device in sight nothing is mapped and no thread started.
  if (!audio::SoundDeviceLikely()) return nullptr;
  Give(machine);
  // A driver of SDL's chosen by name (its disk output, another server) is SDL's to
  // reach; else ALSA's default device, without a display stack. "none" names no driver
  // of SDL's: the sound is off, and nothing is mapped for it.
  const char* sdl_driver = std::getenv("SDL_AUDIODRIVER");
  const bool sdl = sdl_driver != nullptr && *sdl_driver != '\0';
  if (sdl && std::strcmp(sdl_driver, "none") == 0) return nullptr;
  return audio::MakeOpenedAside(sdl ? &ModuleAudioSink : &SoundModuleAudioSink);
}

std::unique_ptr<platform::Host> MakeWindowHost(const window::WindowOptions& options,
                                               const window::MachinePort& machine,
                                               std::string& error) {
  Give(machine);
  const Loaded& l = Load();
  if (l.entries == nullptr) {
    error = "no window: " + l.error;
    return nullptr;
  }
  return l.entries->make_window_host(options, error);
}

}  // namespace sdl
