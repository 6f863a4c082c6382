// The compiled terminfo reader on arbitrary bytes: it reads nothing outside them and gives
// facts a terminal can have.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hosts/terminal/capabilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that the sanitizer sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  terminal::TerminfoFacts facts = terminal::ParseTerminfo(bytes.data(), bytes.size());
  if (facts.colours < -1) {
    std::fprintf(stderr, "terminfo reader: colours %d\n", facts.colours);
    std::abort();
  }
  if (!facts.found && (facts.colours != -1 || facts.rgb || facts.cursor_address)) {
    std::fprintf(stderr, "terminfo reader: facts from an entry it did not read\n");
    std::abort();
  }
  return 0;
}
