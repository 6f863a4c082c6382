// The built-in tune through the player: it sounds, fades to silence, and has shape:
// sections of different loudness, a beat with a low kick, voices in their own registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/assets/assets.h"
#include "app/assets/composer.h"
#include "hosts/test/testhost.h"
#include "platform/hsc_layout.h"
#include "platform/music_engine.h"
#include "platform/pc.h"

namespace {

using platform::music::TickFrame;

using platform::hsc::kOrderAt;
using platform::hsc::kPatternsAt;
using platform::hsc::kRows;
// Two ticks a row at about 18.2 ticks a second (182 ticks for ten seconds, as the first test
// counts them) make a row last roughly 110 ms. The measuring windows below are shorter than that.
constexpr int kTicksPerRow = 2;
constexpr int kRate = platform::music::kChipRate;
// Channel numbers in the order of the cells within a row, so they can be passed straight to Note,
// Effect and Solo.
enum { kLead, kSecond, kBass, kPadLow, kPadHigh, kBell, kKick, kSnare, kHat };

// Looks at both channels, since it takes the interleaved samples as they come. An empty buffer
// gives 0, and the widening to int lets -32768 become 32768.
int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

// Decibels relative to a full-scale sample of 32767, which gives 0. The floor of 1e-3 keeps the
// logarithm finite: pure silence comes out near -150 dB.
double Db(double rms) {
  return 20 * std::log10(std::max(rms, 1e-3) / 32767.0);
}

// RMS of the left channel over frames [from, to).
double Rms(const std::vector<int16_t>& s, int64_t from, int64_t to) {
  // Samples are interleaved left and right, so frame f has its left sample at 2 * f. Nothing
  // checks the range against the buffer; the caller must have rendered at least up to `to`. An
  // empty range gives 0, because the divisor is never less than 1.
  double sum = 0;
  for (int64_t f = from; f < to; ++f) sum += static_cast<double>(s[2 * f]) * s[2 * f];
  return std::sqrt(sum / static_cast<double>(std::max<int64_t>(1, to - from)));
}

// The frame at which a row of an order-list entry begins. Rows count on through the list, so
// RowFrame(entry + 1, 0) is also the end of an entry, and row 16 of entry 0 is tick 32.
int64_t RowFrame(int order, int row) {
  return TickFrame((static_cast<int64_t>(order) * kRows + row) * kTicksPerRow);
}

std::vector<int> Orders(const uint8_t* module) {
  std::vector<int> order;
  // The list ends at the end mark or, if it has none, where the pattern data begins.
  for (size_t i = kOrderAt; i < kPatternsAt && module[i] != platform::hsc::kOrderEnd; ++i) {
    order.push_back(module[i]);
  }
  return order;
}

// A cell is a note byte followed by an effect byte; this reads the first, Effect the second.
uint8_t Note(const uint8_t* module, int pattern, int row, int channel) {
  return module[platform::hsc::CellAt(pattern, row, channel)];
}
uint8_t Effect(const uint8_t* module, int pattern, int row, int channel) {
  return module[platform::hsc::CellAt(pattern, row, channel) + 1];
}
// Zero is an empty cell and values from 128 up are not notes, so neither counts as a hit.
bool Plays(uint8_t note) {
  return note >= 1 && note <= 96;
}

// The module with only the given channels' notes left (and the effects that steer play).
std::vector<uint8_t> Solo(std::set<int> channels) {
  std::vector<uint8_t> m(app::MusicModule, app::MusicModule + app::kMusicModuleSize);
  for (size_t at = kPatternsAt; at + 1 < m.size(); at += platform::hsc::kCellBytes) {
    // Cells lie row by row with one per channel, so the cell number modulo the channel count is
    // the channel, whatever the pattern.
    const auto channel =
        static_cast<int>((at - kPatternsAt) / platform::hsc::kCellBytes % platform::hsc::kChannels);
    // A cell whose first byte is 128 or more is kept whole on muted channels too, because its
    // second byte is then not an ordinary effect.
    if (channels.count(channel) || m[at] >= 128) continue;
    m[at] = 0;
    // The two masks together clear effects 0x10 to 0x3F, which act on the channel's own sound.
    // Others stay: 0x25 is removed, while 0xF1 is kept so that the tempo is the same as in the
    // full tune.
    if ((m[at + 1] & 0xE0) == 0x20 || (m[at + 1] & 0xF0) == 0x10) m[at + 1] = 0;
  }
  return m;
}

// Plays a module from its start on a fresh machine without a real device. The length passed is
// that of the built-in tune, so the module must be that long, as Solo's copies are. The music
// stops only after the pull, which keeps the stop's ramp out of the result.
std::vector<int16_t> Render(const uint8_t* module, int64_t frames) {
  testhost::Options options;
  options.offline_audio = true;
  testhost::Machine machine(options);
  platform::MusicStart(module, app::kMusicModuleSize);
  std::vector<int16_t> out = machine.RenderAudio(static_cast<int>(frames));
  platform::MusicStop();
  return out;
}

// Order-list entries of the patterns with the given names.
std::vector<int> EntriesOf(const std::vector<std::string>& names) {
  // Goes through the order list and looks up each pattern's name, so the entries come back in
  // playing order, a repeated pattern gives several, and unknown names give an empty list.
  const composer::Song& song = composer::Tune();
  std::vector<int> entries;
  const std::vector<int> order = Orders(app::MusicModule);
  for (size_t i = 0; i < order.size(); ++i) {
    for (const std::string& name : names) {
      if (name == song.patterns[order[i]].name) entries.push_back(static_cast<int>(i));
    }
  }
  return entries;
}

// The whole loop and the start of its repeat, rendered once for all the tests here.
class TuneLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    order_ = Orders(app::MusicModule);
    const int64_t loop = RowFrame(static_cast<int>(order_.size()), 0);
    // The four extra seconds reach past row 32 of the repeated intro (64 ticks, about 3.5 s),
    // which the loop test measures.
    audio_ = new std::vector<int16_t>(Render(app::MusicModule, loop + 4 * kRate));
  }
  static void TearDownTestSuite() {
    delete audio_;
    audio_ = nullptr;
  }
  // Also works for the last entry, whose end is the start of the repeat.
  static double SectionDb(int entry) {
    return Db(Rms(*audio_, RowFrame(entry, 0), RowFrame(entry + 1, 0)));
  }
  // Averages the decibel figures, not the energies. With no entries the result is 0/0, not a
  // number, and comparisons with it fail, so a renamed section cannot pass unnoticed.
  static double MeanDb(const std::vector<int>& entries) {
    double sum = 0;
    for (int e : entries) sum += SectionDb(e);
    return sum / static_cast<double>(entries.size());
  }
  static std::vector<int> order_;
  static std::vector<int16_t>* audio_;
};
std::vector<int> TuneLoop::order_;
std::vector<int16_t>* TuneLoop::audio_ = nullptr;

