// The program: its start-up and main sequence. Never returns; the output stage ends it.
#pragma once

#include "app/listing_format.h"

namespace app {

// With answers, the form opens with them in its fields (each already fitted to its
// field, see TypedInto); without, it opens empty.
[[noreturn]] void RunProgram(const ListingTexts* answers = nullptr);

// The two halves of RunProgram, apart so that a test can set idle work in between.
// StartUp clears the program's state and starts every module in the start-up order;
// MainSequence runs from hiding the cursor to the output stage, which ends the program.
void StartUp();
[[noreturn]] void MainSequence();

// Clears the form's texts, the file name and the loop state.
void InitProgram();

// Puts answers into the form's fields, after StartUp and before MainSequence.
void FillForm(const ListingTexts& answers);

}  // namespace app
