// The real program's sound: what a run sends to the audio device, and that a run with
// no device is the same run and prints nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
  int64_t form_frame = -1;  // audio frames the device had taken when the form was seen
  int64_t esc_frame = -1;   // and when ESC was sent
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The binary's clock, and so its fades, its closing and the music's device, run this many
// times as fast.
constexpr int kClockSpeed = 4;

// Fills in the board's name, lets the music play a while, then ends with ESC. Where the
// sound is listened to, device_frames tells how many frames the device has taken so far.
Outcome RunProgram(const std::vector<std::string>& audio_env, const fs::path& dir, int play_ms = 0,
                   const std::function<int64_t()>& device_frames = {}) {
  sqtest::Launch launch;
  launch.binary = STORMQUILL_BINARY;
  launch.cwd = dir;
  launch.clock_speed = kClockSpeed;
  std::erase_if(launch.env, [](const std::string& e) { return e.starts_with("SDL_AUDIODRIVER="); });
  launch.env.insert(launch.env.end(), audio_env.begin(), audio_env.end());
  sqtest::PtyProgram p(launch);
  Outcome run;
  EXPECT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Your BBS Name") != std::string::npos;
      },
      "the form"));
  if (device_frames) run.form_frame = device_frames();
  p.Send("Harbour Lights\r");
  EXPECT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Harbour Lights") != std::string::npos;
      },
      "the name in its field"));
  // Some of the tune under the form; the program writes nothing meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(play_ms));
  if (device_frames) run.esc_frame = device_frames();
  p.Send("\x1b");
  run.status = p.WaitExit();
  run.stderr_text = p.Stderr();
  for (int y = 1; y <= p.Screen().Rows(); ++y) run.final_rows.push_back(p.Screen().Row(y));
  run.listing = ReadFile(dir / "Harbour_.SMQ");
  return run;
}

// A sound card for the devices that write to a file: a FIFO they write to, read here at
// the rate the card would play on the program's fast clock. SDL's disk driver, told not
// to wait itself, is held to that rate by the FIFO alone and catches up when it fell
// behind, as with a real device; the sound module keeps to its clock on ALSA's file
// device, and the FIFO keeps it from running ahead.
class PacedFifo {
 public:
  PacedFifo(const fs::path& path, int64_t frames_a_second) : frames_a_second_(frames_a_second) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
      return;
    }
    // Opened before the program, so that its open does not wait for a reader.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
      return;
    }
    // A small buffer: the device is never much ahead of what was played.
    ::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
    reader_ = std::thread([this] { Read(); });
  }
  ~PacedFifo() {
    Finish();
    if (fd_ >= 0) ::close(fd_);
  }
  PacedFifo(const PacedFifo&) = delete;
  PacedFifo& operator=(const PacedFifo&) = delete;

  int64_t Played() const { return played_bytes_.load() / 4; }

  // Once the program has ended: the rest of what it wrote, unpaced, and all of it.
  std::string Finish() {
    finishing_ = true;
    if (reader_.joinable()) reader_.join();
    return bytes_;
  }

 private:
  static constexpr int kPipeBytes = 16384;

  void Read() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    char buffer[65536];
    for (;;) {
      size_t allowed = sizeof buffer;
      if (!bytes_.empty() && !finishing_) {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        const int64_t due = us * frames_a_second_ / 1'000'000 * 4 - played_bytes_.load();
        allowed = static_cast<size_t>(std::clamp<int64_t>(due, 0, sizeof buffer));
      }
      ssize_t n = allowed > 0 ? ::read(fd_, buffer, allowed) : -1;
      if (n > 0) {
        if (bytes_.empty()) start = Clock::now();
        bytes_.append(buffer, static_cast<size_t>(n));
        played_bytes_ += n;
        continue;
      }
      // Nothing more once the writer has gone and the program has ended.
      if (n == 0 && finishing_) return;
      if (n < 0 && allowed > 0 && errno != EAGAIN && errno != EINTR) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int64_t frames_a_second_;
  int fd_ = -1;
  std::thread reader_;
  std::atomic<bool> finishing_{false};
  std::atomic<int64_t> played_bytes_{0};
  std::string bytes_;  // the reader's alone until it is joined
};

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

// An ALSA configuration whose default device writes what it is sent to a file, raw, and
// takes it as fast as it comes.
fs::path AlsaToFile(const fs::path& config, const fs::path& file) {
  std::ofstream(config) << "pcm.!default { type file slave { pcm { type null } } file \""
                        << file.string() << "\" format raw }\n";
  return config;
}

// Sound in every second from the start until ESC, then the closing fade cut off softly.
// Both are counted in the frames the device played, on the program's clock: the program
// has rendered at least as many.
void ExpectMusicUntilTheCut(const Outcome& run, const std::string& bytes) {
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(run.stderr_text, "");

  std::vector<int16_t> audio(bytes.size() / 2);
  std::memcpy(audio.data(), bytes.data(), audio.size() * 2);
  int64_t frames = static_cast<int64_t>(audio.size() / 2);
  int64_t esc = run.esc_frame;
  ASSERT_GT(esc, 3 * kRate) << "the device took too little before ESC";
  // The music began before the picture faded in, which takes 0.9 s.
  EXPECT_GT(run.form_frame, kRate / 2);

  // Sound in every second from the start until ESC.
  for (int64_t from = 0; from + kRate <= esc; from += kRate) {
    EXPECT_GT(Peak(audio, from, from + kRate), 300) << "second " << from / kRate;
  }
  int64_t last = frames - 1;
  while (last >= 0 && audio[2 * last] == 0 && audio[2 * last + 1] == 0) --last;
  ASSERT_GT(last, esc);
  // Cut off 2.2 s after the fade began, not sooner; later by what it takes the program to
  // see ESC, and well before the fade's end.
  double cut_after = static_cast<double>(last - esc) / kRate;
  EXPECT_GT(cut_after, 2.15);
  EXPECT_LT(cut_after, 3.2);
  // The fade had gone a long way (18 dB are 24 of its 63 steps) but not to silence.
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
          ? std::vector<std::string>{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file.string(),
                                     "SDL_DISKAUDIODELAY=0"}
          : std::vector<std::string>{"ALSA_CONFIG_PATH=" +
                                     AlsaToFile(base_ / "asound.conf", file).string()};
  PacedFifo device(file, int64_t{kRate} * kClockSpeed);
  // Three seconds and more of the tune under the form, on the program's clock.
  const Outcome run = RunProgram(env, Dir("run"), 700, [&] { return device.Played(); });
  ExpectMusicUntilTheCut(run, device.Finish());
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