TEST(Tune, SoundsAtOnceAndFadesToSilence) {
  testhost::Options options;
  options.offline_audio = true;
  testhost::Machine machine(options);
  platform::MusicStart(app::MusicModule, app::kMusicModuleSize);
  int64_t at = 0;
  // Renders from where the last call stopped up to the given tick and returns only that stretch.
  // Ticks must therefore rise from call to call; results that are ignored just move time on.
  auto render_to_tick = [&](int tick) {
    auto audio = machine.RenderAudio(static_cast<int>(TickFrame(tick) - at));
    at = TickFrame(tick);
    return audio;
  };
  // Every second of the first ten has sound.
  for (int second = 0; second < 10; ++second) {
    SCOPED_TRACE(::testing::Message() << "second " << second);
    // Integer division rounds the tick down: second 0 ends at tick 18, second 1 at 36, second 9 at
    // 182.
    EXPECT_GT(Peak(render_to_tick(182 * (second + 1) / 10)), 300);
  }
  int loud = Peak(render_to_tick(200));
  platform::MusicFade();
  render_to_tick(200 + 39);
  // A two-tick window around the fortieth tick of the fade, which began at tick 200. By then the
  // sound must be under a quarter of its earlier peak but not gone.
  int at40 = Peak(render_to_tick(200 + 41));
  render_to_tick(200 + 62);
  EXPECT_GT(at40, 0);
  EXPECT_LT(at40, loud / 4);
  // From tick 62 of the fade on, about ten seconds must be exactly zero in both channels.
  EXPECT_EQ(Peak(render_to_tick(200 + 63 + 182)), 0);
  // The fade takes away the sound but not the playing: the position still reports a running tune.
  EXPECT_TRUE(platform::music::CurrentPosition().playing);
}

