// The cheap look for a sound device: each cue a desktop or a user's setup gives is seen;
// without any, nothing is loaded for the music.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/audio/opener.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCues[] = {"SDL_AUDIODRIVER",  "PULSE_SERVER",    "PIPEWIRE_REMOTE",
                                 "ALSA_CONFIG_PATH", "XDG_RUNTIME_DIR", "HOME"};

// The process's environment without any cue, a home of its own; put back afterwards.
class SoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kCues) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    setenv("HOME", home_.Path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  sqtest::ScratchDir home_, run_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A listening socket at path, as a sound server leaves one.
void Listen(const fs::path& path) {
  fs::create_directories(path.parent_path());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof at.sun_path);
  std::strcpy(at.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  close(fd);
}

TEST_F(SoundDevice, EachCueIsSeen) {
  if (audio::SoundDeviceLikely()) GTEST_SKIP() << "this machine has a sound device of its own";
  struct Case {
    const char* name;
    std::function<void(const fs::path& home, const fs::path& run)> give;
  };
  const Case cases[] = {
      {"a driver of SDL's named", [](auto&, auto&) { setenv("SDL_AUDIODRIVER", "disk", 1); }},
      {"a PulseAudio server named", [](auto&, auto&) { setenv("PULSE_SERVER", "tcp:h", 1); }},
      {"a PipeWire remote named", [](auto&, auto&) { setenv("PIPEWIRE_REMOTE", "pw", 1); }},
      {"an ALSA configuration named",
       [](auto&, auto&) { setenv("ALSA_CONFIG_PATH", "/dev/null", 1); }},
      {"the user's ALSA configuration",
       [](const fs::path& home, auto&) { std::ofstream(home / ".asoundrc") << "\n"; }},
      {"PulseAudio's socket",
       [](auto&, const fs::path& run) {
         setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
         Listen(run / "pulse" / "native");
       }},
      {"PipeWire's socket",
       [](auto&, const fs::path& run) {
         setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
         Listen(run / "pipewire-0");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqtest::ScratchDir home, run;
    setenv("HOME", home.Path().c_str(), 1);
    c.give(home.Path(), run.Path());
    EXPECT_TRUE(audio::SoundDeviceLikely());
    for (const char* name : kCues) unsetenv(name);
  }
  // A runtime folder without a server's socket, an empty variable: no device.
  setenv("XDG_RUNTIME_DIR", run_.Path().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "", 1);
  EXPECT_FALSE(audio::SoundDeviceLikely());
}

}  // namespace
