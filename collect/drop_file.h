// The drop file a board writes for a door: who is calling, on which node, how long they
// may stay, what their terminal shows. DOOR32.SYS, DOOR.SYS and CHAIN.TXT, each known by
// its name and its shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace collect {

enum class DropFormat : uint8_t { kDoor32, kDoorSys, kChainTxt };

// What the caller's terminal shows, as the board says it.
enum class Emulation : uint8_t { kUnknown, kAscii, kAnsi, kAvatar, kRip, kMaxGraphics };

enum class CommType : uint8_t { kLocal, kSerial, kTelnet };

// The drop file's bytes are the board's, in its character set; they are kept as they are
// and made safe where they are written out (SenderRecord).
struct DropFile {
  DropFormat format = DropFormat::kDoor32;
  CommType comm = CommType::kLocal;
  int64_t handle = -1;  // the serial port or socket descriptor; -1 when none is named
  std::string board_software;
  std::string alias;
  std::string real_name;
  int64_t user_number = -1;  // -1: not given
  int node = -1;
  int minutes_left = -1;  // -1: not given
  Emulation emulation = Emulation::kUnknown;
  int columns = 0, rows = 0;  // 0: not given
};

// The largest drop file read (a DOOR.SYS is well under a kilobyte).
constexpr size_t kMaxDropFileBytes = 16 * 1024;

// Reads a drop file's bytes; name is the file's name, its folder set aside or not.
// Returns false with the fault, one line for a person, when the name is none of the three
// or the bytes do not have the shape that name promises.
bool ParseDropFile(std::string_view name, const uint8_t* bytes, size_t size, DropFile& out,
                   std::string& fault);

// Reads the drop file at path with the strict reader of small files (a regular file only,
// at most kMaxDropFileBytes), then parses it.
bool ReadDropFile(const std::string& path, DropFile& out, std::string& fault);

const char* DropFormatName(DropFormat format);

}  // namespace collect
