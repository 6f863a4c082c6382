// Renders the built-in tune through the program's player as fast as it goes and reports
// the CPU it took per second of music: the share of one core that playing it in real
// time needs, without the audio device's wake-ups. Optional argument: seconds of music.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "app/assets/assets.h"
#include "hosts/test/testhost.h"
#include "platform/music_engine.h"
#include "platform/pc.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  constexpr int kBlock = 1024;  // what the terminal host's device asks for at a time
  testhost::Options options;
  options.offline_audio = true;
  testhost::Machine m(options);
  double cpu = 0;
  long frames = 0;
  m.Run([&] {
    platform::MusicStart(app::MusicModule, app::kMusicModuleSize);
    double start = CpuSeconds();
    long want = static_cast<long>(seconds * platform::music::kChipRate);
    while (frames < want) {
      m.RenderAudio(kBlock);
      frames += kBlock;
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
