#include "hosts/audio/opener.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace audio {
namespace {

// Shared by the sink and its opening thread; whoever lets go last frees it. A device
// that opens after the wait was given up is closed again by the thread.
struct Opening {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool abandoned = false;
  std::unique_ptr<platform::AudioSink> sink;
  int rate = 0;
};

class OpenedAside final : public platform::AudioSink {
 public:
  explicit OpenedAside(std::unique_ptr<platform::AudioSink> (*make)()) : make_(make) {}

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
        std::lock_guard<std::mutex> lock(opening->mutex);
        if (opening->abandoned) return;  // the sink closes as it goes out of scope
        opening->sink = std::move(sink);
        opening->rate = got;
        opening->done = true;
        opening->done_cv.notify_all();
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
    return opening->rate;
  }
  std::unique_ptr<platform::FmPlayer> MakePlayer(int rate) override {
    return inner_ ? inner_->MakePlayer(rate) : nullptr;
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
  std::unique_ptr<platform::AudioSink> (*make_)();
  bool tried_ = false;
  std::unique_ptr<platform::AudioSink> inner_;
};

}  // namespace

std::unique_ptr<platform::AudioSink> MakeOpenedAside(
    std::unique_ptr<platform::AudioSink> (*make)()) {
  return std::make_unique<OpenedAside>(make);
}

}  // namespace audio
