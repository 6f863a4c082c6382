// The drop file reader on arbitrary bytes under each of the three names: it reads them
// or refuses with one line, and what it reads makes a record whose values hold no
// control character and stay within their bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "collect/drop_file.h"
#include "collect/sender_record.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "drop file reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : {"DOOR32.SYS", "DOOR.SYS", "CHAIN.TXT"}) {
    collect::DropFile caller;
    std::string fault;
    if (!collect::ParseDropFile(name, data, size, caller, fault)) {
      if (fault.empty() || fault.find('\n') != std::string::npos) Fail("a fault not one line");
      continue;
    }
    if (caller.minutes_left < -1 || caller.node < -1 || caller.columns < 0 || caller.rows < 0) {
      Fail("a number out of its range");
    }
    const std::string record = collect::SenderRecord(caller);
    size_t lines = 0;
    for (size_t i = 0; i < record.size(); ++i) {
      const auto c = static_cast<unsigned char>(record[i]);
      if (c == '\n') {
        lines += 1;
      } else if (c < 0x20 || c == 0x7F) {
        Fail("a control character in the record");
      }
    }
    if (lines != 6) Fail("a record not of six lines");
    if (record.size() > 6 * (16 + 4 * 4 * collect::kMaxSenderValue)) Fail("a record too long");
  }
  return 0;
}
