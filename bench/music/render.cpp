// The built-in tune through the program's player, offline.
//   music_render [SECONDS]   renders as fast as it goes and reports the CPU it took per
//                            second of music: the share of one core that playing it in
//                            real time needs, without the audio device's wake-ups.
//   music_render --wav FILE.wav [--loops N] [--rate HZ] [--solo CH,CH...]
//                            writes N loops of the tune (default 1) to a WAV file, prints
//                            the loudness of every section, draws FILE-loudness.png
//                            (loudness over time, one shade a section) and, with sox,
//                            FILE-spectrogram.png and FILE-low.png (0-600 Hz). --solo keeps
//                            only the named channels (0 lead ... 8 hat).
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/assets/assets.h"
#include "app/assets/composer.h"
#include "hosts/test/png.h"
#include "hosts/test/testhost.h"
#include "platform/hsc_layout.h"
#include "platform/music_engine.h"
#include "platform/pc.h"

namespace {

using platform::hsc::kCellBytes;
using platform::hsc::kChannels;
using platform::hsc::kOrderAt;
using platform::hsc::kPatternsAt;
using platform::hsc::kRows;
// A fixed figure, not read from the module. The length of a loop and the bounds of its sections
// are computed from it, so they fit only a tune that plays at two ticks a row throughout.
constexpr int kTicksPerRow = 2;

// User plus system time of the whole process, all its threads included. Time spent asleep does not
// count, which is what lets the paced run be compared with the fast one.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// paced: in the device's bursts of 4096 frames, each when a real device would ask for it.
int MeasureCpu(double seconds, bool paced) {
  const int kBlock = paced ? 4096 : 1024;  // the offline host asks for 1024 at a time
  testhost::Options options;
  options.offline_audio = true;
  testhost::Machine m(options);
  double cpu = 0;
  long frames = 0;
  m.Run([&] {
    platform::MusicStart(app::MusicModule, app::kMusicModuleSize);
    // Read after MusicStart, so the cost of starting the player stays out of the figure.
    double start = CpuSeconds();
    long want = static_cast<long>(seconds * platform::music::kChipRate);
    const auto begin = std::chrono::steady_clock::now();
    // Only whole blocks are rendered, so the run may go past the length asked for: 10000 wanted
    // frames become 10 blocks of 1024, or 10240. The report therefore divides by the frames really
    // rendered.
    while (frames < want) {
      m.RenderAudio(kBlock);
      frames += kBlock;
      // Each wake-up time is reckoned from the common beginning, not from the last wake-up, so a
      // late one does not push back those that follow.
      if (paced)
        std::this_thread::sleep_until(
            begin + std::chrono::microseconds(frames * 1000000 / platform::music::kChipRate));
    }
    cpu = CpuSeconds() - start;
    platform::MusicStop();
  });
  if (!m.AudioOpen() && frames == 0) {
    std::fputs("the player did not start\n", stderr);
    return 1;
  }
  double music = static_cast<double>(frames) / platform::music::kChipRate;
  std::printf("%.3f %% of one core (%.2f s CPU for %.1f s of music)\n", 100.0 * cpu / music, cpu,
              music);
  return 0;
}

// ---- Files ----

void Put32(std::string& out, uint32_t v) {
  // Lowest byte first, as WAV wants it on whatever machine this runs: 0x01020304 goes out as 04 03
  // 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& stereo, int rate) {
  std::string out = "RIFF";
  const uint32_t data = static_cast<uint32_t>(stereo.size() * 2);
  // The size field leaves out itself and the "RIFF" before it. The 36 bytes are "WAVE" (4), the
  // format chunk with its header (24) and the header of the data chunk (8).
  Put32(out, 36 + data);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 2);
  Put32(out, static_cast<uint32_t>(rate));
  // Bytes per second: two channels of two bytes make a frame of 4, the figure that follows as
  // block size. At 48000 Hz this is 192000.
  Put32(out, static_cast<uint32_t>(rate * 4));
  Put16(out, 4);
  Put16(out, 16);
  out += "data";
  Put32(out, data);
  for (int16_t v : stereo) Put16(out, static_cast<uint16_t>(v));
  std::ofstream f(path, std::ios::binary);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // covers them all.
  return static_cast<bool>(f.flush());
}

// An RGB picture, written as a PNG.
struct Picture {
  int width, height;
  std::vector<uint8_t> rgb;
  Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
  void Set(int x, int y, std::array<uint8_t, 3> c) {
    // Points outside the picture are dropped, so the drawing code may run over an edge without
    // checking for it.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::copy(c.begin(), c.end(), &rgb[(static_cast<size_t>(y) * width + x) * 3]);
  }
};

