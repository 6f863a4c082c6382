// The tests' comparison of the FM player's copy of Woody's OPL with AdPlug's library.
#include <adplug/hsc.h>
#include <adplug/wemuopl.h>

#include <cstdlib>
#include <memory>

#include "platform/fm/module_provider.h"
#include "platform/fm/test_seam.h"
#include "platform/fm/woody_copl.h"

namespace fm {
namespace {

std::unique_ptr<Copl> MakeChip(Emulator emulator, int rate) {
  if (emulator == Emulator::kLibrary) return std::make_unique<CWemuopl>(rate, true, true);
  return MakeWoodyOpl(rate);
}

void Render(Copl& chip, std::vector<int16_t>& out, int frames) {
  const size_t at = out.size();
  out.resize(at + 2 * static_cast<size_t>(frames));
  chip.update(out.data() + at, frames);
}

}  // namespace

std::vector<int16_t> RenderSteps(Emulator emulator, int rate, const std::vector<ChipStep>& steps,
                                 unsigned seed) {
  std::srand(seed);
  std::unique_ptr<Copl> chip = MakeChip(emulator, rate);
  std::vector<int16_t> out;
  for (const ChipStep& step : steps) {
    if (step.reg >= 0) {
      chip->setchip(step.reg >> 8);
      chip->write(step.reg & 0xFF, step.val);
    }
    if (step.frames > 0) Render(*chip, out, step.frames);
  }
  return out;
}

std::vector<int16_t> RenderModule(Emulator emulator, int rate, const uint8_t* module, size_t size,
                                  int64_t frames) {
  std::srand(1);
  std::unique_ptr<Copl> chip = MakeChip(emulator, rate);
  ChscPlayer player(chip.get());
  ModuleProvider provider(module, size);
  std::vector<int16_t> out;
  if (!player.load("module.hsc", provider)) return out;
  player.rewind(0);
  double due = 0;
  int64_t done = 0;
  while (done < frames) {
    player.update();
    due += rate / player.getrefresh();
    const int n = static_cast<int>(std::min<double>(due, static_cast<double>(frames - done)));
    due -= n;
    Render(*chip, out, n);
    done += n;
  }
  return out;
}

}  // namespace fm
