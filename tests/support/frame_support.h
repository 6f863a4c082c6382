// Frames for tests of what the terminal shows, and the bytes they become: the standard
// VGA colours, a blank page with text put in, colours as the in-process terminal reports
// them, and the SGR parameters in a stretch of output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "tests/support/vt_screen.h"

namespace sqtest {

// The mode-3 palette's sixteen colours at 8 bits.
inline constexpr platform::Rgb kVga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// A page of blanks in 07h in the VGA colours, the cursor hidden.
platform::Frame BlankFrame();
// Writes text from (x, y), 1-based, in one attribute.
void Put(platform::Frame& f, int x, int y, std::string_view text, uint8_t attr);

inline Rgb Vt(platform::Rgb c) {
  return {c.r, c.g, c.b};
}

// The SGR parameters of every CSI ... m in the bytes.
std::vector<int> SgrParams(const std::string& out);

}  // namespace sqtest
