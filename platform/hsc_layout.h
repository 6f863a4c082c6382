// The layout of an HSC module, the format the machine's music player reads: instrument
// records, the order list, then the patterns, each of rows of one (note, effect) cell a
// channel. The composer writes it; tests and measures look inside the built tune by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::hsc {

constexpr int kInstruments = 128;
constexpr int kInstrumentBytes = 12;
constexpr int kOrderBytes = 51;
constexpr int kRows = 64;
constexpr int kChannels = 9;
constexpr int kCellBytes = 2;  // note, effect

constexpr size_t kOrderAt = size_t{kInstruments} * kInstrumentBytes;
constexpr size_t kPatternsAt = kOrderAt + kOrderBytes;
constexpr size_t kPatternBytes = size_t{kRows} * kChannels * kCellBytes;

constexpr uint8_t kOrderEnd = 0xFF;  // ends the order list
constexpr uint8_t kKeyOff = 127;     // a note that releases the channel's note

// Where a pattern cell's note lies; its effect is the byte after it.
constexpr size_t CellAt(int pattern, int row, int channel) {
  return kPatternsAt + static_cast<size_t>(pattern) * kPatternBytes +
         (static_cast<size_t>(row) * kChannels + static_cast<size_t>(channel)) * kCellBytes;
}

static_assert(kOrderAt == 1536 && kPatternsAt == 1587 && kPatternBytes == 1152);

}  // namespace platform::hsc
