// Woody's OPL, AdPlug's emulator of the chip, as AdPlug's players' Copl: 16-bit stereo at
// the device's rate. Built here rather than called in AdPlug's library, so that its inner
// steps are inlined; the samples are the library's to the bit.
#ifndef STORMQUILL_PLATFORM_FM_WOODY_COPL_H
#define STORMQUILL_PLATFORM_FM_WOODY_COPL_H

#include <adplug/opl.h>

#include <memory>

namespace fm {

std::unique_ptr<Copl> MakeWoodyOpl(int rate);

}  // namespace fm

#endif