// A 3x5 font for the section names and the scale.
const std::map<char, const char*> kGlyphs = {
    {'A', ".#.#.#####.##.#"},  {'B', "##.#.###.#.###."}, {'C', ".###..#..#...##"},
    {'D', "##.#.##.##.###."},  {'E', "####..##.#..###"}, {'F', "####..##.#..#.."},
    {'G', ".###..#.##.#.##"},  {'H', "#.##.#####.##.#"}, {'I', "###.#..#..#.###"},
    {'K', "#.##.###.#.##.#"},  {'L', "#..#..#..#..###"}, {'M', "#.########.##.#"},
    {'N', "##.#.##.##.##.#"},  {'O', ".#.#.##.##.#.#."}, {'P', "##.#.###.#..#.."},
    {'R', "##.#.###.#.##.#"},  {'S', ".###...#...###."}, {'T', "###.#..#..#..#."},
    {'U', "#.##.##.##.####"},  {'V', "#.##.##.##.#.#."}, {'W', "#.##.########.#"},
    {'Y', "#.##.#.#..#..#."},  {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"},
    {'2', "###..#####..###"},  {'3', "###..#.##..####"}, {'4', "#.##.####..#..#"},
    {'5', "####..###..####"},  {'6', "####..####.####"}, {'7', "###..#..#..#..#"},
    {'8', "####.#####.####"},  {'9', "####.####..####"}, {'-', "......###......"},
    {'\'', ".#..#.........."}, {' ', "..............."},
};

// Each glyph is 15 cells, read row by row, three to a row. A cell becomes a 2x2 block, so a letter
// is 6x10 pixels and the step of 8 leaves a gap of two. A character without a glyph still takes
// its step and shows as a blank.
void Text(Picture& p, int x, int y, const std::string& text, std::array<uint8_t, 3> c) {
  for (char ch : text) {
    const char upper = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    auto it = kGlyphs.find(upper);
    if (it != kGlyphs.end()) {
      for (int i = 0; i < 15 && it->second[i]; ++i) {
        if (it->second[i] != '#') continue;
        // Cell 7, for example, is column 1 of row 2, so its block starts at x + 2, y + 4.
        for (int d = 0; d < 4; ++d) p.Set(x + (i % 3) * 2 + d % 2, y + (i / 3) * 2 + d / 2, c);
      }
    }
    x += 8;
  }
}

// ---- Loudness ----

double Rms(const std::vector<int16_t>& s, int64_t from, int64_t to) {
  double sum = 0;
  // Samples alternate left and right, and the even index takes the left one: the loudness is that
  // of the left channel alone. The caller keeps from and to within the rendered frames.
  for (int64_t f = from; f < to; ++f) sum += static_cast<double>(s[2 * f]) * s[2 * f];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

double Db(double level) {
  // Full scale is 0 dB and half of it about -6 dB. Silence has no logarithm, so it gets -120, far
  // below the floor of the plot.
  return level > 0 ? 20 * std::log10(level / 32767.0) : -120;
}

struct Section {
  std::string name;
  int64_t from, to;  // frames
};

void DrawLoudness(const std::string& path, const std::vector<int16_t>& s,
                  const std::vector<Section>& sections, double seconds) {
  constexpr int kWidth = 1500, kHeight = 300, kLeft = 40, kTop = 24;
  constexpr int kPlot = kHeight - kTop - 16;
  constexpr double kFloor = -60;
  Picture p(kLeft + kWidth + 10, kHeight);
  const int64_t frames = static_cast<int64_t>(s.size() / 2);
  // Multiplied before dividing, in 64 bits, since frame / frames alone would be 0 for every frame
  // but the last.
  auto x_of = [&](int64_t frame) { return kLeft + static_cast<int>(frame * kWidth / frames); };
  // 0 dB lies at the top of the plot and -60 dB at its bottom: with 260 rows, -30 dB lands on 24 +
  // 130 = 154. Levels above 0 dB are held at the top, but those under the floor fall below the
  // plot.
  auto y_of = [&](double db) {
    return kTop + static_cast<int>((std::min(0.0, db) / kFloor) * kPlot);
  };
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& sec = sections[i];
    // Two alternating shades, so that neighbouring sections can be told apart even when they bear
    // the same name.
    const uint8_t shade = i % 2 ? 44 : 30;
    for (int x = x_of(sec.from); x < x_of(sec.to); ++x) {
      for (int y = kTop; y < kTop + kPlot; ++y) p.Set(x, y, {shade, shade, uint8_t(shade + 14)});
    }
    Text(p, x_of(sec.from) + 3, 4 + (i % 2) * 0, sec.name, {220, 220, 230});
  }
  for (int db = 0; db >= kFloor; db -= 10) {
    for (int x = kLeft; x < kLeft + kWidth; x += 2) p.Set(x, y_of(db), {90, 90, 90});
    Text(p, 2, y_of(db) - 4, std::to_string(db), {160, 160, 160});
  }
  // Loudness in 50 ms windows, filled from the floor.
  const int64_t window = static_cast<int64_t>(0.05 * static_cast<double>(frames) / seconds);
  // Each column measures a window centred on its own frame and cut off at the ends of the tune, so
  // Rms never reads outside the samples. The 1500 columns lie 50 ms apart at 75 s; in anything
  // longer, the frames between two windows are not measured.
  for (int x = kLeft; x < kLeft + kWidth; ++x) {
    const int64_t mid = static_cast<int64_t>(x - kLeft) * frames / kWidth;
    const double db =
        Db(Rms(s, std::max<int64_t>(0, mid - window / 2), std::min(frames, mid + window / 2)));
    // A level under the floor starts below the last row, so the loop draws nothing for it.
    for (int y = y_of(db); y < kTop + kPlot; ++y) p.Set(x, y, {70, 170, 120});
  }
  // Each section's level over its whole length.
  for (const Section& sec : sections) {
    // Drawn after the bars, which would otherwise cover the line.
    const int y = y_of(Db(Rms(s, sec.from, sec.to)));
    for (int x = x_of(sec.from); x < x_of(sec.to); ++x) {
      p.Set(x, y, {250, 210, 60});
      p.Set(x, y + 1, {250, 210, 60});
    }
  }
  // Seconds along the bottom.
  for (int t = 0; t <= static_cast<int>(seconds); t += 10) {
    const int x = kLeft + static_cast<int>(t / seconds * kWidth);
    Text(p, x, kTop + kPlot + 4, std::to_string(t), {160, 160, 160});
  }
  if (!testhost::WritePng(path, p.width, p.height, p.rgb))
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

// Makes one shell word of a path. Inside single quotes only the quote itself is special, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int RenderFile(const std::string& wav, int loops, int rate, const std::vector<int>& solo) {
  // A copy, because soloing edits the cells and the built-in module must stay as it is. It lives
  // until the function returns, well after MusicStop.
  std::vector<uint8_t> module(app::MusicModule, app::MusicModule + app::kMusicModuleSize);
  if (!solo.empty()) {
    // The cells of a row lie side by side, one for each channel, so a cell's number modulo
    // kChannels is its channel. The loop needs two bytes a cell, hence at + 1 in the condition.
    for (size_t at = kPatternsAt; at + 1 < module.size(); at += kCellBytes) {
      const int channel = static_cast<int>((at - kPatternsAt) / kCellBytes % kChannels);
      // Cells of the wanted channels stay whole, and so do those whose first byte is 128 or more,
      // even on a silenced channel.
      if (std::find(solo.begin(), solo.end(), channel) != solo.end() || module[at] >= 128) continue;
      module[at] = 0;
      // A slide without its note would key a stray tone; speed and breaks stay.
      if ((module[at + 1] & 0xF0) == 0x10 || (module[at + 1] & 0xF0) == 0x20) module[at + 1] = 0;
    }
  }
  std::vector<int> order;
  // The list ends at its end mark or, without one, where the patterns begin.
  for (size_t i = kOrderAt; i < kPatternsAt && module[i] != platform::hsc::kOrderEnd; ++i) {
    order.push_back(module[i]);
  }
  testhost::Options options;
  options.offline_audio = true;
  options.audio_rate = rate;
  testhost::Machine m(options);
  platform::MusicStart(module.data(), module.size());
  if (!m.AudioOpen()) {
    std::fputs("the player did not start\n", stderr);
    return 1;
  }
  // The rate asked for may be 0, so from here on the machine's own rate counts. The section bounds
  // and the WAV header must both use it, or the file would play at the wrong speed.
  rate = m.AudioRate();
  // Takes every order entry as a full pattern of kRows rows. The section bounds fit the sound only
  // as long as no pattern ends early.
  const int64_t loop_ticks = static_cast<int64_t>(order.size()) * kRows * kTicksPerRow;
  // The tick of the very end is converted to frames in one go, by the same function as the section
  // bounds. The last section thus ends exactly where the requested audio does, with no rounding
  // added up over the loops.
  std::vector<int16_t> audio =
      m.RenderAudio(static_cast<int>(platform::music::TickFrame(loops * loop_ticks, rate)));
  platform::MusicStop();

  const composer::Song& song = composer::Tune();
  std::vector<Section> sections;
  for (int loop = 0; loop < loops; ++loop) {
    for (size_t i = 0; i < order.size(); ++i) {
      const int64_t tick = loop * loop_ticks + static_cast<int64_t>(i) * kRows * kTicksPerRow;
      // Names come from the composer's song by pattern number, not from the module, so the two
      // must describe the same tune. A number the song does not have shows as "?".
      sections.push_back({order[i] < song.pattern_count ? song.patterns[order[i]].name : "?",
                          platform::music::TickFrame(tick, rate),
                          platform::music::TickFrame(tick + kRows * kTicksPerRow, rate)});
    }
  }
  const double seconds = static_cast<double>(audio.size() / 2) / rate;
  std::printf("%-5s %-10s %8s %8s %8s\n", "order", "section", "start s", "RMS dB", "peak dB");
  std::map<std::string, std::vector<double>> by_name;
  // Sections of all loops are in the list for the picture, but the table stops after the first
  // loop.
  for (size_t i = 0; i < sections.size() && i < order.size(); ++i) {
    const Section& sec = sections[i];
    int peak = 0;
    // Left channel again, to match the RMS beside it. abs works on int, so -32768 gives 32768
    // without overflow.
    for (int64_t f = sec.from; f < sec.to; ++f) peak = std::max(peak, std::abs(audio[2 * f]));
    const double rms = Db(Rms(audio, sec.from, sec.to));
    by_name[sec.name].push_back(rms);
    std::printf("%-5zu %-10s %8.1f %8.1f %8.1f\n", i, sec.name.c_str(),
                static_cast<double>(sec.from) / rate, rms, Db(peak));
  }
  // The end of the last section in the first loop is the length of one loop.
  std::printf("whole loop: %.1f dB RMS, %.1f s\n", Db(Rms(audio, 0, sections[order.size() - 1].to)),
              static_cast<double>(sections[order.size() - 1].to) / rate);

  // Has to come before the sox step, which reads this file back from disk.
  if (!WriteWav(wav, audio, rate)) {
    std::fprintf(stderr, "cannot write %s\n", wav.c_str());
    return 1;
  }
  // "tune.wav" gives "tune-loudness.png"; a name without the ending is used whole.
  const std::string stem =
      wav.size() > 4 && wav.ends_with(".wav") ? wav.substr(0, wav.size() - 4) : wav;
  DrawLoudness(stem + "-loudness.png", audio, sections, seconds);
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    // remix 1 takes the first channel, the same one the loudness is measured on.
    const std::string in = "sox " + Quoted(wav) + " -n remix 1 ";
    // A sampled signal reaches up to half its rate, so resampling to 24k and to 1200 sets the top
    // of the two pictures at 12 kHz and 600 Hz. The second is made only if the first succeeded.
    const std::string cmd =
        in + "rate 24k spectrogram -x 1200 -y 320 -z 80 -t 'the tune, 0-12 kHz' -o " +
        Quoted(stem + "-spectrogram.png") + " && " + in +
        "rate 1200 spectrogram -x 1200 -y 160 -z 70 -t 'the tune, 0-600 Hz' -o " +
        Quoted(stem + "-low.png");
    // Only reported: the WAV file and the loudness picture are already written, so the exit code
    // stays 0.
    if (std::system(cmd.c_str()) != 0) std::fputs("sox failed\n", stderr);
  } else {
    std::fputs("no sox: no spectrogram\n", stderr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--wav") == 0) {
    if (argc < 3) {
      std::fputs("usage: music_render --wav FILE.wav [--loops N] [--rate HZ] [--solo CH,...]\n",
                 stderr);
      return 2;
    }
    int loops = 1, rate = 0;
    std::vector<int> solo;
    // Flags are read in pairs with their values. A last flag without a value is ignored, and an
    // unknown one is skipped together with its value.
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string flag = argv[i];
      // atoi turns a word that is no number into 0, which max lifts to one loop.
      if (flag == "--loops") loops = std::max(1, std::atoi(argv[i + 1]));
      if (flag == "--rate") rate = std::atoi(argv[i + 1]);
      if (flag == "--solo") {
        for (const char* c = argv[i + 1]; *c; ++c) {
          // Every digit is a channel by itself and all else is passed over, so "0,8" and "08" mean
          // the same and "12" means channels 1 and 2.
          if (*c >= '0' && *c <= '8') solo.push_back(*c - '0');
        }
      }
    }
    return RenderFile(argv[2], loops, rate, solo);
  }
  // Seen only as the second argument, after the seconds: "music_render 30 --paced".
  const bool paced = argc > 2 && std::strcmp(argv[2], "--paced") == 0;
  return MeasureCpu(argc > 1 ? std::atof(argv[1]) : 60.0, paced);
}
