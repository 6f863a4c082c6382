// What the tests compare the FM player's copy of Woody's OPL with: the same emulator in
// AdPlug's library, fed the same register writes (library sq_fm_reference).
#ifndef STORMQUILL_PLATFORM_FM_TEST_SEAM_H
#define STORMQUILL_PLATFORM_FM_TEST_SEAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fm {

enum class Emulator { kOwnCopy, kLibrary };

// One register write (reg < 0: none), then frames rendered.
struct ChipStep {
  int reg = -1;
  int val = 0;
  int frames = 0;
};

// The steps on a fresh chip at rate, stereo 16-bit; the C library's random numbers (the
// emulator's noise) seeded with seed first.
std::vector<int16_t> RenderSteps(Emulator emulator, int rate, const std::vector<ChipStep>& steps,
                                 unsigned seed);

// An HSC module through AdPlug's player for frames frames, each tick's samples as the
// player's refresh rate gives them.
std::vector<int16_t> RenderModule(Emulator emulator, int rate, const uint8_t* module, size_t size,
                                  int64_t frames);

}  // namespace fm

#endif
