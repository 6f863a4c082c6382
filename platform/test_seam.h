// The machine's devices read directly, and a fault put into its files: for the test host,
// the tests and the fuzzers; the program and the real hosts never use them.
#pragma once

#include <cstdint>

namespace platform {

const uint8_t* VideoBank(uint16_t segment);  // 32 KiB
const uint8_t* Dac();                        // 256 registers x 3 bytes, 6-bit values
// After `after_bytes` more bytes reach a file, writes fail with errno_value (ENOSPC for a
// full disk). A negative count turns the fault off.
void InjectWriteFailure(long after_bytes, int errno_value);

}  // namespace platform
