// Compares a picture with a PNG kept in the repository. A mismatch writes the actual
// picture and a difference picture into the test's working directory and says where.
// STORMQUILL_UPDATE_GOLDEN=1 writes the kept pictures afresh instead.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "hosts/window/text_mode.h"

namespace wintest {

::testing::AssertionResult MatchesGolden(const window::Picture& actual, const std::string& name);

}  // namespace wintest
