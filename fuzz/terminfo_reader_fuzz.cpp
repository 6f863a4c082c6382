// The compiled terminfo reader on arbitrary bytes, through both of its users: it reads
// nothing outside them, gives facts a terminal can have, and key strings the input reader
// can take.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/terminfo_keys.h"
#include "platform/pc.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "terminfo reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that the sanitizer sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  terminal::TerminfoFacts facts = terminal::ParseTerminfo(bytes.data(), bytes.size());
  if (facts.colours < -1) Fail("colours below -1");
  if (!facts.found && (facts.colours != -1 || facts.rgb || facts.cursor_address)) {
    Fail("facts from an entry it did not read");
  }

  terminal::TerminalKeys keys = terminal::ParseTerminfoKeys(bytes.data(), bytes.size());
  if (!facts.found && (!keys.sequences.empty() || !keys.keypad_on.empty())) {
    Fail("keys from an entry it did not read");
  }
  for (const terminal::KeySequence& k : keys.sequences) {
    // Delete may be a single DEL or BS (where Backspace sends the other).
    bool delete_byte = k.bytes.size() == 1 && (k.bytes[0] == 0x7F || k.bytes[0] == 0x08) &&
                       k.key.scan == platform::kScanDel;
    if (!delete_byte && (k.bytes.size() < 2 || k.bytes.size() > 32 || k.bytes[0] != '\x1b')) {
      Fail("a key string that is no escape sequence");
    }
  }
  if (keys.keypad_on.empty() != keys.keypad_off.empty()) Fail("keypad mode half given");
  for (const std::string* mode : {&keys.keypad_on, &keys.keypad_off}) {
    if (!mode->empty() && (*mode)[0] != '\x1b') Fail("a keypad mode that is no sequence");
  }
  return 0;
}
