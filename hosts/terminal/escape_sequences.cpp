#include "hosts/terminal/escape_sequences.h"

namespace terminal {

Introducer IntroducerOf(uint8_t after_esc) {
  switch (after_esc) {
    case '[':
      return Introducer::kCsi;
    case 'O':
      return Introducer::kSs3;
    case 'P':  // DCS
    case ']':  // OSC
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
      return Introducer::kString;
    case '\\':
      return Introducer::kStringEnd;
    default:
      return Introducer::kNone;
  }
}

Introducer IntroducerOfC1(uint8_t c1) {
  return c1 >= 0x80 && c1 <= 0x9F ? IntroducerOf(static_cast<uint8_t>(c1 - 0x40))
                                  : Introducer::kNone;
}

ControlScan ScanControlSequence(const uint8_t* data, size_t size, size_t from, size_t limit) {
  ControlScan scan;
  for (size_t i = from;; ++i) {
    scan.at = i;
    if (i >= limit || i >= size) {
      scan.result = ControlScan::kMore;
      return scan;
    }
    uint8_t b = data[i];
    // NUL and DEL inside a sequence are ignored, as terminals' own parsers do: a reply
    // padded with them is still one reply, never a cut one whose tail is typed.
    if (b == 0x00 || b == 0x7F) continue;
    if (b >= 0x30 && b <= 0x3F) {
      if (scan.intermediate) scan.malformed = true;
      continue;
    }
    if (b >= 0x20 && b <= 0x2F) {
      scan.intermediate = true;
      continue;
    }
    scan.result = b >= 0x40 && b <= 0x7E ? ControlScan::kFinal : ControlScan::kAborted;
    return scan;
  }
}

StringStep StepString(const uint8_t* data, size_t size) {
  uint8_t b = data[0];
  if (b == 0x07 || b == 0x18 || b == 0x1A) return {StringStep::kEnded, 1};  // BEL, CAN, SUB
  if (b == kEsc) {
    if (size < 2) return {StringStep::kNeedMore, 0};
    // ESC \ ends it; a bare ESC (as some terminals end a string) ends it before the ESC.
    return data[1] == '\\' ? StringStep{StringStep::kEnded, 2} : StringStep{StringStep::kCut, 0};
  }
  if (b < 0x20 || b == 0x7F) return {StringStep::kCut, 0};
  return {StringStep::kText, 1};
}

}  // namespace terminal
