#include "tests/window/png.h"

#include <vector>

#include "hosts/test/png.h"

namespace wintest {

bool WritePng(const std::string& path, const window::Picture& picture) {
  std::vector<uint8_t> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (uint32_t p : picture.pixels) {
    rgb.push_back(static_cast<uint8_t>(p >> 16));
    rgb.push_back(static_cast<uint8_t>(p >> 8));
    rgb.push_back(static_cast<uint8_t>(p));
  }
  return testhost::WritePng(path, picture.width, picture.height, rgb);
}

bool ReadPng(const std::string& path, window::Picture& picture, std::string& error) {
  std::vector<uint8_t> rgb;
  if (!testhost::ReadPng(path, picture.width, picture.height, rgb, error)) return false;
  picture.pixels.resize(rgb.size() / 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  }
  return true;
}

}  // namespace wintest
