#include "tests/window/golden.h"

#include <cstdlib>
#include <filesystem>

#include "tests/window/png.h"

namespace wintest {

::testing::AssertionResult MatchesGolden(const window::Picture& actual, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path golden = fs::path(STORMQUILL_GOLDEN_DIR) / (name + ".png");
  const char* update = std::getenv("STORMQUILL_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    if (!WritePng(golden.string(), actual)) {
      return ::testing::AssertionFailure() << "cannot write " << golden;
    }
    return ::testing::AssertionSuccess();
  }
  window::Picture expected;
  std::string error;
  if (!ReadPng(golden.string(), expected, error)) {
    return ::testing::AssertionFailure()
           << error << " (STORMQUILL_UPDATE_GOLDEN=1 writes the kept pictures)";
  }
  long differing = 0;
  window::Picture diff = actual;
  bool same_size = expected.width == actual.width && expected.height == actual.height;
  if (same_size) {
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
      bool same = actual.pixels[i] == expected.pixels[i];
      if (!same) ++differing;
      // Differences in red on a dimmed copy of the expected picture.
      uint32_t p = expected.pixels[i];
      uint32_t dim = ((p >> 2) & 0x3F3F3F);
      diff.pixels[i] = same ? dim : 0xFF0000;
    }
    if (differing == 0) return ::testing::AssertionSuccess();
  }
  fs::path out_dir = fs::current_path() / "golden-mismatch";
  fs::create_directories(out_dir);
  fs::path actual_path = out_dir / (name + ".actual.png");
  fs::path diff_path = out_dir / (name + ".diff.png");
  WritePng(actual_path.string(), actual);
  auto failure = ::testing::AssertionFailure();
  if (same_size) {
    WritePng(diff_path.string(), diff);
    failure << differing << " pixels differ from " << golden << "; see " << actual_path << " and "
            << diff_path;
  } else {
    failure << "size " << actual.width << "x" << actual.height << " against " << expected.width
            << "x" << expected.height << " in " << golden << "; see " << actual_path;
  }
  return failure;
}

}  // namespace wintest
