// The output stage: the listing file and the farewell texts.
#pragma once

#include "app/listing_format.h"
#include "platform/text.h"

namespace app {

// The collecting board's number, a built-in setting of the build.
inline constexpr const char CollectorPhone[] = STORMQUILL_COLLECTOR_PHONE;

// Derives the file name into file_name, writes the lines (the field texts in form
// order) to it, shows the farewell and ends the program.
[[noreturn]] void OutputStage(const platform::Text* const (&lines)[kListingLines],
                              platform::Text& file_name);

}  // namespace app
