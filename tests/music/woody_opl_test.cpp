// The FM player's copy of Woody's OPL against the emulator in AdPlug's library: the same
// register writes give the same samples, to the bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "app/assets/assets.h"
#include "platform/fm/test_seam.h"
#include "platform/music_engine.h"

namespace {

using fm::ChipStep;
using fm::Emulator;

// The first sample where a and b differ, or -1.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return -1;
}

long Heard(const std::vector<int16_t>& samples) {
  long n = 0;
  for (int16_t v : samples) n += v != 0;
  return n;
}

TEST(WoodyOpl, TheTuneSoundsAsOnTheLibrarysEmulator) {
  struct Case {
    int rate;
    double seconds;
  };
  for (Case c : {Case{platform::music::kChipRate, 30.0}, Case{48000, 3.0}, Case{44100, 3.0}}) {
    SCOPED_TRACE(c.rate);
    const auto frames = static_cast<int64_t>(c.seconds * c.rate);
    const auto own = fm::RenderModule(Emulator::kOwnCopy, c.rate, app::MusicModule,
                                      app::kMusicModuleSize, frames);
    const auto library = fm::RenderModule(Emulator::kLibrary, c.rate, app::MusicModule,
                                          app::kMusicModuleSize, frames);
    ASSERT_EQ(own.size(), static_cast<size_t>(2 * frames));
    EXPECT_GT(Heard(own), frames);
    EXPECT_EQ(FirstDifference(own, library), -1);
  }
}

// Writes to every register group of both register sets, rhythm mode (whose noise takes
// the C library's random numbers), OPL3 mode and four-operator channels among them, with
// runs of samples between: every path of the emulator.
std::vector<ChipStep> RandomSteps(unsigned seed, int count) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const int kGroups[][2] = {{0x20, 0x16}, {0x40, 0x16}, {0x60, 0x16}, {0x80, 0x16},
                                   {0xA0, 0x09}, {0xB0, 0x09}, {0xC0, 0x09}, {0xE0, 0x16},
                                   {0xBD, 0x01}, {0x08, 0x01}, {0x01, 0x01}};
  std::vector<ChipStep> steps;
  for (int i = 0; i < count; ++i) {
    ChipStep s;
    const int g = pick(static_cast<int>(std::size(kGroups)));
    s.reg = kGroups[g][0] + pick(kGroups[g][1]);
    if (pick(4) == 0) s.reg |= 0x100;
    if (pick(200) == 0) s.reg = 0x100 | (pick(2) == 0 ? 0x04 : 0x05);  // 4-op, OPL3 mode
    s.val = pick(256);
    if ((s.reg & 0xF0) == 0x40) s.val &= 0x9F;  // mostly loud enough to hear
    if ((s.reg & 0xFF) == 0xBD && pick(2) == 0) s.val |= 0x20;
    s.frames = pick(8) == 0 ? pick(3000) : pick(120);
    steps.push_back(s);
  }
  return steps;
}

TEST(WoodyOpl, AnyRegisterWritesSoundAsOnTheLibrarysEmulator) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    const auto steps = RandomSteps(seed, 1500);
    for (int rate : {platform::music::kChipRate, 44100}) {
      SCOPED_TRACE(rate);
      const auto own = fm::RenderSteps(Emulator::kOwnCopy, rate, steps, seed);
      const auto library = fm::RenderSteps(Emulator::kLibrary, rate, steps, seed);
      EXPECT_GT(Heard(own), static_cast<long>(own.size() / 4));
      EXPECT_EQ(FirstDifference(own, library), -1);
    }
  }
}

}  // namespace
