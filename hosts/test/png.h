// The one PNG codec of the tests, the measures and the icons: 8-bit RGB pictures (RGBA
// written too), no interlace.
// Written unfiltered at the highest compression, so a picture always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

// rgb holds width x height pixels, row after row, three bytes each.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
// The same with an alpha byte after each pixel's three (an icon's transparent corners).
bool WritePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
// Reads 8-bit RGB or RGBA files (alpha is dropped). False with error on anything else.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb,
             std::string& error);

}  // namespace testhost