TEST(Tune, ModuleKeepsItsLayoutAndUsesOnlyEffectsThePlayerDoesAsMeant) {
  const uint8_t* m = app::MusicModule;
  static_assert(app::kMusicModuleSize == 15418);
  const std::vector<int> order = Orders(m);
  ASSERT_EQ(order.size(), 15u);
  // The rest of the order list must be filled with end marks up to the pattern data.
  for (size_t i = kOrderAt + order.size(); i < kPatternsAt; ++i) {
    EXPECT_EQ(m[i], platform::hsc::kOrderEnd);
  }
  std::set<int> played(order.begin(), order.end());
  EXPECT_EQ(played, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(order[0], 0);
  for (int pattern : played) {
    for (int row = 0; row < kRows; ++row) {
      for (int channel = 0; channel < platform::hsc::kChannels; ++channel) {
        SCOPED_TRACE(::testing::Message()
                     << "pattern " << pattern << " row " << row << " channel " << channel);
        const uint8_t effect = Effect(m, pattern, row, channel);
        EXPECT_LT(Note(m, pattern, row, channel), 128) << "no instrument changes";
        // No fade-in (03), rhythm mode (05, 06), jumps or breaks; slides, levels, speed.
        const int command = effect >> 4;
        // Commands are judged by the high four bits, but 0xF1 must match as a whole: 0xC5 passes,
        // while 0xF2 and 0x03 fail.
        EXPECT_TRUE(effect == 0 || command == 0x1 || command == 0x2 || command == 0xC ||
                    effect == 0xF1)
            << std::hex << int(effect);
      }
    }
  }
}

TEST(Tune, InstrumentsUseAtLeastThreeWaveforms) {
  std::set<int> waveforms;
  for (int i = 0; i < platform::hsc::kChannels; ++i) {
    const uint8_t* record = &app::MusicModule[i * platform::hsc::kInstrumentBytes];
    // The low two bits of these two bytes choose a waveform from 0 to 3. Both go into one set, so
    // three of the four possible values must occur somewhere.
    waveforms.insert(record[9] & 3);
    waveforms.insert(record[10] & 3);
  }
  EXPECT_GE(waveforms.size(), 3u);
}

// Bass under the pads under the lead, an octave apart on average; where lead and broken
// chords play together, an octave between them too.
TEST(Tune, VoicesKeepTheirOwnRegisters) {
  const uint8_t* m = app::MusicModule;
  auto mean = [&](int channel, bool only_with_lead) {
    double sum = 0;
    int count = 0;
    // Walks the order list, not the set of patterns, so a pattern played twice weighs twice in the
    // mean.
    for (int pattern : Orders(m)) {
      bool lead = false;
      for (int row = 0; row < kRows; ++row) lead = lead || Plays(Note(m, pattern, row, kLead));
      // The lead counts as present if it has a note anywhere in the pattern; the whole pattern is
      // then taken or skipped.
      if (only_with_lead && !lead) continue;
      for (int row = 0; row < kRows; ++row) {
        const uint8_t note = Note(m, pattern, row, channel);
        if (Plays(note)) sum += note, ++count;
      }
    }
    return count ? sum / count : 0;
  };
  const double bass = mean(kBass, false);
  const double pads = (mean(kPadLow, false) + mean(kPadHigh, false)) / 2;
  const double lead = mean(kLead, true);
  const double bell = mean(kBell, true);
  // Note numbers rise by one a semitone, so a difference of 12 is an octave.
  EXPECT_GE(pads - bass, 12) << "bass " << bass << ", pads " << pads;
  EXPECT_GE(lead - pads, 12) << "pads " << pads << ", lead " << lead;
  EXPECT_GE(bell - lead, 12) << "lead " << lead << ", broken chords " << bell;
}

TEST_F(TuneLoop, SectionsDifferInLoudnessAndTheBreakdownIsQuiet) {
  std::vector<double> levels;
  for (size_t e = 0; e < order_.size(); ++e) levels.push_back(SectionDb(static_cast<int>(e)));
  const double chorus = MeanDb(EntriesOf({"B", "B'"}));
  const double breakdown = MeanDb(EntriesOf({"breakdown"}));
  EXPECT_LE(breakdown, chorus - 4) << "chorus " << chorus << " dB, breakdown " << breakdown;
  // Distinct levels: each one at least 1.5 dB under the loudest section of the one before.
  std::sort(levels.rbegin(), levels.rend());
  // The loudest section is the first level. With -10, -11, -11.6, -12 and -13.2 dB the count is 3:
  // -11.6 lies 1.6 under -10 and becomes the new mark, then -13.2 lies 1.6 under that.
  int distinct = 1;
  double top = levels[0];
  for (double level : levels) {
    if (level <= top - 1.5) ++distinct, top = level;
  }
  EXPECT_GE(distinct, 3) << "loudest " << levels.front() << " dB, quietest " << levels.back();
  // Nothing clips.
  EXPECT_LT(Peak(*audio_), 32000);
}

// At the kick's rows the mix has far more energy below 150 Hz than at rows without one.
TEST_F(TuneLoop, TheKickIsLowAndOnItsRows) {
  // Two-pole low pass at 150 Hz over the left channel.
  std::vector<double> low(audio_->size() / 2);
  const double w = 2 * 3.14159265358979 * 150 / kRate, q = 0.7071;
  const double alpha = std::sin(w) / (2 * q), cw = std::cos(w), a0 = 1 + alpha;
  // Coefficients are already divided by a0. The third feed-forward one equals b0, which is why b0
  // appears twice in the filter step.
  const double b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t f = 0; f < low.size(); ++f) {
    const double x = (*audio_)[2 * f];
    const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    // The older values must be moved on first; setting x1 or y1 earlier would lose what x2 and y2
    // need.
    x2 = x1, x1 = x, y2 = y1, y1 = y, low[f] = y;
  }
  auto energy = [&](int entry, int row) {
    // The first 60 ms of the row, a little over half of it, so the next row's notes stay out.
    const int64_t from = RowFrame(entry, row), to = from + kRate * 60 / 1000;
    double sum = 0;
    for (int64_t f = from; f < to; ++f) sum += low[f] * low[f];
    return sum;
  };
  double with = 0, without = 0;
  int hits = 0, quiet = 0;
  for (int entry : EntriesOf({"A", "B", "solo"})) {
    const int pattern = order_[entry];
    for (int row = 0; row < kRows; ++row) {
      // A kick rings on, so a row within two rows after a hit counts neither as hit nor as quiet.
      // After a kick at row 4, row 7 is the first that can be quiet.
      bool near_hit = false;
      for (int back = 0; back < 3 && row - back >= 0; ++back)
        near_hit = near_hit || Plays(Note(app::MusicModule, pattern, row - back, kKick));
      if (Plays(Note(app::MusicModule, pattern, row, kKick))) {
        with += energy(entry, row), ++hits;
      } else if (!near_hit) {
        without += energy(entry, row), ++quiet;
      }
    }
  }
  // These also keep the divisions below from having a zero count.
  ASSERT_GT(hits, 20);
  ASSERT_GT(quiet, 20);
  // The sums are energies, hence the factor 10; 6 dB is about four times the energy.
  const double ratio = 10 * std::log10((with / hits) / (without / quiet));
  EXPECT_GE(ratio, 6) << "dB more low energy at the kick's rows";
}

