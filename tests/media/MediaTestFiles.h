#pragma once
// Fixture base for tests that read real files: a scratch folder of the
// running test, removed again when the test ends, and helpers that put files
// in it and name paths in it as the media classes take them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TestEnvironment.h"

class MediaTestFiles : public ::testing::Test {
 protected:
  // Writes `bytes` to a new file `name` in the scratch folder; returns its path.
  std::string writeFile(const std::string& name, std::string_view bytes) {
    return mScratch.write(name, bytes).string();
  }
  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return writeFile(name,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::string pathOf(const std::string& name) const { return (mScratch / name).string(); }

  vn::test::ScratchFolder mScratch;
};
