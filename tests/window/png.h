// The golden pictures as PNG files, through the tests' one PNG codec.
#pragma once

#include <string>

#include "hosts/window/text_mode.h"

namespace wintest {

bool WritePng(const std::string& path, const window::Picture& picture);
// Reads 8-bit RGB or RGBA files (alpha is dropped). False with error on anything else.
bool ReadPng(const std::string& path, window::Picture& picture, std::string& error);

}  // namespace wintest