// The beat and the pads are heard beside the lead: the snare's hits within 6 dB of the
// lead's notes, the pads within 6 dB of the lead.
TEST(Tune, SnareAndPadsStandBesideTheLead) {
  const std::vector<int> chorus = EntriesOf({"B"});
  ASSERT_FALSE(chorus.empty());
  const int entry = chorus[0];
  const int pattern = Orders(app::MusicModule)[entry];
  const int64_t from = RowFrame(entry, 0), to = RowFrame(entry + 1, 0);
  // Each solo is rendered from the tune's start, so the same frames cover the same entry in all
  // three.
  const std::vector<int16_t> lead = Render(Solo({kLead}).data(), to);
  const std::vector<int16_t> snare = Render(Solo({kSnare}).data(), to);
  const std::vector<int16_t> pads = Render(Solo({kPadLow, kPadHigh}).data(), to);
  const double lead_db = Db(Rms(lead, from, to));
  double sum = 0;
  int64_t frames = 0;
  for (int row = 0; row < kRows; ++row) {
    if (!Plays(Note(app::MusicModule, pattern, row, kSnare))) continue;
    const int64_t hit = RowFrame(entry, row);
    // Measures 100 ms from each hit, cut at the entry's end. That is shorter than a row, so hits
    // on adjoining rows do not overlap, and the silence between hits does not lower the level.
    const int64_t end = std::min(to, hit + kRate / 10);
    for (int64_t f = hit; f < end; ++f) sum += static_cast<double>(snare[2 * f]) * snare[2 * f];
    frames += end - hit;
  }
  ASSERT_GT(frames, 0);
  const double snare_db = Db(std::sqrt(sum / static_cast<double>(frames)));
  EXPECT_NEAR(snare_db, lead_db, 6) << "snare hits " << snare_db << " dB, lead " << lead_db;
  const double pads_db = Db(Rms(pads, from, to));
  EXPECT_NEAR(pads_db, lead_db, 6) << "pads " << pads_db << " dB, lead " << lead_db;
}

