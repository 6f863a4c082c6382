// The program: its start-up and main sequence. Never returns; the output stage ends it.
#pragma once

namespace app {

[[noreturn]] void RunProgram();

}  // namespace app
