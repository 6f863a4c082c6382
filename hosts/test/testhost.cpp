#include "hosts/test/testhost.h"
#include "platform/test_seam.h"

#include <cstring>
#include <utility>

#include "platform/fm/player.h"

namespace testhost {
namespace {

// Pulls audio only when a test asks for it.
class OfflineSink : public platform::AudioSink {
 public:
  explicit OfflineSink(int device_rate) : device_rate_(device_rate) {}
  int Open(int rate, platform::AudioPull pull, void* user) override {
    rate_ = device_rate_ > 0 ? device_rate_ : rate;
    pull_ = pull;
    user_ = user;
    playing_ = false;
    return rate_;
  }
  std::unique_ptr<platform::FmPlayer> MakePlayer(int rate) override { return fm::MakePlayer(rate); }
  void Play() override { playing_ = true; }
  // The device's last pull: one block, kept for the test to look at.
  void Close() override {
    if (pull_ != nullptr && playing_) {
      last_pull_.assign(2 * static_cast<size_t>(kLastPull), 0);
      pull_(last_pull_.data(), kLastPull, user_);
    }
    pull_ = nullptr;
  }
  void Lock() override {}
  void Unlock() override {}
  bool IsOpen() const { return pull_ != nullptr; }
  int Rate() const { return rate_; }
  const std::vector<int16_t>& LastPull() const { return last_pull_; }
  void Render(int16_t* out, int frames) {
    if (pull_ == nullptr || !playing_) {
      std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
      return;
    }
    pull_(out, frames, user_);
  }

 private:
  static constexpr int kLastPull = 4096;
  int device_rate_;
  int rate_ = 0;
  platform::AudioPull pull_ = nullptr;
  void* user_ = nullptr;
  bool playing_ = false;
  std::vector<int16_t> last_pull_;
};

}  // namespace

class Machine::Host : public platform::Host {
 public:
  explicit Host(Machine& m) : sink_(m.options_.audio_rate), m_(m) {}

  void Present(const platform::Frame& frame, const platform::Damage& damage) override {
    ++m_.presents_;
    m_.last_presented_ = frame;
    m_.last_damage_ = damage;
  }

  void Pump(int64_t timeout_us) override {
    if (Deliver()) return;
    int64_t until = m_.now_us_ + timeout_us;
    if (m_.next_key_ < m_.script_.size()) {
      until = std::min(until, std::max(m_.now_us_, m_.script_[m_.next_key_].at_us));
    } else if (m_.now_us_ - m_.last_key_us_ > m_.options_.idle_limit_us) {
      throw OutOfKeys{};
    }
    m_.now_us_ = until;
    Deliver();
  }

  int64_t NowUs() override { return m_.now_us_; }

  platform::TimeOfDay LocalTime() override {
    const platform::TimeOfDay& t0 = m_.options_.start_time;
    int64_t start_cs = ((t0.hour * 60LL + t0.minute) * 60 + t0.second) * 100 + t0.hundredths;
    int64_t cs = (start_cs + m_.now_us_ / 10000) % (24LL * 3600 * 100);
    platform::TimeOfDay t;
    t.hundredths = static_cast<uint8_t>(cs % 100);
    t.second = static_cast<uint8_t>(cs / 100 % 60);
    t.minute = static_cast<uint8_t>(cs / 6000 % 60);
    t.hour = static_cast<uint8_t>(cs / 360000);
    return t;
  }

  void Bell() override { ++m_.bells_; }

  platform::AudioSink* Audio() override { return m_.options_.offline_audio ? &sink_ : nullptr; }

  void TraceVideoBios(const platform::Registers& before,
                      const platform::Registers& after) override {
    const uint8_t* dac = platform::Dac();
    BiosCall call{before,     after,          std::vector<uint8_t>(dac, dac + 768),
                  m_.now_us_, sink_.IsOpen(), {}};
    if (before.ax == 0x1012) {
      const uint8_t* page = platform::VideoBank(platform::kColourSegment);
      call.page.assign(page, page + platform::kPageBytes);
    }
    m_.bios_log_.push_back(std::move(call));
  }

  void TraceStatusRead(uint8_t value, bool interrupts_enabled) override {
    m_.status_log_.push_back({value, interrupts_enabled});
  }

  [[noreturn]] void Exit(int code, const platform::Frame& final_screen) override {
    m_.final_screen_ = final_screen;
    throw Halted{code};
  }

  OfflineSink sink_;

 private:
  // Moves the keys whose time has come into the keyboard buffer; true if any moved.
  bool Deliver() {
    bool any = false;
    while (m_.next_key_ < m_.script_.size() && m_.script_[m_.next_key_].at_us <= m_.now_us_) {
      const Scripted& k = m_.script_[m_.next_key_];
      if (platform::KeyBufferFree() == 0) break;
      ++m_.next_key_;
      m_.last_key_us_ = m_.now_us_;
      platform::PushKey(k.ch, k.scan);
      any = true;
    }
    return any;
  }

  Machine& m_;
};

Machine::Machine(const Options& options) : options_(options) {
  host_ = std::make_unique<Host>(*this);
  platform::PowerOn(*host_, options_.machine);
}

Machine::~Machine() {
  platform::PowerOff();
}

void Machine::Type(std::string_view cp437) {
  for (char c : cp437) Key(static_cast<uint8_t>(c));
}

void Machine::Key(uint8_t ch) {
  script_.push_back({0, ch, 0});
}

void Machine::Extended(uint8_t scan) {
  script_.push_back({0, 0, scan});
}

void Machine::KeyAt(int64_t at_us, uint8_t ch, uint8_t scan) {
  script_.push_back({at_us, ch, scan});
}

size_t Machine::PendingKeys() const {
  return script_.size() - next_key_;
}

int Machine::Run(const std::function<void()>& fn) {
  last_key_us_ = now_us_;
  try {
    fn();
  } catch (const Halted& h) {
    return h.code;
  } catch (const OutOfKeys&) {
    return kOutOfKeys;
  }
  return kReturned;
}

const uint8_t* Machine::Page(uint16_t segment) const {
  return platform::VideoBank(segment);
}

uint8_t Machine::CharAt(int x, int y, uint16_t segment) const {
  return Page(segment)[((y - 1) * platform::kColumns + (x - 1)) * 2];
}

uint8_t Machine::AttrAt(int x, int y, uint16_t segment) const {
  return Page(segment)[((y - 1) * platform::kColumns + (x - 1)) * 2 + 1];
}

std::string Machine::Chars(int x, int y, int count, uint16_t segment) const {
  std::string out;
  for (int i = 0; i < count; ++i) {
    int cell = (y - 1) * platform::kColumns + (x - 1) + i;
    out.push_back(static_cast<char>(Page(segment)[cell * 2]));
  }
  return out;
}

int Machine::CursorX() const {
  return platform::CurrentFrame().cursor_x;
}
int Machine::CursorY() const {
  return platform::CurrentFrame().cursor_y;
}
platform::CursorShape Machine::Cursor() const {
  return platform::CurrentFrame().cursor;
}
const uint8_t* Machine::Dac() const {
  return platform::Dac();
}

std::vector<int16_t> Machine::RenderAudio(int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  host_->sink_.Render(out.data(), frames);
  return out;
}

bool Machine::AudioOpen() const {
  return host_->sink_.IsOpen();
}

int Machine::AudioRate() const {
  return host_->sink_.Rate();
}

std::vector<int16_t> Machine::LastAudioPull() const {
  return host_->sink_.LastPull();
}

}  // namespace testhost
