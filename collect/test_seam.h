// The list made with a pause between its passes, for the tests; the program never does.
#pragma once

#include <cstdio>
#include <functional>

#include "collect/collect.h"

namespace collect {

// PrintList, calling between_passes once the files are read and sorted, before the
// chosen ones are read again to be printed (the tests change files there).
int PrintListPausing(const ListRequest& request, std::FILE* out, std::FILE* err,
                     const std::function<void()>& between_passes);

}  // namespace collect
