// Reading a small file a host needs (a terminal description, a font) without ever
// waiting on it: only a regular file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace terminal {

enum class FileRead : uint8_t {
  kRead,
  kFailed,      // could not be opened or read: why holds the system's words
  kNotRegular,  // a directory, FIFO, device or terminal: not opened for reading
  kTooLarge,    // more than max_bytes
};

// Reads the whole of a regular file of at most max_bytes into out. A FIFO, a device or a
// link to the terminal is refused without blocking (the open does not wait, then fstat).
FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out,
                         std::string& why);

}  // namespace terminal
