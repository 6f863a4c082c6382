#include "hosts/audio/opener.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace audio {
namespace {

// Shared by the sink and its opening thread; whoever lets go last frees it. A device
// that opens after the wait was given up is closed again by the thread. A device that
// opened keeps the thread: it waits to do the sink's pulling, so that while the music
// plays no thread is started and none ends (a thread's start and end touch pages of the
// C library that nothing else needs).
struct Opening {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool abandoned = false;
  std::unique_ptr<platform::AudioSink> sink;
  int rate = 0;
  std::function<void()> work;  // the sink's pulling, handed over by Play
  bool released = false;       // no work comes: the thread ends
};

// Lets the waiting thread go with the work given, or with none.
void Release(Opening& opening, std::function<void()> work) {
  std::lock_guard<std::mutex> lock(opening.mutex);
  opening.work = std::move(work);
  opening.released = true;
  opening.done_cv.notify_all();
}

class OpenedAside final : public platform::AudioSink {
 public:
  explicit OpenedAside(std::unique_ptr<platform::AudioSink> (*make)()) : make_(make) {}
  ~OpenedAside() override {
    if (waiting_) Release(*waiting_, {});
  }

  int Open(int rate, platform::AudioPull pull, void* user) override {
    if (inner_) return inner_->Open(rate, pull, user);
    if (tried_) return 0;
    tried_ = true;
    auto opening = std::make_shared<Opening>();
    auto make = make_;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread([opening, make, rate, pull, user] {
        std::unique_ptr<platform::AudioSink> sink = make();
        int got = sink ? sink->Open(rate, pull, user) : 0;
        std::unique_lock<std::mutex> lock(opening->mutex);
        if (opening->abandoned) return;  // the sink closes as it goes out of scope
        opening->sink = std::move(sink);
        opening->rate = got;
        opening->done = true;
        opening->done_cv.notify_all();
        if (got == 0) return;
        opening->done_cv.wait(lock, [&] { return opening->released; });
        std::function<void()> work = std::move(opening->work);
        lock.unlock();
        if (work) work();
      }).detach();
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return 0;  // no thread, no sound
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::unique_lock<std::mutex> lock(opening->mutex);
    if (!opening->done_cv.wait_for(lock, std::chrono::milliseconds(kOpenWaitMs),
                                   [&] { return opening->done; })) {
      opening->abandoned = true;
      return 0;
    }
    inner_ = std::move(opening->sink);
    if (opening->rate != 0) waiting_ = opening;
    return opening->rate;
  }
  std::unique_ptr<platform::FmPlayer> MakePlayer(int rate) override {
    return inner_ ? inner_->MakePlayer(rate) : nullptr;
  }
  // The pulling goes to the thread that opened the device, where the sink allows it.
  void Play() override {
    if (!inner_) return;
    if (waiting_) {
      std::function<void()> work = inner_->TakePulling();
      const bool given = static_cast<bool>(work);
      Release(*waiting_, std::move(work));
      waiting_.reset();
      if (given) return;
    }
    inner_->Play();
  }
  void Close() override {
    if (waiting_) {
      Release(*waiting_, {});
      waiting_.reset();
    }
    if (inner_) inner_->Close();
  }
  void Lock() override {
    if (inner_) inner_->Lock();
  }
  void Unlock() override {
    if (inner_) inner_->Unlock();
  }

 private:
  std::unique_ptr<platform::AudioSink> (*make_)();
  bool tried_ = false;
  std::unique_ptr<platform::AudioSink> inner_;
  std::shared_ptr<Opening> waiting_;  // the opening thread, waiting for the pulling
};

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A PCM device node of ALSA's (pcmC0D0p and the like), not only its control and timer.
bool AlsaPcmDevice() {
  DIR* dir = opendir("/dev/snd");
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "pcm", 3) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

bool SoundDeviceLikely() {
  if (Set("SDL_AUDIODRIVER") || Set("PULSE_SERVER") || Set("PIPEWIRE_REMOTE") ||
      Set("ALSA_CONFIG_PATH") || AlsaPcmDevice() || Exists("/etc/asound.conf")) {
    return true;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0' && Exists(std::string(home) + "/.asoundrc")) return true;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run == nullptr || *run == '\0') return false;
  const std::string dir(run);
  return Exists(dir + "/pulse/native") || Exists(dir + "/pipewire-0");
}

std::unique_ptr<platform::AudioSink> MakeOpenedAside(
    std::unique_ptr<platform::AudioSink> (*make)()) {
  return std::make_unique<OpenedAside>(make);
}

}  // namespace audio
