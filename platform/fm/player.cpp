// The FM music's player: an HSC module played by AdPlug on an emulated OPL, its fade on
// the operators' levels and the stop's ramp, rendered at the device's rate.
#include "platform/fm/player.h"

#include <adplug/hsc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/fm/module_provider.h"
#include "platform/fm/woody_copl.h"

namespace fm {
namespace {

namespace music = platform::music;
using music::kFadeSteps;
using music::TickFrame;

constexpr int kLevelBase = 0x40;  // total level (and key scaling) of operators 0..21
constexpr int kLevelCount = 0x16;
constexpr int kConnectionBase = 0xC0;  // feedback and the additive bit of channels 0..8
constexpr int kChannels = 9;
constexpr int kRhythmRegister = 0xBD;
constexpr int kMaxLevel = 0x3F;

// Sits between the player and the chip. Remembers the levels the player set and,
// once fading, sends them with one more step of attenuation per tick on every
// operator that is heard.
class FadingOpl final : public Copl {
 public:
  explicit FadingOpl(Copl& chip) : chip_(chip) {}

  void write(int reg, int val) override {
    if (currChip != 0) {
      chip_.write(reg, val);
      return;
    }
    if (reg >= kLevelBase && reg < kLevelBase + kLevelCount) {
      level_[reg - kLevelBase] = static_cast<uint8_t>(val);
      chip_.write(reg, Level(reg - kLevelBase));
      return;
    }
    chip_.write(reg, val);
    if (reg >= kConnectionBase && reg < kConnectionBase + kChannels) {
      connection_[reg - kConnectionBase] = static_cast<uint8_t>(val);
      if (step_ > 0) SendLevels();  // an operator may have become audible or not
    } else if (reg == kRhythmRegister) {
      rhythm_ = (val & 0x20) != 0;
      if (step_ > 0) SendLevels();
    }
  }
  void setchip(int n) override {
    Copl::setchip(n);
    chip_.setchip(n);
  }
  void init() override {
    level_.fill(0);
    connection_.fill(0);
    rhythm_ = false;
    chip_.init();
  }
  void update(short* buf, int samples) override { chip_.update(buf, samples); }

  void Step() {
    if (step_ >= kFadeSteps) return;
    ++step_;
    SendLevels();
  }
  int FadeStep() const { return step_; }
  // At full attenuation an operator still sounds faintly; the fade's end is silence.
  bool Silent() const { return step_ >= kFadeSteps; }

 private:
  // Operator offsets run 0-5, 8-13, 16-21: three channels' modulators, then carriers.
  static bool IsOperator(int op) { return op % 8 < 6; }
  static int ChannelOf(int op) { return op / 8 * 3 + op % 8 % 3; }
  static bool IsCarrier(int op) { return op % 8 >= 3; }

  bool Audible(int op) const {
    int channel = ChannelOf(op);
    if (IsCarrier(op) || (connection_[channel] & 1) != 0) return true;
    return rhythm_ && channel >= 7;  // hi-hat and tom-tom sound on modulators
  }
  int Level(int op) const {
    int raw = level_[op];
    if (step_ == 0 || !IsOperator(op) || !Audible(op)) return raw;
    return (raw & 0xC0) | std::min(kMaxLevel, (raw & kMaxLevel) + step_);
  }
  void SendLevels() {
    int chip = currChip;
    chip_.setchip(0);
    for (int op = 0; op < kLevelCount; ++op) {
      if (IsOperator(op)) chip_.write(kLevelBase + op, Level(op));
    }
    chip_.setchip(chip);
  }

  Copl& chip_;
  std::array<uint8_t, kLevelCount> level_{};
  std::array<uint8_t, kChannels> connection_{};
  bool rhythm_ = false;
  int step_ = 0;
};

// One playing of a module: chip, fade and player, advanced by the samples pulled at the
// device's rate, which the emulator renders directly so nothing converts it later.
class Player final : public platform::FmPlayer {
 public:
  explicit Player(int rate)
      : rate_(rate), chip_(MakeWoodyOpl(rate)), opl_(*chip_), player_(&opl_) {}

  bool Load(const uint8_t* module, size_t size) override {
    ModuleProvider provider(module, size);
    if (!player_.load("module.hsc", provider)) return false;
    player_.rewind(0);  // resets the chip; the first tick plays order 0, row 0
    return true;
  }

