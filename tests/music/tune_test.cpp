// The built-in tune through the player: it sounds, and its fade ends in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/assets/assets.h"
#include "hosts/test/testhost.h"
#include "platform/music_engine.h"
#include "platform/pc.h"

namespace {

using platform::music::TickFrame;

int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

TEST(Tune, SoundsAtOnceAndFadesToSilence) {
  testhost::Options options;
  options.offline_audio = true;
  testhost::Machine machine(options);
  platform::MusicStart(app::MusicModule, app::kMusicModuleSize);
  int64_t at = 0;
  auto render_to_tick = [&](int tick) {
    auto audio = machine.RenderAudio(static_cast<int>(TickFrame(tick) - at));
    at = TickFrame(tick);
    return audio;
  };
  // Every second of the first ten has sound.
  for (int second = 0; second < 10; ++second) {
    SCOPED_TRACE(::testing::Message() << "second " << second);
    EXPECT_GT(Peak(render_to_tick(182 * (second + 1) / 10)), 300);
  }
  int loud = Peak(render_to_tick(200));
  platform::MusicFade();
  render_to_tick(200 + 39);
  int at40 = Peak(render_to_tick(200 + 41));
  render_to_tick(200 + 62);
  EXPECT_GT(at40, 0);
  EXPECT_LT(at40, loud / 4);
  EXPECT_EQ(Peak(render_to_tick(200 + 63 + 182)), 0);
  EXPECT_TRUE(platform::music::CurrentPosition().playing);
}

}  // namespace
