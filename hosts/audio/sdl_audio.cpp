// A host's audio device over SDL2. It must never write to the terminal:
// SDL's log and libasound's error lines are silenced before the device is opened.
#include "hosts/audio/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>

#include "platform/fm/player.h"

namespace audio {
namespace {

void DropSdlLog(void*, int, SDL_LogPriority, const char*) {}

void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

// libasound prints "ALSA lib ..." to stderr when there is no device unless its error
// handler is replaced. SDL loads it at run time, so we do the same and keep it loaded
// so that the handler stays in place.
void SilenceAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
  if (set != nullptr) set(&DropAlsaError);
}

// SDL keeps data for each thread that calls it; a thread that is not SDL's own (the one
// that opens the device) must give it back before it ends. Harmless on any other.
struct ThreadDataGivenBack {
  ~ThreadDataGivenBack() { SDL_TLSCleanup(); }
};

class SdlAudioSink final : public platform::AudioSink {
 public:
  ~SdlAudioSink() override { Close(); }

  int Open(int rate, platform::AudioPull pull, void* user) override {
    ThreadDataGivenBack given_back;
    Close();
    SDL_LogSetOutputFunction(&DropSdlLog, nullptr);
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    pull_ = pull;
    user_ = user;
    SDL_AudioSpec want{};
    // The device's own rate where the driver tells it, so that SDL converts nothing;
    // the caller renders at whatever rate the device takes.
    SDL_AudioSpec native{};
    want.freq =
        SDL_GetDefaultAudioInfo(nullptr, &native, 0) == 0 && native.freq > 0 ? native.freq : rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // Larger bursts cost the emulator less; ticks are counted in samples, so timing
    // stays exact and only fades and stops take effect up to one burst later.
    want.samples = 4096;
    want.callback = &Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return 0;
    }
    burst_ms_ = have.samples * 1000 / have.freq + 1;
    pulls_ = 0;
    return have.freq;
  }

  std::unique_ptr<platform::FmPlayer> MakePlayer(int rate) override { return fm::MakePlayer(rate); }

  void Play() override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  }

  void Close() override {
    if (device_ == 0) return;
    ThreadDataGivenBack given_back;
    // One more pull, bounded in time: it holds the end of the sound.
    const unsigned seen = pulls_;
    const Uint64 until = SDL_GetTicks64() + 3 * burst_ms_ + 20;
    while (pulls_ == seen && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING &&
           SDL_GetTicks64() < until)
      SDL_Delay(1);
    SDL_CloseAudioDevice(device_);  // plays out what was pulled, then stops
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void Lock() override {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  void Unlock() override {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }

 private:
  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* sink = static_cast<SdlAudioSink*>(self);
    int frames = bytes / static_cast<int>(2 * sizeof(int16_t));
    sink->pull_(reinterpret_cast<int16_t*>(stream), frames, sink->user_);
    ++sink->pulls_;
  }

  SDL_AudioDeviceID device_ = 0;
  std::atomic<unsigned> pulls_ = 0;
  int burst_ms_ = 0;
  platform::AudioPull pull_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace

std::unique_ptr<platform::AudioSink> MakeSdlAudioSink() {
  return std::make_unique<SdlAudioSink>();
}

}  // namespace audio
