// The output stage: the listing file and the farewell texts.
#pragma once

#include "app/listing_format.h"
#include "platform/text.h"

namespace app {

// The exit code when the listing cannot be created ("error in opening NAME").
constexpr int kOpeningFailedExit = 3;

// The collecting board's number, a built-in setting of the build.
inline constexpr const char CollectorPhone[] = STORMQUILL_COLLECTOR_PHONE;

// Once ESC has ended the form: the listing the lines give is promised, so that a run
// ended from outside during the closing presentation still leaves it written whole.
void PromiseListing(const platform::Text* const (&lines)[kListingLines]);

// Derives the file name into file_name, writes the lines (the field texts in form
// order) to it, shows the farewell and ends the program.
[[noreturn]] void OutputStage(const platform::Text* const (&lines)[kListingLines],
                              platform::Text& file_name);

}  // namespace app
