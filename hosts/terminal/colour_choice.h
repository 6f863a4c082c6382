// The --colors option: its values and their parsing.
#pragma once

#include <cstdint>
#include <string_view>

namespace terminal {

// The --colors setting.
enum class ColourChoice : uint8_t { kAuto, kTrueColour, kPalette, k256, k16, kMono };
// "auto", "truecolor", "palette", "256", "16" or "mono"; false for anything else.
bool ParseColourChoice(std::string_view text, ColourChoice& choice);

}  // namespace terminal
