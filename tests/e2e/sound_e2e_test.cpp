// The real program's sound: what a run sends to the audio device, and that a run with
// no device is the same run and prints nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/music_engine.h"
#include "tests/support/pty_program.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = platform::music::kChipRate;

struct Outcome {
  sqtest::ExitStatus status;
  std::string stderr_text;
  std::vector<std::string> final_rows;
  std::string listing;
  int64_t esc_frame = -1;  // audio frames written when ESC was sent
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fills in the board's name, lets the music play a while, then ends with ESC.
Outcome RunProgram(const std::vector<std::string>& audio_env, const fs::path& dir,
                   const fs::path& audio_file = {}, int play_ms = 0) {
  sqtest::Launch launch;
  launch.binary = STORMQUILL_BINARY;
  launch.cwd = dir;
  // Where the sound is not listened to, the fades and the closing pass four times as fast.
  if (audio_file.empty()) launch.clock_speed = 4;
  std::erase_if(launch.env, [](const std::string& e) { return e.starts_with("SDL_AUDIODRIVER="); });
  launch.env.insert(launch.env.end(), audio_env.begin(), audio_env.end());
  sqtest::PtyProgram p(launch);
  Outcome run;
  EXPECT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Your BBS Name") != std::string::npos;
      },
      "the form"));
  p.Send("Harbour Lights\r");
  EXPECT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Harbour Lights") != std::string::npos;
      },
      "the name in its field"));
  // Some of the tune under the form; the program writes nothing meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(play_ms));
  if (!audio_file.empty()) run.esc_frame = static_cast<int64_t>(fs::file_size(audio_file)) / 4;
  p.Send("\x1b");
  run.status = p.WaitExit();
  run.stderr_text = p.Stderr();
  for (int y = 1; y <= p.Screen().Rows(); ++y) run.final_rows.push_back(p.Screen().Row(y));
  run.listing = ReadFile(dir / "Harbour_.SMQ");
  return run;
}

int Peak(const std::vector<int16_t>& s, int64_t from_frame, int64_t to_frame) {
  int peak = 0;
  from_frame = std::max<int64_t>(from_frame, 0);
  to_frame = std::min<int64_t>(to_frame, static_cast<int64_t>(s.size() / 2));
  for (int64_t i = 2 * from_frame; i < 2 * to_frame; ++i) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

class SoundEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) /
            ("sq_sound_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path Dir(const std::string& name) {
    fs::create_directories(base_ / name);
    return base_ / name;
  }
  fs::path base_;
};

// An ALSA configuration whose default device writes what it is sent to a file, raw.
fs::path AlsaToFile(const fs::path& config, const fs::path& file) {
  std::ofstream(config) << "pcm.!default { type file slave { pcm { type null } } file \""
                        << file.string() << "\" format raw }\n";
  return config;
}

// Sound in every second from the start until ESC, then the closing fade cut off softly.
void ExpectMusicUntilTheCut(const Outcome& run, const fs::path& file) {
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(run.stderr_text, "");

  std::string bytes = ReadFile(file);
  std::vector<int16_t> audio(bytes.size() / 2);
  std::memcpy(audio.data(), bytes.data(), audio.size() * 2);
  int64_t frames = static_cast<int64_t>(audio.size() / 2);
  int64_t esc = run.esc_frame;
  ASSERT_GT(esc, 3 * kRate) << "the device wrote too little before ESC";

  // Sound in every second from the start until ESC.
  for (int64_t from = 0; from + kRate <= esc; from += kRate) {
    EXPECT_GT(Peak(audio, from, from + kRate), 300) << "second " << from / kRate;
  }
  int64_t last = frames - 1;
  while (last >= 0 && audio[2 * last] == 0 && audio[2 * last + 1] == 0) --last;
  ASSERT_GT(last, esc);
  // Cut off about 2.2 s after ESC, while the fade is still partial.
  double cut_after = static_cast<double>(last - esc) / kRate;
  EXPECT_GT(cut_after, 1.7);
  EXPECT_LT(cut_after, 3.2);
  int before = Peak(audio, esc - 2 * kRate, esc);
  int at_cut = Peak(audio, last - kRate / 10, last + 1);
  EXPECT_GT(at_cut, 0);
  EXPECT_LT(at_cut, before / 8) << "peak before ESC " << before;
  // The stop ramps down: the step from the last sound to silence is below -60 dBFS.
  EXPECT_LE(std::max(std::abs(audio[2 * last]), std::abs(audio[2 * last + 1])), 32);
}

class MusicOut : public SoundEndToEnd, public ::testing::WithParamInterface<const char*> {};

// The same music whichever way it leaves: SDL's disk driver (SDL_AUDIODRIVER named), or
// the sound module on ALSA's default device.
TEST_P(MusicOut, MusicPlaysFromStartUpUntilCutOffInTheClosingFade) {
  const fs::path file = base_ / "audio.raw";
  const std::vector<std::string> env =
      std::string(GetParam()) == "Sdl"
          ? std::vector<std::string>{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file.string()}
          : std::vector<std::string>{"ALSA_CONFIG_PATH=" +
                                     AlsaToFile(base_ / "asound.conf", file).string()};
  ExpectMusicUntilTheCut(RunProgram(env, Dir("run"), file, 3000), file);
}

INSTANTIATE_TEST_SUITE_P(Through, MusicOut, ::testing::Values("Sdl", "Alsa"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           return std::string(row.param);
                         });

TEST_F(SoundEndToEnd, WithoutAnAudioDeviceTheRunIsTheSameAndSilent) {
  const fs::path missing = base_ / "missing.conf";
  std::ofstream(missing) << "pcm.!default { type hw card 31 }\n";
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"disk", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (base_ / "audio.raw").string()}},
      {"an unknown driver", {"SDL_AUDIODRIVER=no-such-driver"}},
      // libasound reports a device it cannot open on standard error unless silenced.
      {"an ALSA device that is not there", {"SDL_AUDIODRIVER=alsa", "AUDIODEV=no_such_pcm"}},
      {"the sound module, its device not there", {"ALSA_CONFIG_PATH=" + missing.string()}},
  };
  // The runs side by side, each in its own terminal: they mostly wait.
  Outcome runs[std::size(cases)];
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] { runs[i] = RunProgram(cases[i].env, Dir(cases[i].name)); });
  }
  for (std::thread& t : threads) t.join();
  const Outcome& with_sound = runs[0];
  ASSERT_EQ(with_sound.status.code, 0);
  ASSERT_FALSE(with_sound.listing.empty());
  for (size_t i = 1; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome& run = runs[i];
    EXPECT_EQ(run.status.code, 0);
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_EQ(run.final_rows, with_sound.final_rows);
    EXPECT_EQ(run.listing, with_sound.listing);
  }
}

}  // namespace
