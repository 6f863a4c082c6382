// The shapes of the sequences terminals send (ECMA-48), as the input reader reads them:
// which byte after ESC (or which C1 control) begins what, where a
// control sequence ends, and how a string goes on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace terminal {

constexpr uint8_t kEsc = 0x1B;

enum class Introducer : uint8_t {
  kNone,       // ESC and this byte are no sequence's start (Alt and a key)
  kCsi,        // ESC [ : a control sequence
  kSs3,        // ESC O : one shifted character (application keys)
  kString,     // ESC P, ], X, ^ or _ : DCS, OSC, SOS, PM or APC, a string up to its end
  kStringEnd,  // ESC \ : the string terminator
};

// What ESC followed by this byte begins.
Introducer IntroducerOf(uint8_t after_esc);
// What a C1 control (0x80-0x9F) begins: the same as ESC and the byte 0x40 below it.
Introducer IntroducerOfC1(uint8_t c1);

// A control sequence's parameters and intermediates, scanned from data[from].
struct ControlScan {
  enum Result : uint8_t {
    kFinal,    // data[at] is the final byte
    kAborted,  // data[at] cannot belong to it: the sequence ends before it
    kMore,     // every byte up to the end belongs to it (or the limit was reached at `at`)
  };
  Result result = kMore;
  size_t at = 0;
  bool intermediate = false;  // it has intermediate bytes
  bool malformed = false;     // a parameter byte after an intermediate
};
// Scans at most up to data[limit - 1] (limit may exceed size).
ControlScan ScanControlSequence(const uint8_t* data, size_t size, size_t from, size_t limit);

// One step through a string's body at data[0]. A byte of 0x80 or more is text here; the
// input reader decides what it is by the character set before asking.
struct StringStep {
  enum Kind : uint8_t {
    kText,      // data[0] belongs to the string
    kEnded,     // the string ends with the `length` bytes here (BEL, ESC \, CAN, SUB)
    kCut,       // the string ends before data[0], which acts on its own (ESC, a control)
    kNeedMore,  // an ESC at the end of what came: ST or not is still to tell
  };
  Kind kind = kText;
  size_t length = 1;
};
StringStep StepString(const uint8_t* data, size_t size);

}  // namespace terminal
