// The music player rendered offline through the same path the audio device pulls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "hosts/test/testhost.h"
#include "platform/hsc_layout.h"
#include "platform/music_engine.h"
#include "platform/pc.h"

namespace {

using platform::music::TickFrame;

using platform::hsc::kKeyOff;
constexpr uint8_t kNoteA = 57;
constexpr uint8_t kBreak = 0x01;  // on to the next order

// A steady sine on the carrier: instant attack, held at full level, quick release.
struct Instrument {
  uint8_t carrier_level = 0x00;
  uint8_t modulator_level = 0x3F;
  uint8_t connection = 0x00;  // bit 0: both operators heard
};

struct Cell {
  int pattern, row, channel;
  uint8_t note, effect;
};

std::vector<uint8_t> Module(const std::vector<uint8_t>& orders, const std::vector<Cell>& cells,
                            Instrument ins = {}, int patterns = 1) {
  std::vector<uint8_t> m(platform::hsc::CellAt(patterns, 0, 0), 0);
  for (int i = 0; i < platform::hsc::kChannels; ++i) {
    uint8_t* r = &m[i * platform::hsc::kInstrumentBytes];
    r[0] = r[1] = 0x21;  // held envelope, multiplier 1
    r[2] = ins.carrier_level;
    r[3] = ins.modulator_level;
    r[4] = r[5] = 0xF0;
    r[6] = r[7] = 0x0F;
    r[8] = ins.connection;
  }
  std::fill_n(&m[platform::hsc::kOrderAt], platform::hsc::kOrderBytes, platform::hsc::kOrderEnd);
  std::copy(orders.begin(), orders.end(), &m[platform::hsc::kOrderAt]);
  for (const Cell& c : cells) {
    size_t at = platform::hsc::CellAt(c.pattern, c.row, c.channel);
    m[at] = c.note;
    m[at + 1] = c.effect;
  }
  return m;
}

int Peak(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

// Loudness and pitch of the left channel over frames [from, to).
struct Shape {
  int peak = 0;
  int crossings = 0;
};
Shape ShapeOf(const std::vector<int16_t>& s, int64_t from, int64_t to) {
  Shape shape;
  int side = 0;  // swings through a band around zero, so a fading tail counts none
  for (int64_t f = from; f < to; ++f) {
    int v = s[2 * f];
    shape.peak = std::max(shape.peak, std::abs(v));
    int now = v > 100 ? 1 : v < -100 ? -1 : side;
    if (side != 0 && now != side) ++shape.crossings;
    side = now;
  }
  return shape;
}

// Index of the first frame with any sound, or -1.
int64_t FirstSound(const std::vector<int16_t>& s) {
  auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
  return it == s.end() ? -1 : (it - s.begin()) / 2;
}

testhost::Options WithAudio(bool audio = true, int rate = 0) {
  testhost::Options o;
  o.offline_audio = audio;
  o.audio_rate = rate;
  return o;
}

// A machine playing a module, rendered from frame 0 onwards, on a device of the given
// rate (0: the chip's own).
struct Rig {
  explicit Rig(std::vector<uint8_t> m, int device_rate = 0)
      : module(std::move(m)), machine(WithAudio(true, device_rate)) {
    platform::MusicStart(module.data(), module.size());
    rate = machine.AudioRate();
  }
  // The frames from where the render stands up to the given frame.
  std::vector<int16_t> To(int64_t frame) {
    int64_t n = frame - at;
    at = frame;
    return machine.RenderAudio(static_cast<int>(n));
  }
  std::vector<int16_t> Ticks(int from, int to) {
    To(TickFrame(from, rate));
    return To(TickFrame(to, rate));
  }

  std::vector<uint8_t> module;
  testhost::Machine machine;
  int rate = 0;
  int64_t at = 0;
};

TEST(Music, RowsStartOnTheirTicksWithoutDriftAtTheDevicesRate) {
  // Two ticks a row; order 1 follows the 64 rows of order 0.
  struct Case {
    int order, row;
  };
  for (int device : {0, 48000, 44100, 22050}) {
    for (Case c : {Case{0, 1}, Case{0, 5}, Case{0, 63}, Case{1, 0}}) {
      SCOPED_TRACE(::testing::Message()
                   << "device rate " << device << ", order " << c.order << " row " << c.row);
      Rig rig(Module({0, 1}, {{c.order, c.row, 0, kNoteA, 0}}, {}, 2), device);
      ASSERT_EQ(rig.rate, device == 0 ? platform::music::kChipRate : device);
      EXPECT_EQ(platform::music::CurrentPosition().rate, rig.rate);
      int tick = 2 * (64 * c.order + c.row);
      auto silent = rig.To(TickFrame(tick, rig.rate));
      EXPECT_EQ(FirstSound(silent), -1);
      EXPECT_NE(FirstSound(rig.To(TickFrame(tick, rig.rate) + 32)), -1);
      EXPECT_EQ(platform::music::CurrentPosition().ticks, tick + 1);
      if (c.order == 1) {
        // The emulator renders at the device's rate: the note keeps its pitch (437.7 Hz).
        Shape second = ShapeOf(rig.To(TickFrame(tick, rig.rate) + 32 + rig.rate), 0, rig.rate);
        EXPECT_NEAR(second.crossings, 2 * 437.7, 6);
      }
    }
  }
}

TEST(Music, RepeatsFromTheFirstOrderAfterTheFifteenth) {
  // Fifteen orders of three patterns, four rows each; every note ends before the wrap.
  std::vector<Cell> cells;
  const uint8_t notes[3] = {kNoteA, kNoteA + 3, kNoteA + 7};
  for (int p = 0; p < 3; ++p) {
    cells.push_back({p, 0, p, notes[p], 0});
    cells.push_back({p, 2, p, kKeyOff, 0});
    cells.push_back({p, 3, 0, 0, kBreak});
  }
  Rig rig(Module({0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}, cells, {}, 3));
  constexpr int kTicksPerOrder = 8;
  constexpr int kWrapTick = 15 * kTicksPerOrder;
  auto first = rig.To(TickFrame(3 * kTicksPerOrder));
  rig.To(TickFrame(kWrapTick - kTicksPerOrder) + 1);
  EXPECT_EQ(platform::music::CurrentPosition().order, 14u);
  rig.To(TickFrame(kWrapTick));
  auto again = rig.To(TickFrame(kWrapTick + 3 * kTicksPerOrder));
  EXPECT_GT(Peak(first), 1000);
  // The emulator's free-running timers differ by a few samples, so compare the
  // loudness and pitch of every tick. A release (row 2, the fifth tick of each order)
  // starts wherever the envelope clock stands, so its tick gets a wider margin.
  for (int tick = 0; tick < 3 * kTicksPerOrder; ++tick) {
    SCOPED_TRACE(::testing::Message() << "tick " << tick << " after the wrap");
    Shape a = ShapeOf(first, TickFrame(tick), TickFrame(tick + 1));
    Shape b = ShapeOf(again, TickFrame(tick), TickFrame(tick + 1));
    const bool release = tick % kTicksPerOrder == 4;
    EXPECT_NEAR(a.peak, b.peak, a.peak / (release ? 5 : 20) + 50);
    EXPECT_NEAR(a.crossings, b.crossings, 3);
  }
  auto position = platform::music::CurrentPosition();
  EXPECT_EQ(position.order, 3u);
  EXPECT_EQ(position.row, 0u);
}

TEST(Music, FadeIsPartialAfterFortyTicksAndSilentFromTheSixtyThird) {
  struct Case {
    const char* name;
    Instrument instrument;
    std::vector<Cell> cells;
    double most_at_40;  // peak at step 40 over the peak before the fade
  };
  const Case cases[] = {
      // 40 steps of 0.75 dB leave about 3 % of the amplitude.
      {"carrier only", {}, {}, 0.06},
      {"both operators heard", {0x00, 0x00, 0x01}, {}, 0.06},
      // The tune raises the level during the fade: it stays faded.
      {"volume raised mid-fade", {0x20, 0x3F, 0x00}, {{0, 25, 0, 0, 0xC0}}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Cell> cells = c.cells;
    cells.push_back({0, 0, 0, kNoteA, 0});
    Rig rig(Module({0}, cells, c.instrument));
    constexpr int kFadeAt = 20;  // fading is asked for just after this tick
    int loud = Peak(rig.Ticks(kFadeAt - 4, kFadeAt));
    rig.To(TickFrame(kFadeAt) + 1);
    platform::MusicFade();
    int at40 = Peak(rig.Ticks(kFadeAt + 40, kFadeAt + 41));
    int at62 = Peak(rig.Ticks(kFadeAt + 62, kFadeAt + 63));
    int after = Peak(rig.Ticks(kFadeAt + 63, kFadeAt + 63 + 90));
    EXPECT_GT(loud, 200);
    EXPECT_GT(at40, 0);
    EXPECT_LT(at40, loud * c.most_at_40) << "loud " << loud;
    EXPECT_GT(at62, 0);
    EXPECT_EQ(after, 0);
    auto position = platform::music::CurrentPosition();
    EXPECT_EQ(position.fade_step, platform::music::kFadeSteps);
    EXPECT_EQ(position.ticks, kFadeAt + 63 + 90);  // the player goes on
  }
}

TEST(Music, NothingSoundsAfterStop) {
  Rig rig(Module({0}, {{0, 0, 0, kNoteA, 0}, {0, 0, 1, kNoteA + 4, 0}}, {0, 0, 1}));
  EXPECT_GT(Peak(rig.To(TickFrame(5))), 1000);
  platform::MusicStop();
  EXPECT_FALSE(rig.machine.AudioOpen());
  EXPECT_FALSE(platform::music::CurrentPosition().playing);
  EXPECT_EQ(Peak(rig.To(TickFrame(12))), 0);
  platform::MusicStop();  // idle: nothing to do
  platform::MusicFade();
  EXPECT_EQ(Peak(rig.To(TickFrame(20))), 0);
}

// The device's last pull after a stop: the sound falls to zero within the ramp, and the
// last step to silence is below -60 dBFS.
TEST(Music, StopRampsTheSoundToZero) {
  struct Case {
    const char* name;
    int device_rate;
    int fade_ticks;  // ticks of fading before the stop (-1: no fade)
  };
  const Case cases[] = {
      {"at full level", 0, -1},
      {"at full level, 44.1 kHz", 44100, -1},
      {"forty steps into the fade", 0, 40},
      {"at the fade's last step", 0, 62},
      {"after the fade", 48000, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two voices together, both operators heard: near the loudest two channels get.
    Rig rig(Module({0}, {{0, 0, 0, kNoteA, 0}, {0, 0, 1, kNoteA + 7, 0}}, {0, 0, 1}),
            c.device_rate);
    int before = Peak(rig.To(TickFrame(10, rig.rate)));
    if (c.fade_ticks >= 0) {
      platform::MusicFade();
      rig.Ticks(10, 10 + c.fade_ticks);
    }
    // Stop between two ticks, as the program's own clock would.
    rig.To(rig.at + 700);
    platform::MusicStop();
    std::vector<int16_t> last = rig.machine.LastAudioPull();
    ASSERT_FALSE(last.empty());
    int64_t last_sound = -1;
    for (size_t i = 0; i < last.size(); ++i) {
      if (last[i] != 0) last_sound = static_cast<int64_t>(i);
    }
    const int64_t ramp = 2 * platform::music::StopRampFrames(rig.rate);
    EXPECT_LT(last_sound, ramp);
    if (c.fade_ticks < 40) {
      ASSERT_GT(before, 8000);
      EXPECT_GT(Peak(last, 0, 128), before / 3) << "the ramp starts where the sound stood";
    }
    if (last_sound >= 0) {
      EXPECT_LE(std::abs(last[last_sound]), 32) << "-60 dBFS is 32.8";
    }
    // The ramp's envelope: by each tenth the gain has fallen as the square of what is left.
    for (int tenth = 1; tenth < 10; ++tenth) {
      const double gain = (1 - tenth / 10.0) * (1 - tenth / 10.0);
      const size_t from = static_cast<size_t>(ramp * tenth / 10);
      EXPECT_LE(Peak(last, from), before * gain + 2) << "tenth " << tenth;
    }
  }
}

TEST(Music, StartPlaysFromTheBeginningAgain) {
  Rig rig(Module({0}, {{0, 0, 0, kNoteA, 0}, {0, 9, 0, kNoteA + 2, 0}}));
  auto first = rig.To(TickFrame(30));
  platform::MusicFade();
  rig.To(TickFrame(50));
  platform::MusicStart(rig.module.data(), rig.module.size());
  rig.at = 0;
  EXPECT_TRUE(first == rig.To(TickFrame(30)));
}

TEST(Music, TheEndOfTheRunStopsTheMusic) {
  Rig rig(Module({0}, {{0, 0, 0, kNoteA, 0}}));
  EXPECT_EQ(rig.machine.Run([] { platform::Halt(0); }), 0);
  EXPECT_FALSE(rig.machine.AudioOpen());
  EXPECT_EQ(Peak(rig.To(TickFrame(3))), 0);
}

TEST(Music, StartIsSilentAndHarmlessWithoutSoundOrModule) {
  const auto good = Module({0}, {{0, 0, 0, kNoteA, 0}});
  const std::vector<uint8_t> short_module(2000, 0);
  struct Case {
    const char* name;
    bool audio;
    const uint8_t* module;
    size_t size;
  };
  const Case cases[] = {
      {"no audio device", false, good.data(), good.size()},
      {"module too short", true, short_module.data(), short_module.size()},
      {"no module", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testhost::Machine machine(WithAudio(c.audio));
    platform::MusicStart(c.module, c.size);
    EXPECT_FALSE(machine.AudioOpen());
    EXPECT_FALSE(platform::music::CurrentPosition().playing);
    platform::MusicFade();
    platform::MusicStop();
    EXPECT_EQ(Peak(machine.RenderAudio(static_cast<int>(TickFrame(4)))), 0);
    EXPECT_EQ(machine.Run([] { platform::Halt(3); }), 3);
  }
}

}  // namespace
