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

// The open device and what its thread shares with the sink. The thread holds it as long
// as it runs, so that a thread held up in the device (a sound server that stopped
// answering) can be left behind by a Close that must not wait for it.
struct Device {
  ~Device() {
    if (pcm != nullptr) snd_pcm_close(pcm);
  }
  snd_pcm_t* pcm = nullptr;
  int rate = 0;
  platform::AudioPull pull = nullptr;
  void* user = nullptr;
  std::vector<int16_t> burst;
  std::mutex mutex;  // held by a pull and by the machine's Lock
  std::condition_variable changed;
  unsigned pulls = 0;
  bool stop = false;    // no pull after this is set
  bool failed = false;  // the device gave up; the music goes on silently
  bool done = false;    // the thread has let go of the device

  int BurstMs() const { return static_cast<int>(kBurst * 1000 / static_cast<unsigned>(rate)) + 1; }
};

// The device's thread: a burst pulled whenever the buffer has room for one, until told
// to stop or the device fails.
void Feed(const std::shared_ptr<Device>& d) {
  const auto start = std::chrono::steady_clock::now();
  int64_t written = 0;
  auto fail = [&] {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->failed = true;
  };
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(d->mutex);
      if (d->stop || d->failed) break;
    }
    // A device that takes samples faster than it plays them (ALSA's null device, a
    // file) is held to the clock: never more than a buffer ahead of real time.
    const auto played = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count() *
                        d->rate / 1000000;
    const int64_t ahead = written - played - static_cast<int64_t>(3 * kBurst);
    if (ahead > 0) {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::min<int64_t>(ahead * 1000000 / d->rate, kWaitMs * 1000)));
      continue;
    }
    snd_pcm_sframes_t room = snd_pcm_avail_update(d->pcm);
    if (room < 0) {
      if (snd_pcm_recover(d->pcm, static_cast<int>(room), 1) < 0) fail();
      continue;
    }
    if (static_cast<snd_pcm_uframes_t>(room) < kBurst) {
      if (snd_pcm_wait(d->pcm, kWaitMs) < 0 && snd_pcm_recover(d->pcm, -EPIPE, 1) < 0) fail();
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(d->mutex);
      if (d->stop) break;
      d->pull(d->burst.data(), static_cast<int>(kBurst), d->user);
      ++d->pulls;
    }
    d->changed.notify_all();
    snd_pcm_uframes_t left = kBurst;
    const int16_t* from = d->burst.data();
    while (left > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(d->pcm, from, left);
      if (n == -EAGAIN) {
        snd_pcm_wait(d->pcm, kWaitMs);
        continue;
      }
      if (n < 0) {
        if (snd_pcm_recover(d->pcm, static_cast<int>(n), 1) < 0) {
          fail();
          break;
        }
        continue;
      }
      left -= static_cast<snd_pcm_uframes_t>(n);
      from += 2 * n;
    }
    written += static_cast<int64_t>(kBurst);
  }
  std::lock_guard<std::mutex> lock(d->mutex);
  d->done = true;
  d->changed.notify_all();
}

class AlsaSink final : public platform::AudioSink {
 public:
  ~AlsaSink() override { Close(); }

  int Open(int rate, platform::AudioPull pull, void* user) override {
    Close();
    snd_lib_error_set_handler(&DropAlsaError);
    auto d = std::make_shared<Device>();
    // Opened without blocking: a device another program holds fails at once.
    if (snd_pcm_open(&d->pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      d->pcm = nullptr;
      return 0;
    }
    // Converted by ALSA's plug layer when the device has another rate; the buffer holds
    // about three bursts.
    const unsigned latency_us = static_cast<unsigned>(3 * kBurst * 1000000 / rate);
    if (snd_pcm_set_params(d->pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                           static_cast<unsigned>(rate), 1, latency_us) < 0) {
      return 0;
    }
    d->pull = pull;
    d->user = user;
    d->rate = rate;
    d->burst.assign(2 * kBurst, 0);
    device_ = std::move(d);
    return rate;
  }

  std::unique_ptr<platform::FmPlayer> MakePlayer(int rate) override { return fm::MakePlayer(rate); }

  std::function<void()> TakePulling() override {
    if (!device_ || feeding_) return {};
    feeding_ = true;
    return [d = device_] { Feed(d); };
  }

  void Play() override {
    if (!device_ || feeding_) return;
    // Signals reach the main thread alone.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread([d = device_] { Feed(d); }).detach();
      feeding_ = true;
    } catch (const std::system_error&) {
      // no thread, no sound
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void Close() override {
    if (!device_) return;
    std::shared_ptr<Device> d = std::move(device_);
    if (!feeding_) return;  // never played: closed as it goes
    feeding_ = false;
    bool let_go;
    {
      // One more pull, bounded in time: it holds the end of the sound. Then the thread
      // is stopped, and waited for as long as one wait in the device takes.
      std::unique_lock<std::mutex> lock(d->mutex);
      const unsigned seen = d->pulls;
      d->changed.wait_for(lock, std::chrono::milliseconds(d->BurstMs() * 3 + 20),
                          [&] { return d->pulls != seen || d->failed || d->done; });
      d->stop = true;
      let_go = d->changed.wait_for(lock, std::chrono::milliseconds(2 * kWaitMs + 20),
                                   [&] { return d->done; });
    }
    if (let_go && !d->failed) PlayOut(*d);
  }

  void Lock() override {
    if (device_) device_->mutex.lock();
  }
  void Unlock() override {
    if (device_) device_->mutex.unlock();
  }

 private:
  // What was written plays to its end, for as long as the buffer holds at most.
  static void PlayOut(Device& d) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(d.BurstMs() * 4 + 20);
    snd_pcm_sframes_t delay = 0;
    while (snd_pcm_delay(d.pcm, &delay) == 0 && delay > 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    snd_pcm_drop(d.pcm);
  }

  std::shared_ptr<Device> device_;
  bool feeding_ = false;
};

}  // namespace

std::unique_ptr<platform::AudioSink> MakeAlsaAudioSink() {
  return std::make_unique<AlsaSink>();
}

}  // namespace audio