  void Render(int16_t* out, int frames) override {
    while (frames > 0) {
      if (stopped_) {
        std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
        return;
      }
      if (frame_ == TickFrame(ticks_, rate_)) Tick();
      if (frame_ == fade_ramp_at_ && ramp_left_ == 0 && !muted_)
        ramp_left_ = music::StopRampFrames(rate_);
      int64_t until = TickFrame(ticks_, rate_);
      if (fade_ramp_at_ > frame_) until = std::min(until, fade_ramp_at_);
      int n = static_cast<int>(std::min<int64_t>(frames, until - frame_));
      if (ramp_left_ > 0) n = std::min(n, ramp_left_);
      if (muted_) {
        std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(n));
      } else {
        chip_->update(out, n);
        BlockDc(out, n);
        if (ramp_left_ > 0) Ramp(out, n);
      }
      out += 2 * n;
      frames -= n;
      frame_ += n;
      if (ramp_left_ > 0 && (ramp_left_ -= n) == 0) {
        muted_ = true;
        if (stopping_) Silence();
      }
    }
  }

  void Fade() override { fading_ = true; }

  // Ends the sound over the next few milliseconds, then resets the chip.
  void Stop() override {
    if (stopping_ || stopped_) return;
    stopping_ = true;
    if (muted_) {
      Silence();
    } else if (ramp_left_ == 0) {
      ramp_left_ = music::StopRampFrames(rate_);
    }
  }

  // Nothing may sound afterwards: notes off, registers cleared, chip reset.
  void Silence() override {
    if (stopped_) return;
    chip_->setchip(0);
    for (int reg = 0xB0; reg < 0xB0 + kChannels; ++reg) chip_->write(reg, 0);
    for (int reg = 0x20; reg <= 0xF5; ++reg) chip_->write(reg, 0);
    chip_->init();
    stopped_ = true;
  }

  music::Position Where() override {
    music::Position p;
    p.playing = !stopped_;
    p.frames = frame_;
    p.ticks = ticks_;
    p.order = player_.getorder();
    p.row = player_.getrow();
    p.fade_step = opl_.FadeStep();
    p.rate = rate_;
    return p;
  }

 private:
  // The output's last milliseconds fall to zero along a parabola, so the step from the
  // last sample to silence is far below hearing, whatever was playing.
  void Ramp(int16_t* out, int n) {
    const int64_t total = music::StopRampFrames(rate_);
    for (int i = 0; i < n; ++i) {
      const int64_t left = ramp_left_ - i - 1;
      for (int side = 0; side < 2; ++side) {
        int16_t& v = out[2 * i + side];
        v = static_cast<int16_t>(v * left * left / (total * total));
      }
    }
  }

  // The card's output capacitor: the half and rectified sine waveforms carry a DC part
  // that would thump at every note; a first-order high pass at about 5 Hz takes it out.
  void BlockDc(int16_t* out, int n) {
    for (int i = 0; i < 2 * n; ++i) {
      float& last_in = dc_in_[i % 2];
      float& last_out = dc_out_[i % 2];
      const float in = out[i];
      last_out = in - last_in + dc_pole_ * last_out;
      last_in = in;
      out[i] = static_cast<int16_t>(std::clamp(last_out, -32768.0f, 32767.0f));
    }
  }

  void Tick() {
    if (fading_) opl_.Step();
    // At full attenuation an operator still sounds faintly, so the fade ends in a ramp
    // that reaches zero on the tick of its last step.
    if (opl_.Silent()) {
      muted_ = true;
    } else if (opl_.FadeStep() == kFadeSteps - 1) {
      fade_ramp_at_ = TickFrame(ticks_ + 1, rate_) - music::StopRampFrames(rate_);
    }
    // Its result turns false for good once the order list wraps; play goes on.
    player_.update();
    ++ticks_;
  }

  int rate_;
  // Woody's OPL: in bursts as a device asks, about a third of what Nuked OPL3 costs,
  // with the same sound in every octave band of the tune to 0.2 dB.
  std::unique_ptr<Copl> chip_;
  FadingOpl opl_;
  ChscPlayer player_;
  int64_t frame_ = 0;
  int64_t ticks_ = 0;
  int ramp_left_ = 0;          // frames of the ramp to zero still to render
  int64_t fade_ramp_at_ = -1;  // where the ramp at the fade's end begins
  float dc_pole_ = 1.0f - 2 * 3.14159265f * 5 / static_cast<float>(rate_);
  std::array<float, 2> dc_in_{};
  std::array<float, 2> dc_out_{};
  bool fading_ = false;
  bool muted_ = false;  // the fade or a ramp has ended: zeros while the player ticks on
  bool stopping_ = false;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<platform::FmPlayer> MakePlayer(int rate) {
  return std::make_unique<Player>(rate);
}

}  // namespace fm
