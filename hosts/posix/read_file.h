// Reading a small file named from outside (a terminal description, a font, a listing)
// without ever waiting on it or acting on a device: only a regular file is read.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace posix {

enum class FileRead : uint8_t {
  kRead,
  kFailed,      // could not be looked at, opened or read: why holds the system's words
  kNotRegular,  // a directory, FIFO, socket or device: never opened for reading
  kTooLarge,    // more than max_bytes
};

// Reads the whole of a regular file of at most max_bytes into out; info, when given, gets
// the file's status (also when it is refused). The kind is checked by name before the open (opening
// a FIFO could wait, opening a device could act on it) and again on the open file (the name may
// have changed).
FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out,
                         std::string& why, struct stat* info = nullptr);

// ReadRegularFile with a refusal told in fault, naming the file as what is meant to be
// ("a listing"): "cannot be read: ...", "not a listing (a FIFO)", "too large for a listing
// (N bytes, at most M)". True when out holds the file.
bool ReadRegularFileOrFault(const std::string& path, size_t max_bytes, const std::string& what,
                            std::vector<uint8_t>& out, std::string& fault,
                            struct stat* info = nullptr);

// What a file that is not a regular one is, in words: "a directory", "a FIFO", ...
const char* FileKind(mode_t mode);

}  // namespace posix
