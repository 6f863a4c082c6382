// A host's audio device over ALSA. It must never write to the terminal: libasound's
// error lines are silenced before the device is opened.
#include "hosts/audio/alsa_audio.h"

#include <alsa/asoundlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fm/player.h"

namespace audio {
namespace {

void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Bursts as large as SDL's sink asks for: the emulator costs less in long runs.
constexpr snd_pcm_uframes_t kBurst = 4096;
// How long one wait for room in the device's buffer may take before the thread looks
// again whether it is to stop.
constexpr int kWaitMs = 100;

class AlsaSink final : public platform::AudioSink {
 public:
  ~AlsaSink() override { Close(); }

  int Open(int rate, platform::AudioPull pull, void* user) override {
    Close();
    snd_lib_error_set_handler(&DropAlsaError);
    // Opened without blocking: a device another program holds fails at once.
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      pcm_ = nullptr;
      return 0;
    }
    // Converted by ALSA's plug layer when the device has another rate; the buffer holds
    // about three bursts.
    const unsigned latency_us = static_cast<unsigned>(3 * kBurst * 1000000 / rate);
    if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                           static_cast<unsigned>(rate), 1, latency_us) < 0) {
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
      return 0;
    }
    pull_ = pull;
    user_ = user;
    rate_ = rate;
    burst_.assign(2 * kBurst, 0);
    return rate;
  }

  std::unique_ptr<platform::FmPlayer> MakePlayer(int rate) override { return fm::MakePlayer(rate); }

  void Play() override {
    if (pcm_ == nullptr || thread_.joinable()) return;
    stop_ = false;
    // Signals reach the main thread alone.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread(&AlsaSink::Feed, this);
    } catch (const std::system_error&) {
      // no thread, no sound
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void Close() override {
    if (pcm_ == nullptr) return;
    if (thread_.joinable()) {
      // One more pull, bounded in time: it holds the end of the sound.
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned seen = pulls_;
        pulled_.wait_for(lock, std::chrono::milliseconds(BurstMs() * 3 + 20),
                         [&] { return pulls_ != seen || failed_; });
        stop_ = true;
      }
      thread_.join();
      PlayOut();
    }
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    pulls_ = 0;
    failed_ = false;
  }

  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  int BurstMs() const { return static_cast<int>(kBurst * 1000 / static_cast<unsigned>(rate_)) + 1; }

  // The device's thread: a burst pulled whenever the buffer has room for one, until
  // told to stop or the device fails (then the music goes on silently).
  void Feed() {
    const auto start = std::chrono::steady_clock::now();
    int64_t written = 0;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
      }
      // A device that takes samples faster than it plays them (ALSA's null device, a
      // file) is held to the clock: never more than a buffer ahead of real time.
      const auto played = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count() *
                          rate_ / 1000000;
      const int64_t ahead = written - played - static_cast<int64_t>(3 * kBurst);
      if (ahead > 0) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::min<int64_t>(ahead * 1000000 / rate_, kWaitMs * 1000)));
        continue;
      }
      snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
      if (room < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(room), 1) < 0) return Fail();
        continue;
      }
      if (static_cast<snd_pcm_uframes_t>(room) < kBurst) {
        if (snd_pcm_wait(pcm_, kWaitMs) < 0 && snd_pcm_recover(pcm_, -EPIPE, 1) < 0) {
          return Fail();
        }
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pull_(burst_.data(), static_cast<int>(kBurst), user_);
        ++pulls_;
      }
      pulled_.notify_all();
      snd_pcm_uframes_t left = kBurst;
      const int16_t* from = burst_.data();
      while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, from, left);
        if (n == -EAGAIN) {
          snd_pcm_wait(pcm_, kWaitMs);
          continue;
        }
        if (n < 0) {
          if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return Fail();
          continue;
        }
        left -= static_cast<snd_pcm_uframes_t>(n);
        from += 2 * n;
      }
      written += static_cast<int64_t>(kBurst);
    }
  }

  void Fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    pulled_.notify_all();
  }

  // What was written plays to its end, for as long as the buffer holds at most.
  void PlayOut() {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(BurstMs() * 4 + 20);
    snd_pcm_sframes_t delay = 0;
    while (!failed_ && snd_pcm_delay(pcm_, &delay) == 0 && delay > 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    snd_pcm_drop(pcm_);
  }

  snd_pcm_t* pcm_ = nullptr;
  int rate_ = 0;
  platform::AudioPull pull_ = nullptr;
  void* user_ = nullptr;
  std::vector<int16_t> burst_;
  std::thread thread_;
  std::mutex mutex_;  // held by a pull and by the machine's Lock
  std::condition_variable pulled_;
  unsigned pulls_ = 0;
  bool stop_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<platform::AudioSink> MakeAlsaAudioSink() {
  return std::make_unique<AlsaSink>();
}

}  // namespace audio
