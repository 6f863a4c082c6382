// A fresh directory under the system's temporary directory, removed with all it holds
// when the test is done with it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace sqtest {

class ScratchDir {
 public:
  ScratchDir();  // a directory that cannot be made is a test failure
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A test with a scratch directory of its own, dir_.
class ScratchTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.Path();
};

}  // namespace sqtest
