// The program's two built-in assets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

namespace app {

constexpr size_t kLogoImageSize = platform::kPageBytes;
constexpr size_t kMusicModuleSize = 15418;

// An 80x25 text page: character, attribute, row after row.
extern const uint8_t LogoImage[kLogoImageSize];
// The background tune, an HSC module.
extern const uint8_t MusicModule[kMusicModuleSize];

}  // namespace app
