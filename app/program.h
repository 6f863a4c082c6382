// The program: its start-up and main sequence. Never returns; the output stage ends it.
#pragma once

namespace app {

[[noreturn]] void RunProgram();

// The two halves of RunProgram, apart so that a test can set idle work in between.
// StartUp clears the program's state and starts every module in the start-up order;
// MainSequence runs from hiding the cursor to the output stage, which ends the program.
void StartUp();
[[noreturn]] void MainSequence();

// Clears the form's texts, the file name and the loop state.
void InitProgram();

}  // namespace app