TEST_F(TuneLoop, TheLoopComesBackToTheIntro) {
  const int64_t loop = RowFrame(static_cast<int>(order_.size()), 0);
  // The intro's second bar, where the outro's last notes have died away.
  const int64_t bar = RowFrame(0, 16), next = RowFrame(0, 32);
  EXPECT_NEAR(Db(Rms(*audio_, loop + bar, loop + next)), Db(Rms(*audio_, bar, next)), 1.0);
}

// Stopped in the middle of the loudest section, the sound ramps to zero.
TEST(Tune, StopsWithoutAStep) {
  testhost::Options options;
  options.offline_audio = true;
  testhost::Machine machine(options);
  platform::MusicStart(app::MusicModule, app::kMusicModuleSize);
  const std::vector<int> solo = EntriesOf({"solo"});
  ASSERT_FALSE(solo.empty());
  // The 123 frames put the stop inside a row instead of on its boundary.
  machine.RenderAudio(static_cast<int>(RowFrame(solo[0], 20) + 123));
  platform::MusicStop();
  // Taken after MusicStop, so that the ramp is in it.
  const std::vector<int16_t> last = machine.LastAudioPull();
  ASSERT_FALSE(last.empty());
  size_t end = last.size();
  while (end > 0 && last[end - 1] == 0) --end;
  ASSERT_GT(end, 0u);
  // `end` counts samples, two to a frame, while the ramp's length is in frames.
  EXPECT_LE(end, 2u * platform::music::StopRampFrames(kRate));
  EXPECT_LE(std::abs(last[end - 1]), 32) << "the last step, -60 dBFS at most";
}

}  // namespace
